/*
 * Tests the automation server by feeding it one-line JSON requests, directly through handleLine
 * and over a local stream socket, against a small UI: a window whose root view controller holds a
 * titled button and a secure text field. A request is answered with one JSON reply, at once or,
 * for a wait, later as the UI loop runs. The fixture collects raw replies, parses and clears them,
 * so each ask sees only the replies that arrived since the last one. The socket tests also check
 * the socket file's permissions and removal, and that the server stops reading from a client that
 * never reads its replies.
 */
#include "platform/ui/UiTestSupport.hpp"

#include "hosts/automation/AutomationServer.hpp"
#include "platform/foundation/Json.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vx::platform::ui;
using vx::hosts::automation::AutomationServer;
using vx::platform::foundation::Value;
namespace fs = std::filesystem;

namespace {

class AutomationTest : public vx::tests::UiTest {
protected:
    // The button is the first subview of the controller's view and the field the second, which the
    // tap tests reach by point, by path 0/0, by title and by placeholder.
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        screen = std::make_shared<ViewController>("FileManagerController");
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        auto& root = *screen->view();
        button = std::make_shared<Button>(ButtonType::Custom, Rect(10, 30, 100, 40));
        button->setTitle("Files");
        // A null target with a lambda counts every touch-up-inside, which is how tests see a tap
        // really reached the button.
        button->addTarget(
            nullptr, [this](Control&) { ++taps; }, ControlEventTouchUpInside);
        field = std::make_shared<TextField>(Rect(10, 100, 200, 31));
        // Secure entry makes snapshots show bullets instead of the field's text.
        field->setSecureTextEntry(true);
        field->setPlaceholder("Password");
        root.addSubview(button);
        root.addSubview(field);
    }

    // Sends a request and answers the replies that came while it ran.
    std::vector<Value> ask(const std::string& line) {
        // handleLine may not call the reply function at all while a wait is pending; replies
        // queued earlier by pending waits are returned along with this one.
        AutomationServer::handleLine(line, [this](const std::string& reply) { replies.push_back(reply); });
        return parsed();
    }
    // A reply that is not valid JSON fails the test and is skipped; replies are cleared in every
    // case so none is parsed twice.
    std::vector<Value> parsed() {
        std::vector<Value> out;
        for (const auto& r : replies) {
            vx::platform::foundation::Json json;
            auto v = json.objectWithString(r);
            EXPECT_TRUE(v) << r;
            if (v)
                out.push_back(*v);
        }
        replies.clear();
        return out;
    }
    // Returns an empty string when the reply has no error key, so a message comparison also fails
    // on a successful reply.
    static std::string error(const Value& reply) {
        const Value* e = reply.find("error");
        return e ? e->asString() : std::string();
    }
    // A reply counts as success only if ok is present and true.
    static bool ok(const Value& reply) { return reply.find("ok") && reply.find("ok")->asBool(); }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> button;
    std::shared_ptr<TextField> field;
    std::vector<std::string> replies;
    int taps = 0;
};

} // namespace

TEST_F(AutomationTest, BadRequestsGetAnErrorAndTheNextRequestIsServed) {
    // Each bad request must get exactly one reply with ok false and this message; the valid tap
    // after the loop proves the server kept serving and echoes the request's id.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "a request is one JSON object"},
        {"[1, 2]", "a request is one JSON object"},
        {R"({"id": 1})", "\"op\" must be a string"},
        {R"({"id": 2, "op": "fly"})", "unknown op \"fly\""},
        {R"({"id": 3, "op": "tap", "label": "Nowhere"})", "no view labelled \"Nowhere\""},
        {R"({"id": 4, "op": "tap", "point": [1]})", "\"point\" must be [x, y]"},
        {R"({"id": 5, "op": "tap", "path": "0/9"})", "no view at path \"0/9\""},
        {R"({"id": 6, "op": "key", "key": "Hyperspace"})", "unknown key \"Hyperspace\""},
        {R"({"id": 7, "op": "wait", "until": {"colour": "red"}})", "\"until\" needs \"label\" or \"screen\""},
        {R"({"id": 8, "op": "screenshot"})", "\"path\" must be a string"},
        {R"({"id": 8, "op": "screenshot", "path": "/nonexistent-folder/x.png"})",
         "cannot write /nonexistent-folder/x.png"},
    };
    for (const auto& [line, message] : cases) {
        const auto out = ask(line);
        ASSERT_EQ(out.size(), 1u) << line;
        EXPECT_FALSE(ok(out[0])) << line;
        EXPECT_EQ(error(out[0]), message) << line;
    }
    const auto out = ask(R"({"id": 9, "op": "tap", "label": "Files"})");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(ok(out[0]));
    EXPECT_EQ(out[0].find("id")->asInteger(), 9);
    EXPECT_EQ(taps, 1);
}

