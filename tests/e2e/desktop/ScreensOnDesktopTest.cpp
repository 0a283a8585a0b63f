// Screens used as a person uses them, in the desktop window with the X server's own pointer and keys
// (and over the automation socket where the window cannot show a thing, as the phone's on-screen
// keyboard): every task started can be finished, and what is drawn as chosen is what is acted on.
#include "DesktopTestSupport.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/PdfFixtures.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <tuple>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;
using Names = std::vector<std::string>;
constexpr auto output = vx::tests::commandOutput;

bool contains(const AutomationClient::Rect& r, std::pair<int, int> at) {
    return at.first >= r.x && at.first < r.x + r.w && at.second >= r.y && at.second < r.y + r.h;
}

struct ScreensOnDesktopTest : vx::tests::DesktopTest {
    ScreensOnDesktopTest() : DesktopTest("screens") {}
    void TearDown() override {
        quit();
        DesktopTest::TearDown();
    }

    // Starts the program, in its window unless `headless`, and connects to its automation socket.
    void start(const std::string& device, bool headless = false) {
        std::vector<std::string> args{"--device", device};
        if (headless)
            args.emplace_back("--headless");
        DesktopTest::start(args);
    }
    bool typed(const std::string& text) {
        if (!window)
            return automation->type(text);
        return output("xdotool type --delay 50 '" + text + "'").has_value();
    }

    static bool isClass(const Value& node, const std::string& name) {
        return AutomationClient::field(node, "class") == name;
    }
    // Whether the front-most view with the label takes touches (a bar item can be shown disabled).
    bool isEnabled(const std::string& label) {
        const auto node =
            automation->front([&](const Value& n) { return AutomationClient::field(n, "label") == label; });
        const Value* enabled = node ? node->find("enabled") : nullptr;
        return node && (!enabled || enabled->asBool());
    }
    bool keyboardShown() {
        return !shown([](const Value& n) { return isClass(n, "UIPeripheralHostView"); }).empty();
    }
    // What a click at the point reaches: the front-most shown view there, by its label or, for a
    // part of a labelled view (a button's picture), by that view's label.
    std::string frontLabelAt(std::pair<int, int> at) {
        const Value shot = automation->snapshot();
        std::string label;
        const std::function<void(const Value&, const std::string&)> walk = [&](const Value& node,
                                                                              const std::string& outer) {
            if (AutomationClient::flag(node, "hidden"))
                return;
            if (const Value* alpha = node.find("alpha"); alpha && alpha->isNumber() && alpha->asReal() < 0.01)
                return;
            const std::string own = AutomationClient::field(node, "label");
            const std::string named = own.empty() ? outer : own;
            if (contains(AutomationClient::frameOf(node), at))
                label = named;
            if (const Value* children = node.find("children"); children && children->isArray())
                for (const Value& child : children->asArray())
                    walk(child, named);
        };
        if (const Value* root = shot.find("root"))
            walk(*root, "");
        return label;
    }
    // The front-most class under the point.
    std::string frontClassAt(std::pair<int, int> at) {
        std::string name;
        for (const Value& node : shown([&](const Value& n) { return contains(AutomationClient::frameOf(n), at); }))
            name = AutomationClient::field(node, "class");
        return name;
    }
    // The window's picture once it stays the same from one to the next (what moves has arrived).
    fs::path settledPicture(const std::string& name) {
        fs::path shot;
        fs::path before = scratch / "before.png";
        until([&] {
            shot = picture(name);
            const auto differing =
                output("compare -metric AE " + before.string() + " " + shot.string() + " null: 2>&1; true");
            const bool same = fs::exists(before) && differing && differing->starts_with("0");
            fs::copy_file(shot, before, fs::copy_options::overwrite_existing);
            return same;
        });
        return shot;
    }
    bool resize(int width, int height) {
        return output("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
                      std::to_string(height))
                   .has_value() &&
               until([&] {
                   const auto text = output("xdotool getwindowgeometry " + std::to_string(window));
                   return text && text->find(std::to_string(width) + "x" + std::to_string(height)) !=
                                      std::string::npos;
               });
    }
};

// ---- Editing a name leaves no keyboard behind ------------------------------------------------------

// The three ways to name something, each cancelled while its field is being edited.
struct NamingPath {
    std::string name;
    std::function<bool(ScreensOnDesktopTest&)> open;
};

std::vector<NamingPath> namingPaths() {
    return {
        {"NewFolder", [](ScreensOnDesktopTest& t) { return t.clickOn("Create Folder"); }},
        {"NewTextFile", [](ScreensOnDesktopTest& t) { return t.clickOn("Create Text File"); }},
        {"Rename", [](ScreensOnDesktopTest& t) { return t.clickOn("notes.txt", 3) && t.clickOn("Rename"); }},
    };
}

// The widest text field shown: the name being edited.
std::optional<std::pair<int, int>> nameField(ScreensOnDesktopTest& t) {
    std::optional<std::pair<int, int>> at;
    double widest = 0;
    for (const Value& node : t.shown([](const Value& n) { return ScreensOnDesktopTest::isClass(n, "UITextField"); })) {
        const auto r = AutomationClient::frameOf(node);
        if (r.w > widest && r.h < 100) {
            widest = r.w;
            at = AutomationClient::centre(node);
        }
    }
    return at;
}

