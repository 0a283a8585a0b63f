#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/Value.hpp"
#include "support/AutomationClient.hpp"
#include "support/HeldDescriptors.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::tests {

// A command's standard output, or nullopt when it failed. A tool that hangs (xclip waiting for a
// selection owner that never answers) fails after a minute instead of stopping the whole test. xclip
// putting something on the clipboard stays in the background for as long as it holds it: send its
// output elsewhere (>/dev/null), or the output read here ends only when another program copies.
inline std::optional<std::string> commandOutput(const std::string& command) {
    std::string quoted = "'";
    for (char c : command)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string text;
    FILE* pipe = ::popen(("timeout -k 5 60 sh -c " + quoted + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

// Waits until `done` or `limit`, asking again whenever the loop turns. A look that costs much (a
// picture of the window, the clipboard: a few processes each) is asked again only after as long
// again has passed: on a loaded machine looks back to back took the cores from the program they
// waited for.
template <typename Duration> bool lookUntil(const std::function<bool()>& done, Duration limit) {
    using Clock = platform::foundation::MainLoop::Clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    auto next = Clock::now();
    return platform::foundation::MainLoop::main().runUntil(
        [&] {
            const auto asked = Clock::now();
            if (asked < next && asked < deadline)
                return false;
            const bool answer = done();
            const auto answered = Clock::now();
            next = answered + (answered - asked);
            return answer;
        },
        deadline);
}

// The program in its desktop window on the test display, on a scratch home of its own for each case,
// used through the X server's own pointer and keys and read through its automation socket.
class DesktopTest : public ::testing::Test {
public:
    using Value = platform::foundation::Value;
    using Rect = AutomationClient::Rect;
    // Generous: an instrumented build on a loaded machine takes seconds to open a window or a page.
    static constexpr auto kDeadline = std::chrono::seconds(120);

    // `name` names the scratch folder (vx-NAME-…), for a person looking into the temporary folder.
    explicit DesktopTest(std::string name) : name_(std::move(name)) {}

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        std::string pattern = (std::filesystem::temp_directory_path() / ("vx-" + name_ + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        home = scratch / "home";
        docs = home / "Documents";
        std::filesystem::create_directories(docs);
    }
    void TearDown() override {
        automation.reset();
        app.reset();
        std::filesystem::remove_all(scratch);
    }

    // Starts the program on the scratch home with `args` after its own (the home, a free share port,
    // the automation socket, info logging), connects to its socket and, unless `--headless` is among
    // them, waits for its first frame and its window.
    void start(const std::vector<std::string>& args = {}) {
        const std::filesystem::path socket = scratch / (instance + "automation");
        std::filesystem::remove(socket);
        sharePort = freePort();
        std::vector<std::string> all{
            "--home",       home.string(),   "--port",      std::to_string(sharePort),
            "--automation", socket.string(), "--log-level", "info"};
        all.insert(all.end(), args.begin(), args.end());
        app = std::make_unique<Process>(scratch, all, instance);
        ASSERT_TRUE(app->started());
        const bool headless = std::find(args.begin(), args.end(), "--headless") != args.end();
        window = 0;
        if (!headless) {
            ASSERT_TRUE(waitForLog("first frame drawn")) << app->err();
            const auto ids =
                commandOutput("xdotool search --onlyvisible --pid " + std::to_string(app->pid()));
            ASSERT_TRUE(ids && !ids->empty()) << "no window of the process";
            window = std::stoul(*ids);
        }
        // The socket file appears before the program listens on it: connect until it answers.
        ASSERT_TRUE(until([&] {
            automation = std::make_unique<AutomationClient>(socket);
            return automation->connected();
        })) << app->err();
    }
    // Ends the program as the desktop does at logout; it exits cleanly.
    void quit() {
        automation.reset();
        if (app) {
            app->signal(SIGTERM);
            const auto status = app->wait();
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->err();
        }
        app.reset();
        window = 0;
    }

    bool until(const std::function<bool()>& done) { return lookUntil(done, kDeadline); }
    bool waitForLog(const std::string& text) {
        return until([&] { return app->err().find(text) != std::string::npos; });
    }

    // Window points as the X server's pixels in the window.
    std::string pixels(double x, double y) const {
        return std::to_string(std::lround(x * zoom)) + " " + std::to_string(std::lround(y * zoom));
    }
    // A real press and release of a pointer button at a point (window points): 1 the primary, 3 the
    // secondary, 4 and 5 the wheel down and up. Over the socket without a window.
    bool click(std::pair<double, double> at, int button = 1) {
        if (!window)
            return automation->tapAt(at);
        return commandOutput("xdotool mousemove --window " + std::to_string(window) + " " +
                             pixels(at.first, at.second) + " click " + std::to_string(button))
            .has_value();
    }
    // A drag with the primary button held, in steps, from one point to another (window points).
    bool drag(std::pair<double, double> from, std::pair<double, double> to) {
        std::string steps;
        for (int i = 1; i <= 8; ++i)
            steps += " mousemove --window " + std::to_string(window) + " " +
                     pixels(from.first + (to.first - from.first) * i / 8,
                            from.second + (to.second - from.second) * i / 8);
        return commandOutput("xdotool mousemove --window " + std::to_string(window) + " " +
                             pixels(from.first, from.second) + " mousedown 1" + steps + " mouseup 1")
            .has_value();
    }
    // A click on the front-most view with the label, once it shows; the right button without a
    // window is a long press.
    // Waits in short turns, between which the test's own main loop serves what the test runs in
    // its process (a peer the program reaches): a wait that held the loop for its whole length
    // kept such a peer from answering, so a slow start never listed it.
    bool waitForLabel(const std::string& label) {
        return until([&] { return automation->waitFor(label, true, 200); });
    }
    bool clickOn(const std::string& label, int button = 1) {
        if (!waitForLabel(label))
            return false;
        // Where it rests, the same for a tenth of a second: a screen sliding in or out moves it.
        auto at = automation->centreOf(label);
        auto since = std::chrono::steady_clock::now();
        until([&] {
            const auto now = automation->centreOf(label);
            if (now != at) {
                at = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(100);
        });
        if (at && !window && button == 3)
            return automation->ok(
                Value::Dictionary{{"op", "long_press"}, {"point", Value::Array{at->first, at->second}}});
        return at && click(*at, button);
    }

    // Clicks an item and waits for the screen it opens. On a loaded machine a page that is closing can
    // still lie over the window when the click comes, and takes it; as a person would, click again.
    bool openByClick(const std::string& label, const std::string& screen) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (clickOn(label) && automation->waitForScreen(screen, 30000))
                return true;
        return false;
    }

    // Opens a text by a click on its row and waits for its page (the page engine runs then), then
    // leaves it by Escape: in any layout.
    bool showAndLeaveAText(const std::string& name) {
        const auto page = [&] { return automation->frameWhere("class", "UIWebView").has_value(); };
        for (int attempt = 0; attempt < 3 && !page(); ++attempt)
            if (clickOn(name))
                lookUntil(page, std::chrono::seconds(30));
        if (!page())
            return false;
        const auto pageProcess = [&] {
            for (pid_t child : descendantsOf(app->pid()))
                if (commandOf(child).rfind("WebKitWebProces", 0) == 0)
                    return true;
            return false;
        };
        if (!until(pageProcess))
            return false;
        return automation->ok(R"({"id":1,"op":"key","key":"Escape"})") && until([&] { return !page(); });
    }

    // Escape leaves a viewer for the browser.
    void backToTheBrowser() {
        ASSERT_TRUE(automation->ok(R"({"id":1,"op":"key","key":"Escape"})"));
        ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
    }

    // Every shown node of the front window, in drawing order, for which `match` holds.
    std::vector<Value> shown(const std::function<bool(const Value&)>& match = {}) {
        const Value shot = automation->snapshot();
        std::vector<Value> found;
        if (const Value* root = shot.find("root"))
            for (const Value* node : AutomationClient::shownNodes(*root))
                if (!match || match(*node))
                    found.push_back(*node);
        return found;
    }
    // The file browser's rows (its table at the window's left edge) top to bottom: those drawn as
    // chosen, and the one with the focus ring.
    struct Rows {
        std::vector<std::string> names, chosen;
        std::string focused;
    };
    Rows rows() {
        const Value shot = automation->snapshot();
        Rows out;
        const Value* root = shot.find("root");
        if (!root)
            return out;
        const Value* table = nullptr;
        for (const Value* node : AutomationClient::shownNodes(*root))
            if (AutomationClient::field(*node, "class") == "UITableView" &&
                AutomationClient::frameOf(*node).x < 1)
                table = node;
        if (!table)
            return out;
        std::vector<std::pair<double, const Value*>> cells;
        for (const Value* node : AutomationClient::shownNodes(*table))
            if (AutomationClient::field(*node, "role") == "row")
                cells.emplace_back(AutomationClient::frameOf(*node).y, node);
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& cell : cells) {
            out.names.push_back(AutomationClient::field(*cell.second, "label"));
            if (AutomationClient::flag(*cell.second, "selected"))
                out.chosen.push_back(out.names.back());
            if (AutomationClient::flag(*cell.second, "focused"))
                out.focused = out.names.back();
        }
        return out;
    }

    // The texts and labels of every shown view, a line each.
    std::string shownTexts() {
        std::string all;
        for (const Value& node : shown())
            for (const char* field : {"text", "label"})
                if (const auto text = AutomationClient::field(node, field); !text.empty())
                    all += text + "\n";
        return all;
    }
    bool showsText(const std::string& text) {
        return until([&] { return shownTexts().find(text) != std::string::npos; });
    }

    // The window as the X server shows it (the painter's picture without a window), kept under the
    // name in the scratch folder and, where VX_SCREEN_PICTURES names a folder, there too.
    std::filesystem::path picture(const std::string& name) {
        const std::filesystem::path shot = scratch / (name + ".png");
        if (window)
            EXPECT_TRUE(commandOutput("import -window " + std::to_string(window) + " " + shot.string()));
        else
            EXPECT_TRUE(automation->ok(R"({"id":1,"op":"screenshot","path":")" + shot.string() + R"("})"));
        if (const char* keep = std::getenv("VX_SCREEN_PICTURES")) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(shot, std::filesystem::path(keep) / shot.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return shot;
    }

    std::filesystem::path scratch, home, docs;
    std::unique_ptr<Process> app;
    std::unique_ptr<AutomationClient> automation;
    unsigned long window = 0;
    int sharePort = 0;
    // Put before the names of the program's socket and output files, for a second program beside it.
    std::string instance;
    // Window pixels per point (`--scale`).
    double zoom = 1;

private:
    std::string name_;
};

} // namespace vx::tests