TEST_F(AutomationTest, TapsTypingAndSnapshotsGoThroughTheWindow) {
    // The point falls on the button's frame, and path 0/0 names the first child of the window's
    // first child, which is the button as the snapshot below shows.
    ask(R"({"id": 1, "op": "tap", "point": [60, 70]})");
    ask(R"({"id": 2, "op": "tap", "path": "0/0"})");
    EXPECT_EQ(taps, 2);
    // Tapping the field by its placeholder makes it first responder, so the type request below has
    // a target.
    ask(R"({"id": 3, "op": "tap", "label": "Password"})");
    EXPECT_TRUE(field->isFirstResponder());
    auto out = ask(R"({"id": 4, "op": "type", "text": "hunter2"})");
    ASSERT_TRUE(ok(out.at(0)));
    EXPECT_EQ(field->text(), "hunter2");

    // The reply is kept raw here, before parsing, so the check can search the JSON text itself for
    // the typed text.
    AutomationServer::handleLine(R"({"id": 5, "op": "snapshot"})",
                                 [this](const std::string& reply) { replies.push_back(reply); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].find("hunter2"), std::string::npos) << "secure text never leaves the field";
    out = parsed();
    const Value& result = *out.at(0).find("result");
    EXPECT_EQ(result.find("screen")->asString(), "FileManagerController");
    const Value& root = *result.find("root");
    EXPECT_EQ(root.find("class")->asString(), "UIWindow");
    // Children follow subview order: the controller's view first, then within it the button at 0
    // and the field at 1.
    const Value& screenView = root.find("children")->asArray().at(0);
    const Value& shownButton = screenView.find("children")->asArray().at(0);
    EXPECT_EQ(shownButton.find("label")->asString(), "Files");
    EXPECT_EQ(shownButton.find("role")->asString(), "button");
    EXPECT_EQ(shownButton.find("enabled")->asBool(), true);
    const Value& frame = *shownButton.find("frame");
    EXPECT_EQ(frame.asArray().at(0).asReal(), 10);
    EXPECT_EQ(frame.asArray().at(2).asReal(), 100);
    const Value& shownField = screenView.find("children")->asArray().at(1);
    EXPECT_EQ(shownField.find("role")->asString(), "text field");
    // Seven bullets, one per typed character, stand for the secure text.
    EXPECT_EQ(shownField.find("text")->asString(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

    // The screenshot goes into a fresh directory from mkdtemp; only the first four bytes, the PNG
    // signature, are checked.
    char pattern[] = "/tmp/vx-screenshot-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path png = fs::path(pattern) / "window.png";
    out = ask(R"({"id": 6, "op": "screenshot", "path": ")" + png.string() + R"("})");
    ASSERT_TRUE(ok(out.at(0))) << error(out.at(0));
    std::ifstream in(png, std::ios::binary);
    std::string signature(4, '\0');
    in.read(signature.data(), 4);
    EXPECT_EQ(signature, "\x89PNG");
    fs::remove_all(pattern);
}

namespace {

// Records the button index of every click, separately for alerts and sheets.
struct ClickLog : AlertViewDelegate, ActionSheetDelegate {
    void clickedButtonAtIndex(AlertView&, int index) override { alertClicks.push_back(index); }
    void clickedButtonAtIndex(ActionSheet&, int index) override { sheetClicks.push_back(index); }
    std::vector<int> alertClicks, sheetClicks;
};

} // namespace

TEST_F(AutomationTest, AlertAndSheetButtonsAreTappedWhereTheyShowLikeAnyOtherView) {
    ClickLog log;
    // Cancel comes first, so tapping Delete reports index 1.
    auto alert = AlertView::create("Delete?", "", &log, "Cancel", {"Delete"});
    alert->show();
    auto out = ask(R"({"id": 1, "op": "tap", "label": "Delete"})");
    ASSERT_TRUE(ok(out.at(0))) << error(out.at(0));
    EXPECT_EQ(log.alertClicks, std::vector<int>{1});
    EXPECT_FALSE(alert->isVisible());

    // The sheet reports Copy as index 1 when tapped.
    auto sheet = ActionSheet::create({}, &log, "Cancel", "Erase", {"Copy"});
    sheet->showInView(screen->view().get());
    ask(R"({"id": 2, "op": "tap", "label": "Copy"})");
    EXPECT_EQ(log.sheetClicks, std::vector<int>{1});

    // A view in front of the alert takes the touch, as it would take a finger's.
    alert = AlertView::create("Delete?", "", &log, "Cancel", {"Delete"});
    alert->show();
    auto cover = std::make_shared<View>(window->bounds());
    // A full-window view in the Lock layer lies in front of the alert, so the tap lands on it; the
    // request itself still succeeds.
    window->addSubviewInLayer(cover, WindowLayer::Lock);
    out = ask(R"({"id": 3, "op": "tap", "label": "Delete"})");
    ASSERT_TRUE(ok(out.at(0)));
    EXPECT_EQ(log.alertClicks, std::vector<int>{1}) << "nothing reaches the covered button";
    EXPECT_TRUE(alert->isVisible());
    cover->removeFromSuperview();
    // Dismissing with index 0 and no animation removes the alert before the next part.
    alert->dismissWithClickedButtonIndex(0, false);

    // A view scrolled out of sight cannot be touched: the request says so.
    auto scroller = std::make_shared<ScrollView>(Rect(0, 300, 320, 100));
    auto far = std::make_shared<Button>(ButtonType::Custom, Rect(10, 500, 100, 40));
    far->setTitle("Far below");
    scroller->addSubview(far);
    screen->view()->addSubview(scroller);
    out = ask(R"({"id": 4, "op": "tap", "label": "Far below"})");
    EXPECT_EQ(error(out.at(0)), "the view labelled \"Far below\" is out of sight");
}

TEST_F(AutomationTest, WaitsAnswerWhenTheConditionHoldsOrTheTimeRunsOut) {
    // A wait whose condition is not yet true gives no reply at once; only the screen wait, already
    // true, answers immediately.
    EXPECT_TRUE(
        ask(R"({"id": 1, "op": "wait", "until": {"label": "Later", "exists": true}, "timeout_ms": 5000})")
            .empty());
    EXPECT_TRUE(ask(R"({"id": 2, "op": "wait", "until": {"label": "Never"}, "timeout_ms": 100})").empty());
    auto out = ask(R"({"id": 3, "op": "wait", "until": {"screen": "FileManagerController"}})");
    ASSERT_EQ(out.size(), 1u) << "only the screen is there at once";
    EXPECT_EQ(out[0].find("id")->asInteger(), 3);
    auto later = std::make_shared<Label>(Rect(0, 200, 100, 20));
    later->setText("Later");
    screen->view()->addSubview(later);
    // Advancing the loop 0.05 seconds lets the server see the new label and answer request 1.
    advance(0.05);
    out = parsed();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].find("id")->asInteger(), 1);
    EXPECT_TRUE(ok(out[0]));
    // A further 0.2 seconds passes the 100 ms limit of request 2, which then answers with a
    // timeout error; request 1 has already answered and sends nothing more.
    advance(0.2);
    out = parsed();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].find("id")->asInteger(), 2);
    EXPECT_EQ(error(out[0]), "timeout");
}