// In the window a person types on a real keyboard: editing shows no stand-in, and cancelling leaves
// the browser and the transfer screen with every toolbar item reachable.
TEST_F(ScreensOnDesktopTest, EditingANameInTheWindowShowsNoKeyboardAndCancelLeavesNothingOver) {
    std::ofstream(docs / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    for (const auto& path : namingPaths()) {
        SCOPED_TRACE(path.name);
        ASSERT_TRUE(path.open(*this));
        ASSERT_TRUE(until([&] { return nameField(*this).has_value(); }));
        ASSERT_TRUE(click(*nameField(*this)));
        ASSERT_TRUE(typed("x"));
        ASSERT_TRUE(showsText("x"));
        EXPECT_FALSE(keyboardShown()) << "no stand-in over a window typed into with a real keyboard";
        picture("editing-" + path.name);
        ASSERT_TRUE(clickOn("Back"));
        ASSERT_TRUE(until([&] {
            const auto field = nameField(*this);
            return !field || field->first < 330;
        })) << "the naming screen closed";
        EXPECT_FALSE(keyboardShown());
        for (const std::string item : {"Create Folder", "Paste", "Select All"}) {
            const auto at = automation->centreOf(item);
            ASSERT_TRUE(at) << item;
            EXPECT_EQ(frontLabelAt(*at), item) << "nothing lies over the browser's " << item;
        }
    }
    picture("after-cancels");
}

// The phone shows its stand-in while a name is edited; a cancel takes it away with the screen, and
// the browser's and the transfer screen's toolbars are whole again.
TEST_F(ScreensOnDesktopTest, CancellingANameTakesThePhonesKeyboardAway) {
    std::ofstream(docs / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(start("phone", true));
    ASSERT_TRUE(automation->tap("Files"));
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    for (const auto& path : namingPaths()) {
        SCOPED_TRACE(path.name);
        ASSERT_TRUE(path.open(*this));
        ASSERT_TRUE(until([&] { return nameField(*this).has_value(); }));
        ASSERT_TRUE(click(*nameField(*this)));
        ASSERT_TRUE(until([&] { return keyboardShown(); })) << "the phone's keyboard comes with the editing";
        picture("phone-editing-" + path.name);
        ASSERT_TRUE(automation->key("Escape"));
        ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
        EXPECT_FALSE(keyboardShown()) << "gone with the screen that edited";
        const auto at = automation->centreOf("Create Folder");
        ASSERT_TRUE(at);
        EXPECT_EQ(frontLabelAt(*at), "Create Folder");
    }
    ASSERT_TRUE(automation->key("Escape"));
    ASSERT_TRUE(automation->waitForScreen("BluetoothController"));
    EXPECT_FALSE(keyboardShown());
    picture("phone-transfers-after-cancels");
}

// ---- The window's size -------------------------------------------------------------------------

// Whatever size the window takes, and after a turn through portrait, the files' pane shows its whole
// toolbar and its rows' details beside the transfer screen.
TEST_F(ScreensOnDesktopTest, TheFilesPaneIsWholeAtEverySize) {
    std::ofstream(docs / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    const struct {
        int width, height;
        bool split;
    } sizes[] = {{1280, 800, true}, {1600, 1000, true}, {700, 900, false}, {1024, 768, true}};
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        ASSERT_TRUE(resize(size.width, size.height));
        if (!size.split) {
            ASSERT_TRUE(automation->waitFor("Files", true)) << "portrait hides the files behind a button";
            continue;
        }
        ASSERT_TRUE(automation->waitFor("Files", false));
        ASSERT_TRUE(until([&] {
            const auto transfers = automation->frameWhere("label", "Devices");
            const auto paste = automation->frameWhere("label", "Paste");
            return transfers && paste && (*transfers)[0] + (*transfers)[2] > size.width - 400;
        }));
        const auto transfers = automation->frameWhere("label", "Devices");
        ASSERT_TRUE(transfers);
        // The files' column is a third of the window, between 320 and 480 points.
        const double pane = std::clamp(std::round(size.width / 3.0), 320.0, 480.0);
        for (const std::string item : {"Edit", "Create Folder", "Paste", "Select All", "notes.txt"}) {
            const auto at = automation->centreOf(item);
            ASSERT_TRUE(at) << item;
            EXPECT_LT(at->first, pane + 10) << item << " lies in the files' pane";
            EXPECT_EQ(frontLabelAt(*at), item) << item << " is not covered";
        }
        // The row's type and size are drawn at its right end, inside the pane.
        const auto row = automation->front([](const Value& n) {
            return AutomationClient::field(n, "role") == "row" && AutomationClient::field(n, "label") == "notes.txt";
        });
        ASSERT_TRUE(row);
        const auto r = AutomationClient::frameOf(*row);
        EXPECT_LE(r.x + r.w, pane + 1) << "the row ends where the pane ends";
        picture("size-" + name);
    }
}

// ---- Choosing and deleting ---------------------------------------------------------------------

// The window as the X server shows it against the painter's own picture of the model now: they agree
// once nothing stale (a busy box that went) is left on the screen.
bool windowShowsThePainters(ScreensOnDesktopTest& t) {
    return t.until([&] {
        const fs::path painted = t.scratch / "painted.png";
        const fs::path shown = t.scratch / "shown.png";
        if (!t.automation->ok(R"({"id":1,"op":"screenshot","path":")" + painted.string() + R"("})") ||
            !output("import -window " + std::to_string(t.window) + " " + shown.string()))
            return false;
        const auto differing =
            output("compare -metric AE -fuzz 10% " + painted.string() + " " + shown.string() + " null: 2>&1; true");
        return differing && !differing->empty() && std::stod(*differing) < 1024 * 768 * 0.005;
    });
}

// A row pressed for its sheet, a row opened, edit mode, Select All: what is drawn as chosen is what
// the Delete takes, and its question says how many and which before anything goes.
TEST_F(ScreensOnDesktopTest, WhatIsDrawnChosenIsWhatADeleteTakesAndItsQuestionNamesThem) {
    fs::create_directories(docs / "Work été");
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt", "notes.txt"})
        std::ofstream(docs / name) << name;
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(automation->waitForLabel("Work été"));

    // The sheet of a right-clicked row, cancelled: no row stays marked, in or out of edit mode.
    ASSERT_TRUE(clickOn("Work été", 3));
    ASSERT_TRUE(automation->waitFor("Rename", true));
    ASSERT_TRUE(output("xdotool key Escape"));
    ASSERT_TRUE(automation->waitFor("Rename", false));
    EXPECT_EQ(rows().chosen, Names{});
    ASSERT_TRUE(clickOn("Edit"));
    ASSERT_TRUE(automation->waitForLabel("Done"));
    EXPECT_EQ(rows().chosen, Names{}) << "nothing carried into edit mode looks chosen";

    ASSERT_TRUE(clickOn("beta.txt"));
    ASSERT_TRUE(until([&] { return rows().chosen == Names{"beta.txt"}; })) << ::testing::PrintToString(rows().chosen);
    ASSERT_TRUE(clickOn("Delete"));
    EXPECT_TRUE(showsText("Delete \u201cbeta.txt\u201d?"));
    picture("delete-one");
    ASSERT_TRUE(clickOn("Delete"));
    ASSERT_TRUE(until([&] { return !fs::exists(docs / "beta.txt"); }));
    ASSERT_TRUE(automation->waitFor("beta.txt", false));
    for (const char* kept : {"Work été", "alpha.txt", "gamma.txt", "notes.txt"})
        EXPECT_TRUE(fs::exists(docs / kept)) << kept;
    // The busy box went with the work, from the screen as from the model.
    EXPECT_TRUE(windowShowsThePainters(*this));
    picture("after-delete");

    // Select All marks every row, and the question counts them and names the first few.
    ASSERT_TRUE(clickOn("Edit"));
    ASSERT_TRUE(clickOn("Select All"));
    const Names all{"alpha.txt", "gamma.txt", "notes.txt", "Work été"};
    EXPECT_TRUE(until([&] { return rows().chosen == all; })) << ::testing::PrintToString(rows().chosen);
    ASSERT_TRUE(clickOn("Delete"));
    EXPECT_TRUE(showsText("Delete these 4 items?\n\u201calpha.txt\u201d, \u201cgamma.txt\u201d, \u201cnotes.txt\u201d and 1 more"));
    picture("delete-all");
    ASSERT_TRUE(clickOn("Cancel"));
    // The toolbar's Delete stays; the sheet with its Cancel goes.
    ASSERT_TRUE(automation->waitFor("Cancel", false));
    for (const char* kept : {"Work été", "alpha.txt", "gamma.txt", "notes.txt"})
        EXPECT_TRUE(fs::exists(docs / kept)) << kept;
}

// A rename by its screen: the file takes the new name, and the busy box goes with the work, from the
// window as from the model.
TEST_F(ScreensOnDesktopTest, ARenameLeavesNoBusyBoxBehind) {
    std::ofstream(docs / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(clickOn("notes.txt", 3));
    ASSERT_TRUE(clickOn("Rename"));
    ASSERT_TRUE(until([&] { return nameField(*this).has_value(); }));
    ASSERT_TRUE(click(*nameField(*this)));
    ASSERT_TRUE(output("xdotool key --delay 30 ctrl+a"));
    ASSERT_TRUE(typed("minutes"));
    ASSERT_TRUE(showsText("minutes"));
    ASSERT_TRUE(clickOn("Done"));
    ASSERT_TRUE(until([&] { return fs::exists(docs / "minutes.txt") && !fs::exists(docs / "notes.txt"); }));
    EXPECT_TRUE(automation->waitForLabel("minutes.txt")) << "the list shows the new name";
    EXPECT_TRUE(until([&] { return shownTexts().find("%") == std::string::npos; })) << shownTexts();
    EXPECT_TRUE(windowShowsThePainters(*this));
    picture("after-rename");
}

// A file opened and left: a right click on another row highlights that row, the one its sheet acts on.
TEST_F(ScreensOnDesktopTest, ARightClickHighlightsTheRowItActsOn) {
    ASSERT_TRUE(output("convert -size 240x160 xc:blue " + (docs / "picture.png").string()));
    std::ofstream(docs / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    const auto newFolder = automation->centreOf("Create Folder");
    ASSERT_TRUE(newFolder);
    ASSERT_TRUE(clickOn("picture.png"));
    ASSERT_TRUE(until([&] { return frontLabelAt(*newFolder) != "Create Folder"; }));
    ASSERT_TRUE(click({500, 400}));
    ASSERT_TRUE(clickOn("Back"));
    ASSERT_TRUE(until([&] { return frontLabelAt(*newFolder) == "Create Folder"; }));
    ASSERT_TRUE(clickOn("notes.txt", 3));
    ASSERT_TRUE(automation->waitFor("Rename", true));
    EXPECT_EQ(rows().chosen, Names{"notes.txt"});
    picture("right-click-after-open");
    ASSERT_TRUE(output("xdotool key Escape"));
    ASSERT_TRUE(automation->waitFor("Rename", false));
    EXPECT_EQ(rows().chosen, Names{}) << "a cancelled sheet leaves nothing highlighted";
}

// ---- Copies and refusals -----------------------------------------------------------------------

// A copy made into the folder that is shown is in its rows and count as soon as it lands.
TEST_F(ScreensOnDesktopTest, ACopyIntoTheShownFolderIsListedAtOnce) {
    for (const char* name : {"alpha.txt", "notes.txt"})
        std::ofstream(docs / name) << name;
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(automation->waitForLabel("Documents(2)"));
    ASSERT_TRUE(clickOn("Edit"));
    ASSERT_TRUE(clickOn("alpha.txt"));
    ASSERT_TRUE(clickOn("Copy"));
    // The folder picker comes over both panes with a Done of its own.
    ASSERT_TRUE(until([&] {
        const auto done = automation->frameWhere("label", "Done");
        return done && (*done)[0] > 330;
    }));
    ASSERT_TRUE(clickOn("Done"));
    ASSERT_TRUE(until([&] { return fs::exists(docs / "alpha 2.txt"); })) << app->err();
    EXPECT_TRUE(automation->waitFor("Documents(3)", true)) << "the count follows the copy";
    EXPECT_TRUE(automation->waitFor("alpha 2.txt", true)) << "and so do the rows";
    picture("after-copy");
}

// The copy and the move picker each say on a line of their own which of the two was chosen, and from
// where: drawn whole in the bar above the title, nothing of the picker's list beneath it.
TEST_F(ScreensOnDesktopTest, TheCopyAndMovePickersSayWhichWasChosen) {
    for (const char* name : {"alpha.txt", "notes.txt"})
        std::ofstream(docs / name) << name;
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(automation->waitForLabel("Documents(2)"));
    const struct { std::string button, prompt; } cases[] = {{"Copy", "Copy from /"}, {"Cut", "Cut from /"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(clickOn("Edit"));
        ASSERT_TRUE(clickOn("alpha.txt"));
        ASSERT_TRUE(clickOn(c.button));
        ASSERT_TRUE(until([&] {
            const auto done = automation->frameWhere("label", "Done");
            return done && (*done)[0] > 330;
        }));
        ASSERT_TRUE(showsText(c.prompt)) << shownTexts();
        const auto prompt = automation->frameWhere("text", c.prompt);
        const auto done = automation->frameWhere("label", "Done");
        ASSERT_TRUE(prompt && done);
        const auto [x, y, w, h] = *prompt;
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(y + h, (*done)[1] + 1) << "the prompt lies above the bar's buttons";
        // The picker's list, in front, begins below the taller bar.
        const auto list = automation->front([](const Value& n) { return isClass(n, "UITableView"); });
        ASSERT_TRUE(list);
        EXPECT_GE(AutomationClient::frameOf(*list).y, (*done)[1] + (*done)[3])
            << "the list starts below the bar";
        // The X server shows the words: the prompt's line is not one plain colour.
        const fs::path shot = settledPicture(std::string("picker-prompt-") + c.button);
        const auto spread =
            output("convert " + shot.string() + " -alpha off -crop " + std::to_string(int(w)) + "x" +
                   std::to_string(int(h)) + "+" + std::to_string(int(x)) + "+" + std::to_string(int(y)) +
                   " +repage -colorspace Gray -format '%[fx:standard_deviation]' info:");
        ASSERT_TRUE(spread && !spread->empty());
        EXPECT_GT(std::stod(*spread), 0.05) << "the prompt's line shows its words";
        ASSERT_TRUE(output("xdotool key Escape"));
        ASSERT_TRUE(until([&] { return !automation->frameWhere("text", c.prompt); })) << "the picker went";
        ASSERT_TRUE(automation->waitForLabel("Documents(2)"));
    }
}

// A copy or a move whose item went from the disk after it was taken names the item in words, and a
// copy list of items outside Documents (another home's, copied in another program) is refused in
// words: no paste ends without a word, and none of them changes the folder.
TEST_F(ScreensOnDesktopTest, FailedCopiesAndMovesAndAPasteFromOutsideAreToldInWords) {
    for (const char* name : {"alpha.txt", "beta.txt", "notes.txt"})
        std::ofstream(docs / name) << name;
    const fs::path elsewhere = scratch / "elsewhere" / "Documents" / "far.txt";
    fs::create_directories(elsewhere.parent_path());
    std::ofstream(elsewhere) << "far";
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(automation->waitForLabel("alpha.txt"));
    // Keys go where the pointer is: over the window, away from anything that takes a click.
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 200 5"));
    const auto keys = [](const std::string& names) { return output("xdotool key --delay 30 " + names).has_value(); };
    const auto listed = [&] {
        Names names;
        for (const auto& entry : fs::directory_iterator(docs))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const struct {
        std::string name, key, told;
    } cases[] = {
        {"alpha.txt", "ctrl+c", "Could not be copied: \u201c" "alpha.txt\u201d"},
        {"beta.txt", "ctrl+x", "Could not be moved: \u201c" "beta.txt\u201d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The focused row, taken by its key; then the file goes behind the program's back.
        ASSERT_TRUE(typed(c.name.substr(0, 2)));
        ASSERT_TRUE(until([&] {
            const Value shot = automation->snapshot();
            if (const Value* root = shot.find("root"))
                for (const Value* node : AutomationClient::shownNodes(*root))
                    if (AutomationClient::field(*node, "role") == "row" && AutomationClient::flag(*node, "focused"))
                        return AutomationClient::field(*node, "label") == c.name;
            return false;
        })) << "typing focused the row";
        ASSERT_TRUE(keys(c.key));
        ASSERT_TRUE(until([&] { return automation->centreOf("Paste") && isEnabled("Paste"); })) << "taken";
        fs::remove(docs / c.name);
        ASSERT_TRUE(automation->waitFor(c.name, false)) << "the listing follows the disk";
        const Names before = listed();
        ASSERT_TRUE(keys("ctrl+v"));
        EXPECT_TRUE(showsText(c.told));
        picture("paste-failed-" + c.name);
        ASSERT_TRUE(clickOn("OK"));
        ASSERT_TRUE(automation->waitFor("OK", false));
        EXPECT_EQ(listed(), before);
        // The busy box went with the paste, from the screen as from the model.
        EXPECT_TRUE(until([&] { return shownTexts().find("%") == std::string::npos; })) << shownTexts();
        EXPECT_TRUE(windowShowsThePainters(*this));
    }

    // Another program's copy list, of a file outside Documents: the Paste button refuses it in words.
    ASSERT_TRUE(output("printf '%s' '" + elsewhere.string() +
                       ";Quelmoth;1' | xclip -selection clipboard >/dev/null"));
    ASSERT_TRUE(until([&] { return isEnabled("Paste"); })) << "the clipboard's text reached the program";
    const Names before = listed();
    ASSERT_TRUE(clickOn("Paste"));
    EXPECT_TRUE(showsText("Nothing was pasted: only items inside Documents can be pasted."));
    picture("paste-from-outside");
    ASSERT_TRUE(clickOn("OK"));
    ASSERT_TRUE(automation->waitFor("OK", false));
    EXPECT_EQ(listed(), before);
    EXPECT_TRUE(fs::exists(elsewhere)) << "and the item outside stays where it is";
}

// A name left empty is refused in words.
TEST_F(ScreensOnDesktopTest, AnEmptyNewFolderNameIsRefusedInWords) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(clickOn("Create Folder"));
    ASSERT_TRUE(until([&] { return nameField(*this).has_value(); }));
    ASSERT_TRUE(clickOn("Done"));
    EXPECT_TRUE(showsText("The name must not be empty"));
    picture("empty-folder-name");
}

// ---- The passcode lock -------------------------------------------------------------------------

// Left with a PDF or a picture open and come back to: the lock offers its field and Login, and the
// passcode typed on the keyboard opens it.
TEST_F(ScreensOnDesktopTest, ThePasscodeLockOverAViewerCanBeOpened) {
    vx::tests::writeCairoPdf((docs / "page.pdf").string(), {{200, 280}});
    ASSERT_TRUE(output("convert -size 240x160 xc:blue " + (docs / "picture.png").string()));
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"SYSTEM_LOCAL_LOGIN_PASSWORD", "clef 7"}}).toXmlPlist();
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    const auto field = [&] {
        return automation->front([](const Value& n) {
            return isClass(n, "UITextField") && AutomationClient::frameOf(n).w > 400;
        });
    };
    // A wrong passcode is refused in words and leaves no dots behind.
    ASSERT_TRUE(automation->waitForLabel("Login"));
    const auto quit = automation->frameWhere("label", "Quit");
    ASSERT_TRUE(quit);
    EXPECT_GE((*quit)[1], 0) << "Quit lies whole inside the window (which draws no status bar)";
    ASSERT_TRUE(field() && click(*AutomationClient::centre(*field())) && typed("wrong") && clickOn("Login"));
    EXPECT_TRUE(showsText("The password is not correct."));
    picture("wrong-passcode");
    EXPECT_EQ(AutomationClient::field(*field(), "text"), "");
    ASSERT_TRUE(clickOn("OK"));
    const auto unlock = [&] {
        const auto field = automation->front([](const Value& n) {
            return isClass(n, "UITextField") && AutomationClient::frameOf(n).w > 400;
        });
        return automation->waitForLabel("Login") && field && click(*AutomationClient::centre(*field)) &&
               typed("clef 7") && clickOn("Login") && automation->waitFor("Login", false);
    };
    ASSERT_TRUE(unlock()) << "the lock at start";
    for (const std::string file : {"picture.png", "page.pdf"}) {
        SCOPED_TRACE(file);
        const auto newFolder = automation->centreOf("Create Folder");
        ASSERT_TRUE(newFolder);
        ASSERT_TRUE(clickOn(file));
        ASSERT_TRUE(until([&] { return frontLabelAt(*newFolder) != "Create Folder"; }))
            << "the viewer covers the browser";
        const auto times = [&](const std::string& text) {
            std::size_t n = 0;
            const std::string err = app->err();
            for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
                ++n;
            return n;
        };
        const std::size_t hidden = times("entering the background");
        ASSERT_TRUE(output("xdotool windowunmap " + std::to_string(window)));
        ASSERT_TRUE(until([&] { return times("entering the background") > hidden; }));
        ASSERT_TRUE(output("xdotool windowmap " + std::to_string(window)));
        ASSERT_TRUE(automation->waitForLabel("Login")) << "locked again on return";
        picture("lock-over-" + file);
        EXPECT_TRUE(unlock()) << "the field and Login are there and open the lock";
        // A click shows the viewer's bars where they are hidden (the PDF reader opens with them);
        // their back button leaves it.
        if (!automation->centreOf("Back")) {
            ASSERT_TRUE(click({500, 400}));
        }
        ASSERT_TRUE(clickOn("Back"));
        ASSERT_TRUE(until([&] { return frontLabelAt(*newFolder) == "Create Folder"; }))
            << "back in the browser";
    }
}

// ---- Viewers' bars -----------------------------------------------------------------------------

// How many colours a region of a picture holds.
long coloursIn(const fs::path& png, const AutomationClient::Rect& r) {
    const auto text = output("convert " + png.string() + " -alpha off -crop " + std::to_string(int(r.w)) + "x" +
                             std::to_string(int(r.h)) + "+" + std::to_string(int(r.x)) + "+" +
                             std::to_string(int(r.y)) + " +repage -format %k info:");
    return text && !text->empty() ? std::stol(*text) : -1;
}

// The photo viewer's own bars are on top and whole: each of its buttons is what a click reaches and
// has a picture, and its translucent bar shows the picture's backdrop, not the browser's title.
TEST_F(ScreensOnDesktopTest, ThePhotoViewersBarsAreItsOwn) {
    for (const char* name : {"one.png", "two.png"})
        ASSERT_TRUE(output(std::string("convert -size 240x160 xc:blue ") + (docs / name).string()));
    ASSERT_NO_FATAL_FAILURE(start("phone"));
    ASSERT_TRUE(clickOn("Files"));
    ASSERT_TRUE(automation->waitForLabel("Edit"));
    const auto edit = automation->frameWhere("label", "Edit");
    ASSERT_TRUE(edit);
    ASSERT_TRUE(openByClick("one.png", "ImageViewScrollController"));
    // A click shows the bars.
    ASSERT_TRUE(click({160, 240}));
    ASSERT_TRUE(automation->waitForLabel("Delete"));
    const Names items{"Actions", "Rewind", "Play", "Fast Forward", "Delete"};
    for (const std::string& item : items) {
        const auto at = automation->centreOf(item);
        ASSERT_TRUE(at) << item;
        EXPECT_EQ(frontLabelAt(*at), item) << item << " is not covered";
    }
    // Each button shows a picture once the bars have come in.
    fs::path shot;
    std::string blank;
    EXPECT_TRUE(until([&] {
        // The bars hide again after a while; on a slow machine that can come before the picture.
        if (!automation->waitFor("Delete", true, 1000)) {
            click({160, 240});
            automation->waitFor("Delete", true, 10000);
        }
        shot = settledPicture("photo-viewer-bars");
        blank.clear();
        for (const std::string& item : items)
            if (const auto frame = automation->frameWhere("label", item);
                !frame || coloursIn(shot, {(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]}) <= 4)
                blank += item + " ";
        return blank.empty();
    })) << "without a picture: " << blank;
    // Where the browser's Edit was, the viewer's bar shows nothing but itself.
    const AutomationClient::Rect where{(*edit)[0], (*edit)[1] + 8, (*edit)[2], (*edit)[3] - 16};
    EXPECT_LE(coloursIn(shot, where), 3) << "nothing of the browser shows through";
}

// The PDF reader's translucent bar shows the reader's own backdrop: nothing of the browser's bar
// (its title, its Edit) shows through, and the reader's own items are what a click reaches.
TEST_F(ScreensOnDesktopTest, ThePdfReadersTranslucentBarShowsNothingOfTheBrowser) {
    vx::tests::writeCairoPdf((docs / "page.pdf").string(), {{320, 480}});
    ASSERT_NO_FATAL_FAILURE(start("phone"));
    ASSERT_TRUE(clickOn("Files"));
    ASSERT_TRUE(automation->waitForLabel("Edit"));
    const auto edit = automation->frameWhere("label", "Edit");
    const auto title = automation->frameWhere("label", "Documents(1)");
    ASSERT_TRUE(edit && title);
    const fs::path browser = picture("pdf-browser-bar");
    ASSERT_TRUE(openByClick("page.pdf", "PDFViewScrollController"));
    ASSERT_TRUE(automation->waitForLabel("1/1-page")) << "the reader opens with its bar shown";
    const fs::path shot = settledPicture("pdf-reader-bar");
    // The reader's bar, its own items blanked out: what is left is the bar alone, one colour.
    const auto bar = automation->front([](const Value& n) {
        return isClass(n, "UINavigationBar") && AutomationClient::frameOf(n).y < 1;
    });
    ASSERT_TRUE(bar);
    const auto b = AutomationClient::frameOf(*bar);
    std::string blanks, items;
    for (const Value* node : AutomationClient::shownNodes(*bar)) {
        const auto r = AutomationClient::frameOf(*node);
        const bool named =
            !AutomationClient::field(*node, "label").empty() || !AutomationClient::field(*node, "text").empty();
        if (node == &*bar || !named)
            continue;
        items += AutomationClient::field(*node, "label") + " ";
        blanks += " -draw 'rectangle " + std::to_string(int(r.x) - 1) + "," + std::to_string(int(r.y) - 1) + " " +
                  std::to_string(int(r.x + r.w) + 1) + "," + std::to_string(int(r.y + r.h) + 1) + "'";
    }
    const fs::path blanked = scratch / "blanked.png";
    ASSERT_TRUE(output("convert " + shot.string() + " -alpha off -fill black" + blanks + " " + blanked.string()));
    EXPECT_LE(coloursIn(blanked, {b.x, b.y, b.w, b.h - 1}), 2) << "the bar beside its items (" << items << ")";
    for (const auto& [name, r] : {std::pair{"Edit", *edit}, std::pair{"Documents(1)", *title}}) {
        EXPECT_GT(coloursIn(browser, {r[0], r[1], r[2], r[3]}), 3) << name << " is drawn in the browser";
        EXPECT_NE(frontLabelAt({int(r[0] + r[2] / 2), int(r[1] + r[3] / 2)}), name) << name << " is covered";
    }
}

// ---- Transfer history --------------------------------------------------------------------------

// One transfer to a peer: a path long enough to wrap over several lines and two short ones, one of
// them failed.
void writeHistory(const fs::path& docs) {
    const fs::path folder = docs / "System/Bluetooth/History/Anna's tablet/2026-12-01";
    fs::create_directories(folder);
    Value::Array records;
    for (const auto& [folderName, name, ok] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"/Holiday photos/a folder with a long name made of many words/", "picture number 0.jpg", true},
             {"/Holiday photos/", "one.jpg", false},
             {"/Holiday photos/", "two.jpg", true}})
    {
        Value::Dictionary record;
        record["Action Path"] = Value(folderName);
        record["ItemName"] = Value(name);
        record["IsSuccess"] = Value(ok);
        records.emplace_back(std::move(record));
    }
    Value::Dictionary header;
    header["Display Name"] = Value("Anna's tablet");
    header["Action Type"] = Value(0);
    header["Server Path"] = Value("/Holiday photos");
    header["History_List"] = Value(std::move(records));
    std::ofstream(folder / "2026-12-01 10:11:12.plist") << Value(std::move(header)).toXmlPlist();
}

// The detail's list as shown: its table, its three filter tabs and its rows, top to bottom.
struct HistoryLayout {
    AutomationClient::Rect table;
    std::vector<AutomationClient::Rect> tabs;
    std::vector<std::pair<std::string, AutomationClient::Rect>> rows;
};
const Names kHistoryTabs{"All(3)", "Successful(2)", "Failed(1)"};

std::optional<HistoryLayout> historyLayout(ScreensOnDesktopTest& t) {
    const Value shot = t.automation->snapshot();
    const Value* root = shot.find("root");
    if (!root)
        return std::nullopt;
    HistoryLayout out;
    const auto nodes = AutomationClient::shownNodes(*root);
    for (const std::string& tab : kHistoryTabs)
        for (const Value* node : nodes)
            if (AutomationClient::field(*node, "label") == tab) {
                out.tabs.push_back(AutomationClient::frameOf(*node));
                break;
            }
    if (out.tabs.size() != kHistoryTabs.size())
        return std::nullopt;
    const Value* table = nullptr;
    for (const Value* node : nodes)
        if (ScreensOnDesktopTest::isClass(*node, "UITableView") &&
            contains(AutomationClient::frameOf(*node), {int(out.tabs[0].x + 2), int(out.tabs[0].y + 2)}))
            table = node;
    if (!table)
        return std::nullopt;
    out.table = AutomationClient::frameOf(*table);
    for (const Value* node : AutomationClient::shownNodes(*table))
        if (ScreensOnDesktopTest::isClass(*node, "UITableViewCell"))
            out.rows.emplace_back(AutomationClient::field(*node, "label"), AutomationClient::frameOf(*node));
    std::stable_sort(out.rows.begin(), out.rows.end(),
                     [](const auto& a, const auto& b) { return a.second.y < b.second.y; });
    return out;
}

// Opens the history and its one transfer, then at each window size (the first is the one it
// starts with) checks that the tabs share the list's width whole and reachable, and that the rows
// are as tall as their text: the long path's row is taller than the others, none overlaps the
// next, and a wider list needs fewer lines. Answers the long row's height at each size.
std::vector<double> historyAtSizes(ScreensOnDesktopTest& t, const std::string& device,
                                   const std::vector<std::pair<int, int>>& sizes) {
    std::vector<double> longRow;
    writeHistory(t.docs);
    t.start(device);
    if (::testing::Test::HasFatalFailure())
        return longRow;
    EXPECT_TRUE(t.clickOn("Transfer History"));
    EXPECT_TRUE(t.clickOn("Anna's tablet"));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int width = sizes[i].first, height = sizes[i].second;
        const std::string name = device + "-" + std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(name);
        if (i > 0) {
            EXPECT_TRUE(t.resize(width, height));
        }
        std::optional<HistoryLayout> layout;
        EXPECT_TRUE(t.until([&] {
            layout = historyLayout(t);
            return layout && layout->rows.size() == 3 && layout->table.x + layout->table.w <= width &&
                   (i == 0 || device != "phone" || std::abs(layout->table.w - width) < 1);
        })) << "the transfer's list at this size";
        if (!layout)
            return longRow;
        t.picture("history-" + name);
        const auto& table = layout->table;
        EXPECT_NEAR(layout->tabs.front().x, table.x, 1) << "the tabs start at the list's edge";
        EXPECT_NEAR(layout->tabs.back().x + layout->tabs.back().w, table.x + table.w, 1)
            << "and end at its other edge";
        for (std::size_t k = 0; k < layout->tabs.size(); ++k) {
            const auto& tab = layout->tabs[k];
            EXPECT_GE(tab.x, table.x - 0.5) << kHistoryTabs[k];
            EXPECT_LE(tab.x + tab.w, table.x + table.w + 0.5) << kHistoryTabs[k] << " is cut off";
            EXPECT_EQ(t.frontLabelAt({int(tab.x + tab.w / 2), int(tab.y + tab.h / 2)}), kHistoryTabs[k]);
        }
        for (std::size_t k = 0; k + 1 < layout->rows.size(); ++k)
            EXPECT_GE(layout->rows[k + 1].second.y, layout->rows[k].second.y + layout->rows[k].second.h - 0.5)
                << "rows overlap: " << layout->rows[k].first;
        const auto& rows = layout->rows;
        EXPECT_NE(rows[0].first.find("long name"), std::string::npos) << rows[0].first;
        EXPECT_GT(rows[0].second.h, rows[1].second.h + 10) << "the long path wraps onto more lines";
        longRow.push_back(rows[0].second.h);
    }
    return longRow;
}

