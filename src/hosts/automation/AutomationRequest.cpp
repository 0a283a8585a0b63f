/*
 * Turns one JSON request line into actions on the program's key window, then sends one JSON reply
 * line back through the caller's Reply. handle parses the line and wraps its id and fields in a
 * shared Request. carryOut then dispatches on "op", using helpers that work out the aimed point,
 * keys, orientations and wait conditions. Any bad field or missing window is thrown as a Failure
 * and becomes an error reply, caught in handle or, for replies that come later, in the timer
 * lambdas. Waits and long presses keep the Request alive through a shared_ptr captured by a
 * main-loop Timer, which answers when the condition, deadline or duration is reached.
 */
#include "hosts/automation/AutomationRequest.hpp"

#include "hosts/automation/ViewSnapshot.hpp"
#include "platform/foundation/Json.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "render/WindowRenderer.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

namespace vx::hosts::automation {

using platform::foundation::MainLoop;
using platform::foundation::Seconds;
using platform::foundation::Timer;
using platform::foundation::Value;
using namespace platform::ui;

namespace {

// Thrown by every helper below for a request that cannot be carried out. Its message becomes the
// "error" of the reply, and it is the only exception type that handle and the wait timer catch.
struct Failure {
    std::string message;
};

// Holds one request's id, all its fields and the Reply callback. ok and fail build the reply
// object, which echoes the id and carries either a result or an error message.
class Request {
public:
    Request(Value id, Value::Dictionary fields, AutomationRequest::Reply reply)
        : id_(std::move(id)), fields_(std::move(fields)), reply_(std::move(reply)) {}

    // result defaults to null, so actions without output reply with "result": null.
    void ok(Value result = nullptr) const {
        send(Value::Dictionary{{"id", id_}, {"ok", true}, {"result", std::move(result)}});
    }
    void fail(const std::string& message) const {
        send(Value::Dictionary{{"id", id_}, {"ok", false}, {"error", message}});
    }

    const Value* field(const std::string& key) const {
        const auto it = fields_.find(key);
        return it == fields_.end() ? nullptr : &it->second;
    }
    // A missing key and a key of another type both throw, so every required string field is read
    // through here.
    std::string text(const std::string& key) const {
        const Value* v = field(key);
        if (!v || !v->isString())
            throw Failure{"\"" + key + "\" must be a string"};
        return v->asString();
    }
    // A missing key gives the fallback. A present value must be a number and not a boolean, so
    // {"distance": true} is refused rather than read.
    double number(const std::string& key, double fallback) const {
        const Value* v = field(key);
        if (!v)
            return fallback;
        if (!v->isNumber() || v->isBool())
            throw Failure{"\"" + key + "\" must be a number"};
        return v->asReal();
    }

private:
    // Keys are sorted so the reply text has a stable order. If serialising fails, a fixed error
    // line is sent instead, so the caller still gets a line.
    void send(Value reply) const {
        platform::foundation::Json json;
        json.setSortKeys(true);
        reply_(
            json.stringWithObject(reply).value_or(R"({"ok": false, "error": "reply could not be written"})"));
    }

