#pragma once

#include "platform/foundation/Json.hpp"
#include "platform/foundation/Value.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx::tests {

// A client of the application's automation interface: JSON lines over its UNIX socket, one request
// answered at a time. Replies are read with a generous limit: an instrumented program on a loaded
// machine can take seconds.
class AutomationClient {
public:
    using Value = platform::foundation::Value;

    explicit AutomationClient(const std::filesystem::path& socket, int replySeconds = 120) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{replySeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~AutomationClient() { ::close(fd_); }
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    bool connected() const { return connected_; }

    // One request line out, its reply line back (empty when none came).
    std::string ask(const std::string& request) {
        const std::string line = request + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return {};
        while (true) {
            const auto newline = pending_.find('\n');
            if (newline != std::string::npos) {
                std::string reply = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return reply;
            }
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The reply, read; an empty dictionary when none came.
    Value call(const std::string& request) {
        if (auto parsed = platform::foundation::Json().objectWithString(ask(request)))
            return std::move(*parsed);
        return Value(Value::Dictionary{});
    }
    Value call(const Value::Dictionary& request) {
        return call(platform::foundation::Json().stringWithObject(Value(request)).value_or(std::string()));
    }
    template <class Request> bool ok(const Request& request) {
        const Value reply = call(request);
        const Value* answer = reply.find("ok");
        return answer && answer->asBool();
    }

    // Waits (in the application) until a view with the label is shown, or is gone.
    bool waitFor(const std::string& label, bool shown, int timeoutMs = 120000) {
        return ok(Value::Dictionary{{"op", "wait"},
                                    {"until", Value::Dictionary{{"label", label}, {"exists", shown}}},
                                    {"timeout_ms", timeoutMs}});
    }
    // Waits until the interface-file name of the top screen is `screen`.
    bool waitForScreen(const std::string& screen, int timeoutMs = 120000) {
        return ok(Value::Dictionary{
            {"op", "wait"}, {"until", Value::Dictionary{{"screen", screen}}}, {"timeout_ms", timeoutMs}});
    }
    bool tap(const std::string& label) { return ok(Value::Dictionary{{"op", "tap"}, {"label", label}}); }
    bool tapAt(std::pair<double, double> point) {
        return ok(Value::Dictionary{{"op", "tap"}, {"point", Value::Array{point.first, point.second}}});
    }
    // Turns the device: "portrait", "portrait_upside_down", "landscape_left" or "landscape_right".
    bool rotate(const std::string& orientation) {
        return ok(Value::Dictionary{{"op", "rotate"}, {"orientation", orientation}});
    }
    bool type(const std::string& text) { return ok(Value::Dictionary{{"op", "type"}, {"text", text}}); }
    bool key(const std::string& name, std::vector<std::string> modifiers = {}) {
        Value::Array mods(modifiers.begin(), modifiers.end());
        return ok(Value::Dictionary{{"op", "key"}, {"key", name}, {"modifiers", std::move(mods)}});
    }

    // The snapshot's result ({"screen", "root"}); an empty dictionary when none came.
    Value snapshot() {
        const Value reply = call(R"({"id":1,"op":"snapshot"})");
        const Value* result = reply.find("result");
        return result ? *result : Value(Value::Dictionary{});
    }

    bool waitForLabel(const std::string& label) { return waitFor(label, true); }

    // The frame (window points) of the front-most shown view whose snapshot field (label, class,
    // role) has the value.
    std::optional<std::array<double, 4>> frameWhere(const std::string& name, const std::string& value) {
        const auto node = front([&](const Value& n) { return field(n, name) == value; });
        if (!node)
            return std::nullopt;
        const Rect r = frameOf(*node);
        return std::array<double, 4>{r.x, r.y, r.w, r.h};
    }

    // The centre of the front-most shown view with the label, in window points.
    std::optional<std::pair<int, int>> centreOf(const std::string& label) {
        return centreWhere("label", label);
    }
    // The same for a view whose snapshot field (label, class, role) has the value.
    std::optional<std::pair<int, int>> centreWhere(const std::string& field, const std::string& value) {
        const auto node = front([&](const Value& n) { return AutomationClient::field(n, field) == value; });
        return node ? centre(*node) : std::nullopt;
    }
    // The front-most shown node (the last drawn) for which `match` holds.
    std::optional<Value> front(const std::function<bool(const Value&)>& match) {
        const Value shot = snapshot();
        const Value* root = shot.find("root");
        std::optional<Value> found;
        if (root)
            for (const Value* node : shownNodes(*root))
                if (match(*node))
                    found = *node;
        return found;
    }

    // ---- Reading a snapshot's nodes ------------------------------------------------------------
    struct Rect {
        double x = 0, y = 0, w = 0, h = 0;
    };
    static Rect frameOf(const Value& node) {
        const Value* frame = node.find("frame");
        if (!frame || !frame->isArray() || frame->asArray().size() != 4)
            return {};
        const auto& f = frame->asArray();
        return {f[0].asReal(), f[1].asReal(), f[2].asReal(), f[3].asReal()};
    }
    // The centre of a node of some size, in window points.
    static std::optional<std::pair<int, int>> centre(const Value& node) {
        const Rect r = frameOf(node);
        if (r.w <= 0 || r.h <= 0)
            return std::nullopt;
        return std::make_pair(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
    }
    static std::string field(const Value& node, const std::string& name) {
        const Value* v = node.find(name);
        return v && v->isString() ? v->asString() : std::string();
    }
    static bool flag(const Value& node, const std::string& name) {
        const Value* v = node.find(name);
        return v && v->asBool();
    }
    // Every shown node (not hidden, not transparent, under shown parents), in drawing order: the
    // last lies in front.
    static std::vector<const Value*> shownNodes(const Value& root) {
        std::vector<const Value*> out;
        collect(root, out);
        return out;
    }

private:
    static void collect(const Value& node, std::vector<const Value*>& out) {
        if (flag(node, "hidden"))
            return;
        if (const Value* alpha = node.find("alpha"); alpha && alpha->isNumber() && alpha->asReal() < 0.01)
            return;
        out.push_back(&node);
        if (const Value* children = node.find("children"); children && children->isArray())
            for (const Value& child : children->asArray())
                collect(child, out);
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string pending_;
};

} // namespace vx::tests
