// The question about a received file that is here already, in the desktop window, answered with the X
// server's own pointer and keys: every choice in sight and taking a click at the window's sizes, the
// words beside the switch flipping it, and a question closed without a choice skipping its item alone.
#include "DesktopTestSupport.hpp"
#include "PairedHomes.hpp"
#include "support/FreePort.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;
using vx::tests::fileBytes;
constexpr auto output = vx::tests::commandOutput;

const std::vector<std::string> kChoices{"Override", "Override if the size differs", "Resume", "Rename", "Skip"};

struct SameFileOnDesktopTest : vx::tests::DesktopTest {
    SameFileOnDesktopTest() : DesktopTest("samefile") {}
    void TearDown() override {
        closeBoth();
        DesktopTest::TearDown();
    }

    // This program in its window, as `device` at `width`×`height`, receiving into a documents folder
    // whose `set/` holds each of `names` already; the other device, without a window, has them newer
    // and connects to it. Each file here holds "old NAME", each there "new NAME".
    void openBoth(const std::string& device, int width, int height, const std::vector<std::string>& names) {
        vx::tests::PairedKeys keys;
        ASSERT_TRUE(keys.mine && keys.theirs);
        const fs::path otherHome = scratch / "other-home";
        fs::remove_all(home);
        fs::remove_all(otherHome);
        vx::tests::prepareHome(home, *keys.mine, *keys.theirs);
        vx::tests::prepareHome(otherHome, *keys.theirs, *keys.mine);
        // Each file of its own size, which the question says.
        std::string padding;
        for (const auto& name : names) {
            fs::create_directories(docs / "set");
            fs::create_directories(otherHome / "Documents/set");
            oldBytes[name] = "old " + name + padding;
            newBytes[name] = "new " + name + padding;
            std::ofstream(docs / "set" / name) << oldBytes[name];
            std::ofstream(otherHome / "Documents/set" / name) << newBytes[name];
            padding += std::string(10, '.');
        }
        const int port = vx::tests::freePort();
        ASSERT_NO_FATAL_FAILURE(start({"--device", device, "--peer-port", std::to_string(port)}));
        ASSERT_TRUE(output("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
                           std::to_string(height)));
        ASSERT_TRUE(until([&] {
            const Value shot = automation->snapshot();
            const Value* root = shot.find("root");
            const auto frame = root ? AutomationClient::frameOf(*root) : AutomationClient::Rect();
            return frame.w == width && frame.h == height;
        })) << "the window takes the size";

        const fs::path socket = scratch / "other.sock";
        other = std::make_unique<vx::tests::Process>(
            scratch,
            std::vector<std::string>{"--headless", "--automation", socket.string(), "--home", otherHome.string(),
                                     "--port", std::to_string(vx::tests::freePort()), "--peer",
                                     "127.0.0.1:" + std::to_string(port)},
            "other-");
        ASSERT_TRUE(other->started());
        ASSERT_TRUE(until([&] {
            otherAutomation = std::make_unique<AutomationClient>(socket);
            return otherAutomation->connected();
        })) << other->err();
        constexpr std::string_view said = "other devices see this one as \"";
        std::string name;
        ASSERT_TRUE(until([&] {
            const std::string log = app->err();
            const auto at = log.find(said);
            if (at == std::string::npos)
                return false;
            name = log.substr(at + said.size(), log.find('"', at + said.size()) - at - said.size());
            return true;
        })) << app->err();
        ASSERT_TRUE(otherAutomation->waitFor("Connect", true));
        ASSERT_TRUE(otherAutomation->tap("Connect"));
        ASSERT_TRUE(otherAutomation->waitFor(name, true)) << other->err();
        ASSERT_TRUE(otherAutomation->tap(name));
        ASSERT_TRUE(automation->waitForLabel("Disconnect")) << app->err();
        ASSERT_TRUE(otherAutomation->waitFor("Disconnect", true)) << other->err();
    }
    void closeBoth() {
        otherAutomation.reset();
        if (other) {
            other->signal(SIGTERM);
            other->wait();
        }
        other.reset();
        automation.reset();
        if (app) {
            app->signal(SIGTERM);
            app->wait();
        }
        app.reset();
    }