    Value id_;
    Value::Dictionary fields_;
    AutomationRequest::Reply reply_;
};

// When no window is key, falls back to the first of the application's windows, and throws only
// when there are none.
Window& keyWindow() {
    auto& app = Application::sharedApplication();
    Window* window = app.keyWindow();
    if (!window && !app.windows().empty())
        window = app.windows().front().get();
    if (!window)
        throw Failure{"no window"};
    return *window;
}

// The part of a view a touch can reach: its frame in window points cut by each enclosing view, since
// hit-testing stops at the bounds of every superview.
Rect reachablePart(const View& view) {
    Rect r = view.convertRect(view.bounds(), nullptr);
    for (const View* v = view.superview(); v; v = v->superview()) {
        const Rect outer = v->convertRect(v->bounds(), nullptr);
        // Intersection with each superview in turn. For example, a view spanning x 300–400 inside
        // a superview spanning 0–320 keeps 300–320, which is 20 points wide.
        const double x0 = std::max(r.minX(), outer.minX()), y0 = std::max(r.minY(), outer.minY());
        const double x1 = std::min(r.maxX(), outer.maxX()), y1 = std::min(r.maxY(), outer.maxY());
        // If the rectangles do not overlap, the view is clipped away entirely, and the empty Rect
        // makes targetPoint refuse it.
        if (x1 <= x0 || y1 <= y0)
            return {};
        r = {x0, y0, x1 - x0, y1 - y0};
    }
    return r;
}

// The point a request aims at, in window points: a labelled or indexed view is aimed at the centre
// of its reachable part, and the touch lands on whatever lies in front there, as a finger's would.
Point targetPoint(const Request& request, Window& window) {
    // An explicit point takes precedence over "label" and "path" and is returned as given.
    if (const Value* point = request.field("point")) {
        if (!point->isArray() || point->asArray().size() != 2 || !point->asArray()[0].isNumber() ||
            !point->asArray()[1].isNumber())
            throw Failure{"\"point\" must be [x, y]"};
        return Point{point->asArray()[0].asReal(), point->asArray()[1].asReal()};
    }
    View* view = nullptr;
    std::string named;
    // label takes precedence over path. With neither, the window itself is the target, so a bare
    // tap lands at its centre.
    if (request.field("label")) {
        const std::string label = request.text("label");
        view = findByLabel(window, label);
        if (!view)
            throw Failure{"no view labelled \"" + label + "\""};
        named = "the view labelled \"" + label + "\"";
    } else if (request.field("path")) {
        view = findByPath(window, request.text("path"));
        if (!view)
            throw Failure{"no view at path \"" + request.text("path") + "\""};
        named = "the view at path \"" + request.text("path") + "\"";
    } else {
        view = &window;
    }
    // A view that is clipped away or has zero size is refused, rather than touched at a point
    // where something else would be hit.
    const Rect r = reachablePart(*view);
    if (r.isEmpty())
        throw Failure{named + " is out of sight"};
    return Point{r.midX(), r.midY()};
}

// Maps the special key names a request may give; "Enter" is another name for Return. A name not
// listed returns none, and the "key" op may then send it as text.
std::optional<Key> keyNamed(const std::string& name) {
    static const std::map<std::string, Key> keys{
        {"Return", Key::Return}, {"Enter", Key::Return},        {"Escape", Key::Escape},
        {"Tab", Key::Tab},       {"Backspace", Key::Backspace}, {"Delete", Key::Delete},
        {"Left", Key::Left},     {"Right", Key::Right},         {"Up", Key::Up},
        {"Down", Key::Down},     {"Home", Key::Home},           {"End", Key::End},
        {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown},     {"F2", Key::F2},
    };
    const auto it = keys.find(name);
    return it == keys.end() ? std::nullopt : std::optional<Key>(it->second);
}

// Accepts the four snake_case names of the "rotate" op. Anything else returns none and is refused
// there.
std::optional<InterfaceOrientation> orientationNamed(const std::string& name) {
    if (name == "portrait")
        return InterfaceOrientation::Portrait;
    if (name == "portrait_upside_down")
        return InterfaceOrientation::PortraitUpsideDown;
    if (name == "landscape_left")
        return InterfaceOrientation::LandscapeLeft;
    if (name == "landscape_right")
        return InterfaceOrientation::LandscapeRight;
    return std::nullopt;
}

// Puts one finger down at from, makes eight evenly spaced moves along the direction, and lifts at
// the last point. For example, "left" with distance 120 moves x by −15 per step and ends 120
// points left of from.
void swipe(Window& window, Point from, const std::string& direction, double distance) {
    Point step{};
    if (direction == "left")
        step = {-1, 0};
    else if (direction == "right")
        step = {1, 0};
    else if (direction == "up")
        step = {0, -1};
    else if (direction == "down")
        step = {0, 1};
    else
        throw Failure{"\"direction\" must be left, right, up or down"};
    constexpr int steps = 8;
    window.sendFinger(0, TouchPhase::Began, from);
    Point at = from;
    for (int i = 1; i <= steps; ++i) {
        at = {from.x + step.x * distance * i / steps, from.y + step.y * distance * i / steps};
        window.sendFinger(0, TouchPhase::Moved, at);
    }
    window.sendFinger(0, TouchPhase::Ended, at);
}

// Whether the condition of a wait holds now.
bool holds(const Value& until, Window& window) {
    if (!until.isDictionary())
        throw Failure{"\"until\" must be an object"};
    // A label condition waits for the label to be present unless "exists" is false, in which case
    // it waits for it to vanish. Label is checked before screen, so when both are given only the
    // label counts.
    if (const Value* label = until.find("label")) {
        if (!label->isString())
            throw Failure{"\"until\".\"label\" must be a string"};
        const Value* exists = until.find("exists");
        const bool wanted = !exists || exists->asBool();
        return (findByLabel(window, label->asString()) != nullptr) == wanted;
    }
    if (const Value* screen = until.find("screen")) {
        if (!screen->isString())
            throw Failure{"\"until\".\"screen\" must be a string"};
        // Matches when the top view controller's nib name equals the string. With no top
        // controller it never matches.
        const ViewController* top = window.topViewController();
        return top && top->nibName() == screen->asString();
    }
    throw Failure{"\"until\" needs \"label\" or \"screen\""};
}

// Replies at once when the condition already holds. Otherwise it polls every 20 ms on a repeating
// main-loop timer until the condition holds (result true), the deadline passes (error "timeout")
// or a check throws.
void waitFor(std::shared_ptr<Request> request, Value until, double timeoutMs) {
    Window& window = keyWindow();
    if (holds(until, window)) {
        request->ok(true);
        return;
    }
    // For example, timeout_ms 10000 (the default) gives now plus ten seconds, in the main loop's
    // clock units.
    const auto deadline = MainLoop::main().now() + std::chrono::duration_cast<MainLoop::Clock::duration>(
                                                       std::chrono::duration<double, std::milli>(timeoutMs));
    Timer::scheduled(Seconds(0.02), true, [request, until, deadline](Timer& timer) {
        try {
            // The key window is looked up on every tick because it can change while waiting. If no
            // window is left, keyWindow throws, and the wait ends with "no window".
            if (holds(until, keyWindow())) {
                // The timer is invalidated before each reply so that it answers only once.
                timer.invalidate();
                request->ok(true);
            } else if (MainLoop::main().now() >= deadline) {
                timer.invalidate();
                request->fail("timeout");
            }
        } catch (const Failure& failure) {
            timer.invalidate();
            request->fail(failure.message);
        }
    });
}

// Each branch either replies before returning or, for wait and long_press, leaves a timer to
// reply. A Failure thrown here propagates to handle.
void carryOut(const std::shared_ptr<Request>& request, const std::string& op) {
    if (op == "snapshot") {
        request->ok(snapshotWindow(keyWindow()));
    } else if (op == "tap" || op == "double_tap") {
        Window& window = keyWindow();
        const Point at = targetPoint(*request, window);
        window.sendTap(at);
        if (op == "double_tap")
            window.sendTap(at);
        request->ok();
    } else if (op == "long_press") {
        Window& window = keyWindow();
        const Point at = targetPoint(*request, window);
        window.sendFinger(0, TouchPhase::Began, at);
        // duration_ms defaults to 1000 and is converted to seconds for the timer.
        const double seconds = request->number("duration_ms", 1000) / 1000;
        // Only a weak reference to the window is captured. If the window is gone when the timer
        // fires, the lift is skipped, but the reply is still sent.
        std::weak_ptr<View> weak = window.weak_from_this();
        Timer::scheduled(Seconds(seconds), false, [weak, request, at](Timer&) {
            if (auto w = std::dynamic_pointer_cast<Window>(weak.lock()))
                w->sendFinger(0, TouchPhase::Ended, at);
            request->ok();
        });
    } else if (op == "swipe") {
        Window& window = keyWindow();
        const Point at = targetPoint(*request, window);
        swipe(window, at, request->text("direction"), request->number("distance", 120));
        request->ok();
    } else if (op == "type") {
        // sendText returning false means nothing takes text now, and that becomes an error reply.
        if (!keyWindow().sendText(request->text("text")))
            throw Failure{"nothing takes text now"};
        request->ok();
    } else if (op == "key") {
        const std::string name = request->text("key");
        KeyEvent key;
        // A listed name becomes a special key. Any other non-empty name of at most four bytes is
        // sent as text, such as "a" or one multi-byte character. Longer unknown names are refused.
        if (auto named = keyNamed(name))
            key.key = *named;
        else if (!name.empty() && name.size() <= 4)
            key.text = name;
        else
            throw Failure{"unknown key \"" + name + "\""};
        // modifiers is optional and is used only when it is an array. An entry that is not a
        // string is read as empty and so is refused as an unknown modifier.
        if (const Value* modifiers = request->field("modifiers"); modifiers && modifiers->isArray())
            for (const auto& m : modifiers->asArray()) {
                const std::string mod = m.isString() ? m.asString() : std::string();
                if (mod == "shift")
                    key.modifiers |= ModifierShift;
                else if (mod == "control")
                    key.modifiers |= ModifierControl;
                else if (mod == "alt")
                    key.modifiers |= ModifierAlt;
                else
                    throw Failure{"unknown modifier \"" + mod + "\""};
            }
        // The reply's result is sendKey's return value.
        request->ok(keyWindow().sendKey(key));
    } else if (op == "scroll") {
        Window& window = keyWindow();
        ScrollEvent scroll;
        // A scroll is aimed the same way as a tap. dx and dy default to 0, and the event is marked
        // precise.
        scroll.location = targetPoint(*request, window);
        scroll.dx = request->number("dx", 0);
        scroll.dy = request->number("dy", 0);
        scroll.precise = true;
        request->ok(window.sendScroll(scroll));
    } else if (op == "rotate") {
        const auto orientation = orientationNamed(request->text("orientation"));
        if (!orientation)
            throw Failure{
                "\"orientation\" must be portrait, portrait_upside_down, landscape_left or landscape_right"};
        Application::sharedApplication().rotateTo(*orientation, 0);
        request->ok();
    } else if (op == "background") {
        Application::sharedApplication().enterBackground();
        request->ok();
    } else if (op == "foreground") {
        Application::sharedApplication().enterForeground();
        request->ok();
    } else if (op == "memory_warning") {
        Application::sharedApplication().receiveMemoryWarning();
        request->ok();
    } else if (op == "wait") {
        const Value* until = request->field("until");
        if (!until)
            throw Failure{"\"wait\" needs \"until\""};
        // waitFor takes over the request and replies later, so this branch returns without
        // answering. The default timeout is 10000 ms.
        waitFor(request, *until, request->number("timeout_ms", 10000));
    } else if (op == "screenshot") {
        const std::string path = request->text("path");
        // scale defaults to 1. A write failure is an error; on success the path is echoed as the
        // result.
        if (!render::renderWindowToPNG(keyWindow(), path, request->number("scale", 1)))
            throw Failure{"cannot write " + path};
        request->ok(path);
    } else {
        throw Failure{"unknown op \"" + op + "\""};
    }
}

} // namespace

// A line that fails to parse, or is not a JSON object, is answered with an error and a null id,
// since no id could be read. Otherwise the id (null when absent) and all fields go into a shared
// Request, so delayed replies can keep it alive.
void AutomationRequest::handle(const std::string& line, Reply reply) {
    platform::foundation::Json json;
    const auto parsed = json.objectWithString(line);
    if (!parsed || !parsed->isDictionary()) {
        Request(nullptr, {}, std::move(reply)).fail("a request is one JSON object");
        return;
    }
    const auto& fields = parsed->asDictionary();
    const auto idIt = fields.find("id");
    auto request = std::make_shared<Request>(idIt == fields.end() ? Value(nullptr) : idIt->second, fields,
                                             std::move(reply));
    try {
        // op is read inside the try, so a missing or non-string op becomes an error reply, just
        // like any Failure from carryOut.
        carryOut(request, request->text("op"));
    } catch (const Failure& failure) {
        request->fail(failure.message);
    }
}

} // namespace vx::hosts::automation
