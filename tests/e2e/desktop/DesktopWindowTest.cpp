#include "DesktopTestSupport.hpp"
#include "XWindowClose.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/Value.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::tests::Process;

// Generous: an instrumented build on a loaded machine takes seconds to open a window.
constexpr auto kDeadline = std::chrono::seconds(120);

bool exitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

using vx::platform::foundation::Value;
using Automation = vx::tests::AutomationClient;
constexpr auto output = vx::tests::commandOutput;

struct DesktopWindowTest : ::testing::Test {
    fs::path scratch;
    fs::path home;
    std::unique_ptr<Process> app;
    unsigned long window = 0;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        std::string pattern = (fs::temp_directory_path() / "vx-desktop-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        home = scratch / "home";
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(scratch);
    }

    // A real click of the X server's pointer at a point of the window.
    bool click(std::pair<int, int> at, int button = 1) const {
        return output("xdotool mousemove --window " + std::to_string(window) + " " +
                      std::to_string(at.first) + " " + std::to_string(at.second) + " click " +
                      std::to_string(button))
            .has_value();
    }

    bool logged(const std::string& text) const { return app->err().find(text) != std::string::npos; }
    bool waitForLog(const std::string& text) {
        return MainLoop::main().runUntil([&] { return logged(text); }, kDeadline);
    }

    // Starts the application and waits for its first frame and its window.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{
            "--home", home.string(), "--port", std::to_string(vx::tests::freePort()), "--log-level", "info"};
        args.insert(args.end(), extra.begin(), extra.end());
        app = std::make_unique<Process>(scratch, args);
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(waitForLog("first frame drawn")) << app->err();
        const auto ids = output("xdotool search --onlyvisible --pid " + std::to_string(app->pid()));
        ASSERT_TRUE(ids && !ids->empty()) << "no window of the process";
        window = std::stoul(*ids);
    }

    // Width and height of the window as the X server has it.
    std::pair<int, int> geometry() const {
        const auto text = output("xdotool getwindowgeometry " + std::to_string(window));
        std::smatch match;
        if (!text || !std::regex_search(*text, match, std::regex(R"(Geometry: (\d+)x(\d+))")))
            return {0, 0};
        return {std::stoi(match[1]), std::stoi(match[2])};
    }

    void closeAndExpectStatusZero() {
        ASSERT_TRUE(requestClose(window));
        EXPECT_TRUE(exitedWith(app->wait(), 0)) << app->err();
        EXPECT_TRUE(logged("window closed, quitting")) << app->err();
    }
};

TEST_F(DesktopWindowTest, OpensAtTheTabletSizeAndQuitsWhenClosed) {
    start();
    EXPECT_EQ(geometry(), std::make_pair(1024, 768));
    const fs::path shot = scratch / "window.png";
    EXPECT_TRUE(output("import -window " + std::to_string(window) + " " + shot.string()));
    EXPECT_TRUE(fs::exists(shot));
    closeAndExpectStatusZero();
    EXPECT_FALSE(logged("no display")) << app->err();
}

TEST_F(DesktopWindowTest, PhoneAndScaleSetTheOpeningSize) {
    start({"--device", "phone", "--scale", "2"});
    EXPECT_EQ(geometry(), std::make_pair(640, 960));
    closeAndExpectStatusZero();
}

TEST_F(DesktopWindowTest, RemembersItsSizeForTheNextStart) {
    start();
    ASSERT_TRUE(output("xdotool windowsize " + std::to_string(window) + " 900 700"));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return geometry() == std::make_pair(900, 700); }, kDeadline));
    // The program has seen the new size once its settings hold it; closing earlier may race the resize.
    const fs::path prefs = home / "Library/Preferences/com.qorvel.vantorilex.plist";
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] {
            std::ifstream in(prefs);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto stored = Value::fromXmlPlist(text);
            const Value* width = stored ? stored->find("DesktopWindowWidth") : nullptr;
            return width && width->asInteger() == 900;
        },
        kDeadline));
    closeAndExpectStatusZero();
    start();
    EXPECT_EQ(geometry(), std::make_pair(900, 700));
    app->signal(SIGTERM);
    EXPECT_TRUE(exitedWith(app->wait(), 0)) << app->err();
}

TEST_F(DesktopWindowTest, HiddenIsTheBackgroundAndShownTheForeground) {
    start();
    ASSERT_TRUE(output("xdotool windowunmap " + std::to_string(window)));
    EXPECT_TRUE(waitForLog("entering the background")) << app->err();
    ASSERT_TRUE(output("xdotool windowmap " + std::to_string(window)));
    EXPECT_TRUE(waitForLog("returning to the foreground")) << app->err();
    app->signal(SIGINT);
    EXPECT_TRUE(exitedWith(app->wait(), 0)) << app->err();
}

// The passcode lock is what a person meets first and again after hiding the window; they open it
// with the mouse and the keyboard. (Typing "é" works the same way, but xdotool types it by remapping
// a key first, which a loaded display server applies too late now and then: plain keys here.)
TEST_F(DesktopWindowTest, ThePasscodeLockOpensByMouseAndKeysAndReturnsAfterHiding) {
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"SYSTEM_LOCAL_LOGIN_PASSWORD", "clef 7"}}).toXmlPlist();
    const fs::path socket = scratch / "automation";
    start({"--automation", socket.string()});
    Automation automation(socket);
    ASSERT_TRUE(automation.connected());
    ASSERT_TRUE(automation.waitFor("Login", true)) << "the lock shows at start";

    const auto field = automation.centreWhere("class", "UITextField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(click(*field));
    ASSERT_TRUE(output("xdotool type --delay 50 'clef 7'"));
    const auto login = automation.centreOf("Login");
    ASSERT_TRUE(login);
    ASSERT_TRUE(click(*login));
    EXPECT_TRUE(automation.waitFor("Login", false)) << "the typed passcode opened the lock";

    ASSERT_TRUE(output("xdotool windowunmap " + std::to_string(window)));
    ASSERT_TRUE(waitForLog("entering the background")) << app->err();
    ASSERT_TRUE(output("xdotool windowmap " + std::to_string(window)));
    ASSERT_TRUE(waitForLog("returning to the foreground")) << app->err();
    EXPECT_TRUE(automation.waitFor("Login", true)) << "locked again on return";
    closeAndExpectStatusZero();
}

// What the window shows is what the painter draws: the X server's copy of the window against the
// painter's own picture of the same state.
TEST_F(DesktopWindowTest, TheWindowShowsWhatThePainterDraws) {
    const fs::path socket = scratch / "automation";
    start({"--automation", socket.string()});
    Automation automation(socket);
    ASSERT_TRUE(automation.connected());
    const fs::path painted = scratch / "painted.png";
    const fs::path shown = scratch / "shown.png";
    ASSERT_TRUE(automation.ok(R"({"id":1,"op":"screenshot","path":")" + painted.string() + R"("})"));
    ASSERT_TRUE(output("import -window " + std::to_string(window) + " " + shown.string()));
    // Pixels that differ by more than a rounding of anti-aliased edges.
    const auto differing = output("compare -metric AE -fuzz 10% " + painted.string() + " " + shown.string() +
                                  " null: 2>&1; true");
    ASSERT_TRUE(differing);
    const double pixels = std::stod(*differing);
    EXPECT_LT(pixels, 1024 * 768 * 0.01) << "pixels differing: " << *differing;
    const auto colours = output("convert " + shown.string() + " -format %k info:");
    ASSERT_TRUE(colours);
    EXPECT_GT(std::stoi(*colours), 16) << "the window shows drawn screens, not a blank";
    closeAndExpectStatusZero();
}

} // namespace