// The phone's window made wider: the tabs stretch with it and the rows are measured again.
TEST_F(ScreensOnDesktopTest, ThePhonesHistoryFollowsTheWindowAndShowsEachRowWhole) {
    const auto heights = historyAtSizes(*this, "phone", {{320, 480}, {600, 500}});
    ASSERT_EQ(heights.size(), 2u);
    EXPECT_LT(heights[1], heights[0]) << "a wider list wraps the long path onto fewer lines";
}

// The tablet shows the history in a popover narrower than the window it was made in.
TEST_F(ScreensOnDesktopTest, TheTabletsHistoryPopoverShowsItsTabsAndRowsWhole) {
    EXPECT_EQ(historyAtSizes(*this, "tablet", {{1024, 768}}).size(), 1u);
}

// ---- The text viewer's sheet -------------------------------------------------------------------

// The text viewer's ⋯ sheet floats over the page, which stays in sight, and offers only real choices;
// once it goes the page is the live one again.
TEST_F(ScreensOnDesktopTest, TheTextViewersSheetLeavesThePageInSightAndHasOnlyRealRows) {
    {
        std::ofstream text(docs / "notes.txt");
        for (int i = 1; i <= 30; ++i)
            text << "line " << i << " of a text file with some words\n";
    }
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(clickOn("notes.txt"));
    ASSERT_TRUE(automation->waitForLabel("Encoding")) << "the text viewer is in front";
    // Where the page's lines are, clear of the sheet that comes up by the toolbar, and where the
    // browser, still in the picture a moment after the tap, shows nothing but its empty list.
    const AutomationClient::Rect lines{8, 210, 290, 250};
    ASSERT_TRUE(until([&] { return coloursIn(picture("text-page"), lines) > 2; })) << "the page shows its text";
    ASSERT_TRUE(clickOn("Actions"));
    ASSERT_TRUE(automation->waitForLabel("Email"));
    Names rows;
    for (const Value& sheet : shown([](const Value& n) { return isClass(n, "UIActionSheet"); }))
        if (const Value* children = sheet.find("children"); children && children->isArray())
            for (const Value& child : children->asArray())
                if (isClass(child, "UIButton"))
                    rows.push_back(AutomationClient::field(child, "label"));
    EXPECT_GE(rows.size(), 2u);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), ""), 0) << "no empty row: " << ::testing::PrintToString(rows);
    EXPECT_TRUE(until([&] { return coloursIn(settledPicture("text-sheet"), lines) > 2; }))
        << "the page stays in sight behind the sheet";
    ASSERT_TRUE(output("xdotool key Escape"));
    ASSERT_TRUE(automation->waitFor("Email", false));
    EXPECT_TRUE(until([&] { return coloursIn(settledPicture("text-after-sheet"), lines) > 2; }));
}