    // The other device sends its folder `set` from its files' menu; this one asks about a file.
    void sendTheSet() {
        // Its files lie behind a button in the tablet's upright window.
        ASSERT_TRUE(otherAutomation->tap("Files"));
        ASSERT_TRUE(otherAutomation->waitFor("set", true));
        ASSERT_TRUE(otherAutomation->ok(Value::Dictionary{{"op", "long_press"}, {"label", "set"}}));
        ASSERT_TRUE(otherAutomation->waitFor("Send to Device", true));
        ASSERT_TRUE(otherAutomation->tap("Send to Device"));
        ASSERT_TRUE(asked()) << app->err();
    }
    bool asked() {
        return until([&] { return choices().size() == kChoices.size(); });
    }

    // Each choice the question shows: its frame (window points), and whether the whole of it is in
    // sight, inside the window and every list or panel that holds it.
    struct Choice {
        AutomationClient::Rect frame;
        bool whole = false;
    };
    std::map<std::string, Choice> choices() {
        std::map<std::string, Choice> found;
        const Value shot = automation->snapshot();
        const Value* root = shot.find("root");
        if (!root)
            return found;
        using Rect = AutomationClient::Rect;
        const auto meet = [](Rect a, Rect b) {
            const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
            return Rect{x, y, std::max(0.0, std::min(a.x + a.w, b.x + b.w) - x),
                        std::max(0.0, std::min(a.y + a.h, b.y + b.h) - y)};
        };
        const std::function<void(const Value&, Rect)> walk = [&](const Value& node, Rect clip) {
            if (AutomationClient::flag(node, "hidden"))
                return;
            if (const Value* alpha = node.find("alpha"); alpha && alpha->isNumber() && alpha->asReal() < 0.01)
                return;
            const Rect frame = AutomationClient::frameOf(node);
            const std::string kind = AutomationClient::field(node, "class");
            if (&node == root || kind == "UITableView" || kind == "UIScrollView" || kind == "UIPopoverView")
                clip = meet(clip, frame);
            const std::string label = AutomationClient::field(node, "label");
            if (AutomationClient::field(node, "role") == "row" &&
                std::find(kChoices.begin(), kChoices.end(), label) != kChoices.end()) {
                const Rect seen = meet(frame, clip);
                found[label] = {frame, seen.w >= frame.w - 0.5 && seen.h >= frame.h - 0.5};
            }
            if (const Value* children = node.find("children"); children && children->isArray())
                for (const Value& child : children->asArray())
                    walk(child, clip);
        };
        walk(*root, AutomationClient::frameOf(*root));
        return found;
    }
    bool clickChoice(const std::string& label) {
        const auto all = choices();
        const auto it = all.find(label);
        if (it == all.end() || !it->second.whole)
            return false;
        const auto f = it->second.frame;
        return click({f.x + f.w / 2, f.y + f.h / 2});
    }
    // Keys go where the pointer is: over the window, away from the question's rows.
    bool press(const std::string& key) {
        return output("xdotool mousemove --window " + std::to_string(window) + " 2 2") &&
               output("xdotool key " + key);
    }
    std::string here(const std::string& name) { return fileBytes(docs / "set" / name); }

    std::unique_ptr<vx::tests::Process> other;
    std::unique_ptr<AutomationClient> otherAutomation;
    std::map<std::string, std::string> oldBytes, newBytes;
};

// At the phone's size and in the tablet's popover at the smallest size its layout takes, with the
// sizes and dates of both files above them, all the choices are whole in sight; Skip, the last,
// takes a click there and the file here stays as it was.
TEST_F(SameFileOnDesktopTest, EveryChoiceIsInSightAndTakesAClick) {
    const struct {
        std::string device;
        int width, height;
    } sizes[] = {{"phone", 320, 480}, {"tablet", 640, 480}};
    for (const auto& size : sizes) {
        const std::string name = size.device + "-" + std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(openBoth(size.device, size.width, size.height, {"one.txt"}));
        ASSERT_NO_FATAL_FAILURE(sendTheSet());
        picture("same-file-" + name);
        for (const auto& [label, choice] : choices())
            EXPECT_TRUE(choice.whole) << label << " is cut or out of sight at y " << choice.frame.y;
        ASSERT_TRUE(clickChoice("Skip"));
        EXPECT_TRUE(until([&] { return choices().empty(); })) << "the click on Skip answered";
        EXPECT_EQ(here("one.txt"), oldBytes["one.txt"]);
        closeBoth();
    }
}