TEST_F(AutomationTest, TheSocketIsPrivateAndNeverReplacesAFileOrALiveSocket) {
    char pattern[] = "/tmp/vx-automation-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path plain = dir / "plain";
    std::ofstream(plain) << "keep me";
    std::string why;
    // A plain file at the path is refused and left in place.
    EXPECT_FALSE(AutomationServer::listen(plain, &why));
    EXPECT_NE(why.find("not an automation socket"), std::string::npos) << why;
    EXPECT_TRUE(fs::exists(plain));

    const fs::path socketPath = dir / "s";
    {
        auto server = AutomationServer::listen(socketPath, &why);
        ASSERT_TRUE(server) << why;
        // Among the permission bits only owner read and write remain.
        EXPECT_EQ(fs::status(socketPath).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // A second server on a live socket is refused.
        EXPECT_FALSE(AutomationServer::listen(socketPath, &why)) << "one program at a time";

        // A request and its reply over the socket, served by the main loop.
        asio::io_context io;
        asio::local::stream_protocol::socket client(io);
        client.connect(asio::local::stream_protocol::endpoint(socketPath.string()));
        // One write carries two lines, a valid tap and a line that is not JSON; each must get its
        // own reply.
        const std::string request = "{\"id\": 1, \"op\": \"tap\", \"label\": \"Files\"}\nbroken\n";
        asio::write(client, asio::buffer(request));
        // Non-blocking reads let the predicate return at once while the main loop runs the server.
        client.non_blocking(true);
        std::string received;
        const bool answered = loop().runUntil(
            [&] {
                char buffer[512];
                std::error_code ec;
                const auto n = client.read_some(asio::buffer(buffer), ec);
                if (!ec)
                    received.append(buffer, n);
                // Replies end in a newline, so two newlines mean both requests were answered.
                return std::count(received.begin(), received.end(), '\n') >= 2;
            },
            std::chrono::seconds(30));
        ASSERT_TRUE(answered) << received;
        EXPECT_EQ(taps, 1);
        EXPECT_NE(received.find("\"ok\":true"), std::string::npos) << received;
        EXPECT_NE(received.find("a request is one JSON object"), std::string::npos) << received;
    }
    EXPECT_FALSE(fs::exists(socketPath)) << "removed when the server goes";
    fs::remove_all(dir);
}

// A client that sends requests and never reads the replies is held back: the server stops reading
// once replies pile up, and serves every request again as soon as the replies are taken.
TEST_F(AutomationTest, AClientThatNeverReadsIsHeldBackAndServedWhenItReads) {
    char pattern[] = "/tmp/vx-automation-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::string why;
    auto server = AutomationServer::listen(dir / "s", &why);
    ASSERT_TRUE(server) << why;
    asio::io_context io;
    asio::local::stream_protocol::socket client(io);
    client.connect(asio::local::stream_protocol::endpoint((dir / "s").string()));
    client.non_blocking(true);

    // sent counts bytes across the whole run, and the 1000-request burst is reused round and round
    // from the offset sent leaves in it.
    const std::string request = "{\"op\": \"none\"}\n";
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += request;
    constexpr std::size_t kRequests = 100000;
    std::size_t sent = 0; // bytes
    // Writes from where the last write stopped, never past upTo bytes in total, and reports
    // whether any byte went out; a would-block error or a zero-length write gives false.
    const auto sendSome = [&](std::size_t upTo) {
        std::error_code ec;
        const std::size_t at = sent % burst.size();
        const std::size_t n =
            client.write_some(asio::buffer(burst.data() + at, std::min(burst.size() - at, upTo - sent)), ec);
        if (!ec)
            sent += n;
        return !ec && n > 0;
    };
    // Sends while the server takes requests; held back when a whole round of the loop lets nothing more in.
    bool heldBack = false;
    // Writes until all 100000 requests are out or the socket stays full through 100 rounds of
    // polling the loop, which is what being held back means here.
    while (sent < kRequests * request.size() && !heldBack) {
        if (sendSome(kRequests * request.size()))
            continue;
        heldBack = true;
        for (int round = 0; round < 100 && heldBack; ++round) {
            loop().poll();
            heldBack = !sendSome(kRequests * request.size());
        }
    }
    // If the loop ends without being held back, every request went in while no reply was read, and
    // the test fails.
    EXPECT_TRUE(heldBack) << "all " << kRequests << " requests were taken while no reply was read";

    // The last request may be cut off: finished, then every request is answered once replies are read.
    const std::size_t requests = (sent + request.size() - 1) / request.size();
    std::size_t answered = 0;
    EXPECT_TRUE(loop().runUntil(
        [&] {
            // Finishes any cut-off request before each read; every reply ends in a newline, so
            // newlines count answered requests.
            sendSome(requests * request.size());
            char buffer[65536];
            std::error_code ec;
            const auto n = client.read_some(asio::buffer(buffer), ec);
            if (!ec)
                answered += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
            return answered >= requests;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(answered, requests);
    // Resetting the server before removing the directory closes the socket first.
    server.reset();
    fs::remove_all(dir);
}