// ---- Ads on the tablet -------------------------------------------------------------------------

// An ad network on this machine: its script names the ad page, whose one link fills the banner.
struct LocalAdNetwork {
    vx::tests::LoopbackHttpServer server;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    LocalAdNetwork() {
        server.route("/sdk-core-v40.js", 200,
                     "function ADN_buildAdURL(p) { window.location.href = 'anmsg://build/loadAdURL?url=' + "
                     "encodeURIComponent('" + base() + "/ad'); }\n",
                     {{"Content-Type", "application/javascript"}});
        server.route("/ad", 200,
                     "<html><body style='margin:0'><a href='" + base() +
                         "/landing' style='display:block;height:100vh;background:#e0a000'>An ad</a></body></html>",
                     {{"Content-Type", "text/html"}});
        server.route("/landing", 200, "<html><body style='background:#30c030'>Landing</body></html>",
                     {{"Content-Type", "text/html"}});
    }
};

// Each shown banner against the pane it lies in (the pane's navigation bar gives its edges, its
// toolbar its bottom): an empty text when every banner fits, else what does not.
std::string bannersOutsideTheirPanes(ScreensOnDesktopTest& t, std::size_t& count) {
    const auto bars = t.shown([](const Value& n) { return ScreensOnDesktopTest::isClass(n, "UINavigationBar"); });
    const auto toolbars = t.shown([](const Value& n) { return ScreensOnDesktopTest::isClass(n, "UIToolbar"); });
    std::string wrong;
    count = 0;
    for (const Value& node : t.shown([](const Value& n) { return ScreensOnDesktopTest::isClass(n, "ADNBannerView"); })) {
        const auto b = AutomationClient::frameOf(node);
        ++count;
        const auto pane = std::find_if(bars.begin(), bars.end(), [&](const Value& bar) {
            const auto r = AutomationClient::frameOf(bar);
            return b.x >= r.x - 0.5 && b.x < r.x + r.w;
        });
        if (pane == bars.end()) {
            wrong += "a banner in no pane; ";
            continue;
        }
        const auto p = AutomationClient::frameOf(*pane);
        const std::string size = std::to_string(int(b.w)) + "x" + std::to_string(int(b.h));
        const std::string fitting = p.w >= 728 ? "728x90" : "320x50";
        if (size != fitting || b.x + b.w > p.x + p.w + 0.5)
            wrong += size + " banner in a " + std::to_string(int(p.w)) + " pane; ";
        for (const Value& toolbar : toolbars) {
            const auto r = AutomationClient::frameOf(toolbar);
            if (r.x < b.x + b.w && b.x < r.x + r.w && b.y + b.h > r.y + 0.5)
                wrong += "a banner over a toolbar; ";
        }
    }
    return wrong;
}