// A click on the words "Apply to all" flips the switch beside them, as on any desktop, on the phone's
// full-window question and in the tablet's popover at both its sizes: the question stays, and
// Override then holds for the other file too, which is not asked about.
TEST_F(SameFileOnDesktopTest, TheWordsApplyToAllFlipTheirSwitch) {
    const struct {
        std::string device;
        int width, height;
    } sizes[] = {{"phone", 320, 480}, {"tablet", 1024, 768}, {"tablet", 640, 480}};
    for (const auto& size : sizes) {
        const std::string name =
            size.device + "-" + std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(openBoth(size.device, size.width, size.height, {"one.txt", "two.txt"}));
        ASSERT_NO_FATAL_FAILURE(sendTheSet());
        const auto words = automation->front([](const Value& n) {
            return AutomationClient::field(n, "class") == "UILabel" &&
                   AutomationClient::field(n, "text") == "Apply to all";
        });
        ASSERT_TRUE(words);
        const auto at = AutomationClient::frameOf(*words);
        ASSERT_TRUE(click({at.x + at.w / 2, at.y + at.h / 2}));
        // A switch's snapshot says "selected" while it is on.
        EXPECT_TRUE(until([&] {
            const auto flip = automation->front([](const Value& n) {
                return AutomationClient::field(n, "role") == "switch" &&
                       AutomationClient::field(n, "label") == "Apply to all";
            });
            return flip && AutomationClient::flag(*flip, "selected");
        })) << "the switch stayed off";
        picture("apply-to-all-words-" + name);
        EXPECT_EQ(choices().size(), kChoices.size()) << "the words answered nothing";
        ASSERT_TRUE(clickChoice("Override"));
        ASSERT_TRUE(until([&] {
            return (here("one.txt") == newBytes["one.txt"] && here("two.txt") == newBytes["two.txt"]) ||
                   asked();
        }));
        EXPECT_EQ(here("one.txt"), newBytes["one.txt"]) << "the first file was skipped";
        EXPECT_EQ(here("two.txt"), newBytes["two.txt"]) << "asked again: the switch stayed off";
        closeBoth();
    }
}

// Escape closes the question as Skip, for its item alone: on the phone's full-window question and in
// the tablet's popover, the transfer goes on to ask about the other file, and only that one is
// replaced.
TEST_F(SameFileOnDesktopTest, EscapeSkipsTheItemAskedAboutAlone) {
    for (const std::string device : {"phone", "tablet"}) {
        SCOPED_TRACE(device);
        ASSERT_NO_FATAL_FAILURE(openBoth(device, device == "phone" ? 320 : 640, 480, {"one.txt", "two.txt"}));
        ASSERT_NO_FATAL_FAILURE(sendTheSet());
        // The question says the size of the file here, each file's its own.
        const auto asking = [&](const std::string& name) {
            const std::string size = "here: " + std::to_string(oldBytes[name].size()) + "B";
            return shownTexts().find(size) != std::string::npos && choices().size() == kChoices.size();
        };
        ASSERT_TRUE(until([&] { return asking("one.txt") || asking("two.txt"); }));
        const std::string first = asking("one.txt") ? "one.txt" : "two.txt";
        const std::string second = first == "one.txt" ? "two.txt" : "one.txt";
        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(until([&] { return asking(second); })) << "the transfer went on to ask about the other file";
        ASSERT_TRUE(clickChoice("Override"));
        EXPECT_TRUE(until([&] { return here(second) == newBytes[second]; }));
        EXPECT_EQ(here(first), oldBytes[first]);
        closeBoth();
    }
}

} // namespace