// The user turned ads on in an earlier run, with the ad script on the network.
void adsTurnedOn(ScreensOnDesktopTest& t, const LocalAdNetwork& network) {
    fs::create_directories(t.home / "Library/Preferences");
    std::ofstream(t.home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"SYSTEM_SHOW_ADS", true},
                                   {"SYSTEM_AD_SCRIPT_URL", network.base() + "/sdk-core-v40.js"}})
               .toXmlPlist();
}

// With ads on, each pane's banner fits it at every window size, and the ad page opened from one
// has a bar of its own whose Done leads back to both toolbars.
TEST_F(ScreensOnDesktopTest, TabletBannersFitTheirPanesAndTheAdPageLeadsBack) {
    LocalAdNetwork network;
    adsTurnedOn(*this, network);
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1024, 768}, {1600, 1000}}) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(name);
        ASSERT_TRUE(resize(width, height));
        std::size_t banners = 0;
        std::string wrong;
        EXPECT_TRUE(until([&] {
            wrong = bannersOutsideTheirPanes(*this, banners);
            return banners >= 2 && wrong.empty();
        })) << banners << " banners: " << wrong;
        picture("ads-" + name);
    }
    // The ad of the devices' pane, clicked.
    std::optional<Value> banner;
    ASSERT_TRUE(until([&] {
        banner = automation->front([](const Value& n) {
            return isClass(n, "ADNBannerView") && AutomationClient::frameOf(n).x > 500;
        });
        return banner.has_value();
    }));
    ASSERT_TRUE(click(*AutomationClient::centre(*banner)));
    ASSERT_TRUE(automation->waitForLabel("Done")) << "the ad page has its own bar";
    settledPicture("ad-page");
    for (const std::string item : {"Back", "Reload", "Done"}) {
        const auto at = automation->centreOf(item);
        ASSERT_TRUE(at) << item;
        EXPECT_EQ(frontLabelAt(*at), item) << item << " is reachable";
    }
    ASSERT_TRUE(clickOn("Done"));
    ASSERT_TRUE(automation->waitFor("Done", false));
    for (const std::string item : {"Paste", "Transfer History"}) {
        const auto at = automation->centreOf(item);
        ASSERT_TRUE(at) << item;
        EXPECT_TRUE(until([&] { return frontLabelAt(*at) == item; })) << item << " is reachable again";
    }
    picture("after-ad-page");
}

// Every start shows a banner in both panes, the later ones with the ad script kept from the first:
// those run it at once, while the window's libraries are still being loaded on other threads. Each
// pane asks for its ad once, the window having its size: no banner first asked for another slot.
TEST_F(ScreensOnDesktopTest, EachStartWithTheAdScriptKeptShowsBothBanners) {
    LocalAdNetwork network;
    adsTurnedOn(*this, network);
    const auto adRequests = [&] {
        std::size_t ads = 0;
        for (const auto& request : network.server.requests())
            ads += request.path == "/ad";
        return ads;
    };
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        const std::size_t earlier = adRequests();
        ASSERT_NO_FATAL_FAILURE(start("tablet"));
        std::size_t banners = 0;
        // A banner that failed is gone for this run: no need to wait out the deadline for it.
        until([&] {
            banners = shown([](const Value& n) { return isClass(n, "ADNBannerView"); }).size();
            return banners >= 2 || app->err().find("warning: <AdNet>") != std::string::npos;
        });
        EXPECT_EQ(banners, 2u) << app->err();
        EXPECT_EQ(adRequests() - earlier, 2u) << "one ad request per pane";
        quit();
    }
    std::size_t scripts = 0;
    for (const auto& request : network.server.requests())
        scripts += request.path == "/sdk-core-v40.js";
    EXPECT_EQ(scripts, 1u) << "the later starts use the script kept";
}

// ---- Help --------------------------------------------------------------------------------------

// The manual is reached from the settings, and its pages from its index.
TEST_F(ScreensOnDesktopTest, TheManualIsReachedFromTheSettings) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(clickOn("Info"));
    ASSERT_TRUE(clickOn("Manual"));
    ASSERT_TRUE(clickOn("Browsing and organising files")) << "the manual's index lists its pages";
    EXPECT_TRUE(until([&] { return !shown([](const Value& n) { return isClass(n, "UIWebView"); }).empty(); }))
        << "the page opens";
    picture("manual-page");
}

} // namespace
