// The keyboard in the desktop window, through the X server's own keys and pointer: the browser's
// list walked, opened and left by keys, rows chosen by Space and modified clicks, and the browser's
// shortcuts acting on what is chosen, with a visible focus row.
#include "DesktopTestSupport.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/Value.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;
using Names = std::vector<std::string>;
constexpr auto output = vx::tests::commandOutput;

struct KeyboardOnDesktopTest : vx::tests::DesktopTest {
    KeyboardOnDesktopTest() : DesktopTest("keys") {}

    void SetUp() override {
        DesktopTest::SetUp();
        fs::create_directories(docs / "banana");
        for (const std::string name : {"apple.txt", "berry.txt", "cherry.txt"})
            std::ofstream(docs / name) << name;
        std::ofstream(docs / "banana" / "inner.txt") << "inner";
    }
    void TearDown() override {
        automation.reset();
        if (app) {
            app->signal(SIGTERM);
            app->wait();
        }
        DesktopTest::TearDown();
    }

    // The layout of the case that runs: "tablet" or "phone".
    std::string layout;

    void start(const std::string& device) {
        DesktopTest::start({"--device", device});
        if (device == "phone") {
            ASSERT_TRUE(clickOn("Files"));
        }
        ASSERT_TRUE(automation->waitForLabel("apple.txt"));
        // Keys go where the pointer is: over the window, away from anything that takes a click.
        ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 200 5"));
    }

    // Real keys of the keyboard map (xdotool's names), one after another.
    bool keys(const std::string& names) { return output("xdotool key --delay 30 " + names).has_value(); }
    bool typed(const std::string& text) {
        return output("xdotool type --delay 60 '" + text + "'").has_value();
    }
    // A click on a row, with keys held ("ctrl", "shift") or none.
    bool clickRow(const std::string& name, const std::string& held = {}) {
        if (!automation->waitForLabel(name))
            return false;
        const auto at = automation->centreOf(name);
        if (!at)
            return false;
        const std::string move = "xdotool mousemove --window " + std::to_string(window) + " " +
                                 std::to_string(at->first) + " " + std::to_string(at->second);
        if (held.empty())
            return output(move + " click 1").has_value();
        return output(move + " keydown " + held + " click 1 keyup " + held).has_value();
    }

    bool focusedIs(const std::string& name) {
        return until([&] { return rows().focused == name; });
    }
    bool chosenAre(const Names& names) {
        return until([&] { return rows().chosen == names; });
    }
    // Whether a shown text field has the keyboard, with the text it holds.
    std::optional<std::string> focusedField() {
        const Value shot = automation->snapshot();
        if (const Value* root = shot.find("root"))
            for (const Value* node : AutomationClient::shownNodes(*root))
                if (AutomationClient::field(*node, "class") == "UITextField" && AutomationClient::flag(*node, "focused"))
                    return AutomationClient::field(*node, "text");
        return std::nullopt;
    }
    // The choices of the sheet in front, top to bottom.
    Names sheetChoices() {
        std::vector<std::pair<double, std::string>> found;
        for (const Value& sheet :
             shown([](const Value& n) { return AutomationClient::field(n, "class") == "UIActionSheet"; }))
            for (const Value* node : AutomationClient::shownNodes(sheet))
                if (AutomationClient::field(*node, "class") == "UIButton")
                    found.emplace_back(AutomationClient::frameOf(*node).y,
                                       AutomationClient::field(*node, "label"));
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Names names;
        for (auto& [y, name] : found)
            names.push_back(name);
        return names;
    }
    // How many pixels of a picture, inside a rectangle, have about the colour ("#rrggbb").
    static long pixelsOf(const fs::path& png, const AutomationClient::Rect& r, const std::string& colour) {
        const auto text =
            output("convert " + png.string() + " -alpha off -crop " + std::to_string(int(r.w)) + "x" +
                   std::to_string(int(r.h)) + "+" + std::to_string(int(r.x)) + "+" +
                   std::to_string(int(r.y)) + " +repage -fuzz 12% -fill black +opaque '" + colour +
                   "' -fill white -opaque '" + colour + "' -format '%[fx:round(mean*w*h)]' info:");
        return text && !text->empty() ? std::stol(*text) : -1;
    }
    // Pixels of the list that the window shows otherwise than the painter draws the same state now:
    // what an earlier state left behind.
    long staleInList() {
        const auto list = automation->front([](const Value& n) {
            return AutomationClient::field(n, "class") == "UITableView" && AutomationClient::frameOf(n).x < 1;
        });
        if (!list)
            return -1;
        const auto r = AutomationClient::frameOf(*list);
        const fs::path painted = scratch / "painted.png", shown = scratch / "shown.png";
        if (!automation->ok(R"({"id":1,"op":"screenshot","path":")" + painted.string() + R"("})") ||
            !output("import -window " + std::to_string(window) + " " + shown.string()))
            return -1;
        const std::string crop = " -alpha off -crop " + std::to_string(int(r.w)) + "x" +
                                 std::to_string(int(r.h)) + "+" + std::to_string(int(r.x)) + "+" +
                                 std::to_string(int(r.y)) + " +repage ";
        const auto differing =
            output("convert " + painted.string() + crop + (scratch / "a.png").string() + " && convert " +
                   shown.string() + crop + (scratch / "b.png").string() + " && compare -metric AE -fuzz 1% " +
                   (scratch / "a.png").string() + " " + (scratch / "b.png").string() + " null: 2>&1; true");
        return differing && !differing->empty() ? std::lround(std::stod(*differing)) : -1;
    }
    // What has the keyboard: the label (else the class) and the frame of the focused view.
    struct Focus {
        std::string name;
        AutomationClient::Rect frame{};
    };
    // Whether what lies at the middle of the file column is the browser's list (no screen over it).
    bool frontClassIsList() {
        const auto names = rows().names;
        if (names.empty())
            return false;
        const auto at = automation->centreOf(names.front());
        if (!at)
            return false;
        std::string front;
        const Value shot = automation->snapshot();
        if (const Value* root = shot.find("root"))
            for (const Value* node : AutomationClient::shownNodes(*root)) {
                const auto r = AutomationClient::frameOf(*node);
                if (at->first >= r.x && at->first < r.x + r.w && at->second >= r.y && at->second < r.y + r.h)
                    front = AutomationClient::field(*node, "class");
            }
        return front == "UITableViewCell" || front == "UILabel" || front == "UIImageView" || front == "UIButton";
    }
    std::optional<Focus> focus() {
        const Value shot = automation->snapshot();
        if (const Value* root = shot.find("root"))
            for (const Value* node : AutomationClient::shownNodes(*root))
                if (AutomationClient::flag(*node, "focused") && AutomationClient::field(*node, "role") != "row") {
                    std::string name = AutomationClient::field(*node, "label");
                    if (name.empty())
                        name = AutomationClient::field(*node, "class");
                    return Focus{name, AutomationClient::frameOf(*node)};
                }
        return std::nullopt;
    }
    // Tab pressed once: the focus it moved to (waiting until it moved from `from`).
    std::optional<Focus> tabFrom(const std::optional<Focus>& from, const std::string& key = "Tab") {
        if (!keys(key))
            return std::nullopt;
        std::optional<Focus> now;
        until([&] {
            now = focus();
            return now && (!from || now->name != from->name || now->frame.x != from->frame.x ||
                           now->frame.y != from->frame.y);
        });
        return now;
    }
};

// Up/Down/Home/End and typed names move a ringed row; Return opens it as a click would; Backspace
// and Alt+Up come back out of a folder. On the tablet's split and on the phone's single column.
TEST_F(KeyboardOnDesktopTest, KeysWalkTheListOpenAFolderAndComeBack) {
    for (const std::string device : {"tablet", "phone"}) {
        SCOPED_TRACE(device);
        ASSERT_NO_FATAL_FAILURE(start(device));
        ASSERT_EQ(rows().names, (Names{"apple.txt", "banana", "berry.txt", "cherry.txt"}));
        ASSERT_TRUE(keys("Down"));
        EXPECT_TRUE(focusedIs("apple.txt")) << "the first key lands on the first row";
        ASSERT_TRUE(keys("Down Down"));
        EXPECT_TRUE(focusedIs("berry.txt"));
        ASSERT_TRUE(keys("End"));
        EXPECT_TRUE(focusedIs("cherry.txt"));
        ASSERT_TRUE(keys("Home"));
        EXPECT_TRUE(focusedIs("apple.txt"));
        ASSERT_TRUE(typed("ch"));
        EXPECT_TRUE(focusedIs("cherry.txt")) << "typing jumps to the name";
        picture(device + "-focus-row");
        // A key between ends the name typed before, without waiting for the pause to.
        ASSERT_TRUE(keys("Home"));
        ASSERT_TRUE(typed("ban"));
        ASSERT_TRUE(focusedIs("banana"));
        ASSERT_TRUE(keys("Return"));
        ASSERT_TRUE(automation->waitForLabel("inner.txt")) << "Return opens the folder";
        ASSERT_TRUE(keys("BackSpace"));
        ASSERT_TRUE(automation->waitFor("inner.txt", false)) << "Backspace goes to the parent";
        ASSERT_TRUE(until([&] { return rows().names.size() == 4; }));
        ASSERT_TRUE(typed("ban"));
        ASSERT_TRUE(focusedIs("banana"));
        ASSERT_TRUE(keys("KP_Enter"));
        ASSERT_TRUE(automation->waitForLabel("inner.txt")) << "Enter opens as Return does";
        ASSERT_TRUE(keys("alt+Up"));
        ASSERT_TRUE(automation->waitFor("inner.txt", false)) << "Alt+Up goes to the parent";
        TearDown();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

// How many pixels of a region of a picture have the focus ring's colour. Tight: the buttons' blue
// is near it.
long ringPixels(const fs::path& png, const AutomationClient::Rect& r) {
    const auto text = output("convert " + png.string() + " -alpha off -crop " + std::to_string(int(r.w)) + "x" +
                             std::to_string(int(r.h)) + "+" + std::to_string(int(r.x)) + "+" + std::to_string(int(r.y)) +
                             " +repage -fuzz 5% -fill black +opaque '#3584e4' -fill white -opaque '#3584e4'" +
                             " -format '%[fx:round(mean*w*h)]' info:");
    return text && !text->empty() ? std::stol(*text) : -1;
}

// What has the keyboard is ringed: no row before a key, the focused row as PageDown and PageUp move
// it a page at a time (kept in sight), then the control Tab reaches.
TEST_F(KeyboardOnDesktopTest, ARingShowsWhatHasTheKeyboardAndPageKeysMoveItAPageAtATime) {
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file-%02d.txt", i);
        std::ofstream(docs / name) << "x";
    }
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    const auto frameOfRow = [&](const std::string& name) {
        return automation->front([&](const Value& n) {
            return AutomationClient::field(n, "role") == "row" && AutomationClient::field(n, "label") == name;
        });
    };
    const auto apple = frameOfRow("apple.txt");
    ASSERT_TRUE(apple);
    const auto row = AutomationClient::frameOf(*apple);
    EXPECT_EQ(ringPixels(picture("before-a-key"), row), 0) << "nothing has the keyboard yet";
    // A ring's two long edges at least, two pixels each.
    const auto ringed = [&](const AutomationClient::Rect& r, const std::string& name) {
        return until([&] { return ringPixels(picture(name), r) > 2 * r.w; });
    };
    ASSERT_TRUE(keys("Down"));
    ASSERT_TRUE(focusedIs("apple.txt"));
    EXPECT_TRUE(ringed(row, "ring-first-row")) << "the focused row is ringed";

    // A page down: some rows further, still in sight in the list, ringed; the first row no longer.
    const auto table = automation->front([](const Value& n) {
        return AutomationClient::field(n, "class") == "UITableView" && AutomationClient::frameOf(n).x < 1;
    });
    ASSERT_TRUE(table);
    const auto list = AutomationClient::frameOf(*table);
    ASSERT_TRUE(keys("Page_Down"));
    std::string paged;
    ASSERT_TRUE(until([&] {
        paged = rows().focused;
        return !paged.empty() && paged != "apple.txt";
    }));
    const Names names = rows().names;
    const auto at = std::find(names.begin(), names.end(), paged) - names.begin();
    EXPECT_GE(at, 5) << paged << ": a page is more than a few rows";
    const auto pagedRow = frameOfRow(paged);
    ASSERT_TRUE(pagedRow);
    const auto p = AutomationClient::frameOf(*pagedRow);
    EXPECT_TRUE(p.y >= list.y && p.y + p.h <= list.y + list.h + 0.5) << paged << " is in sight";
    EXPECT_TRUE(ringed(p, "ring-paged-row"));
    if (const auto first = frameOfRow("apple.txt")) {
        EXPECT_EQ(ringPixels(picture("ring-paged-row"), AutomationClient::frameOf(*first)), 0);
    }
    ASSERT_TRUE(keys("Page_Up"));
    EXPECT_TRUE(focusedIs("apple.txt")) << "a page up comes back to the top";

    // Tab leaves the list for the next control, which the ring follows.
    const auto control = tabFrom(focus());
    ASSERT_TRUE(control);
    const auto& c = control->frame;
    EXPECT_TRUE(ringed({c.x - 5, c.y - 5, c.w + 10, c.h + 10}, "ring-control")) << control->name << " is ringed";
}

// Ctrl+click and Space toggle rows, Shift+click extends, Ctrl+A chooses all; Delete asks as the
// button does; Ctrl+C / Ctrl+X / Ctrl+V copy, cut and paste what is chosen (the focused row outside
// edit mode); F2 renames and Ctrl+N makes a folder through their screens.
TEST_F(KeyboardOnDesktopTest, ChosenRowsAreCopiedCutPastedAndDeletedByKeys) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(clickRow("apple.txt", "ctrl"));
    EXPECT_TRUE(chosenAre({"apple.txt"})) << "Ctrl+click enters edit mode with the row chosen";
    ASSERT_TRUE(clickRow("berry.txt", "shift"));
    EXPECT_TRUE(chosenAre({"apple.txt", "banana", "berry.txt"})) << "Shift+click extends";
    ASSERT_TRUE(keys("space"));
    EXPECT_TRUE(chosenAre({"apple.txt", "banana"})) << "Space toggles the focused row";
    ASSERT_TRUE(keys("ctrl+a"));
    EXPECT_TRUE(chosenAre({"apple.txt", "banana", "berry.txt", "cherry.txt"}));
    picture("chosen-all");

    ASSERT_TRUE(keys("Delete"));
    ASSERT_TRUE(showsText("Delete these 4 items?")) << "Delete asks first";
    picture("delete-asks");
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(automation->waitFor("Delete these 4 items?", false));
    EXPECT_TRUE(fs::exists(docs / "apple.txt") && fs::exists(docs / "banana"));

    // Down to apple alone, copied into banana.
    for (const std::string name : {"banana", "berry.txt", "cherry.txt"})
        ASSERT_TRUE(clickRow(name, "ctrl"));
    ASSERT_TRUE(chosenAre({"apple.txt"}));
    ASSERT_TRUE(keys("ctrl+c"));
    ASSERT_TRUE(chosenAre({})) << "copying leaves edit mode";
    ASSERT_TRUE(typed("ban"));
    ASSERT_TRUE(focusedIs("banana"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(automation->waitForLabel("inner.txt"));
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(until([&] { return fs::exists(docs / "banana" / "apple.txt"); }));
    EXPECT_TRUE(fs::exists(docs / "apple.txt"));

    // Outside edit mode the keys act on the focused row: cherry is cut into banana.
    ASSERT_TRUE(keys("BackSpace"));
    ASSERT_TRUE(automation->waitFor("inner.txt", false));
    ASSERT_TRUE(typed("ch"));
    ASSERT_TRUE(focusedIs("cherry.txt"));
    ASSERT_TRUE(keys("ctrl+x"));
    ASSERT_TRUE(typed("ban"));
    ASSERT_TRUE(focusedIs("banana"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(automation->waitForLabel("inner.txt"));
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(until([&] { return fs::exists(docs / "banana" / "cherry.txt") && !fs::exists(docs / "cherry.txt"); }));

    // In banana: Delete on the focused row asks about that row alone; its red choice says Delete,
    // and Return takes it.
    ASSERT_TRUE(typed("inn"));
    ASSERT_TRUE(focusedIs("inner.txt"));
    ASSERT_TRUE(keys("Delete"));
    ASSERT_TRUE(showsText("Delete \u201cinner.txt\u201d?"));
    EXPECT_TRUE(until([&] {
        return sheetChoices() == Names{"Delete", "Cancel"};
    })) << ::testing::PrintToString(sheetChoices());
    picture("delete-one-asks");
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(until([&] { return !fs::exists(docs / "banana" / "inner.txt"); })) << "Return deleted it";
    EXPECT_TRUE(automation->waitFor("Delete \u201cinner.txt\u201d?", false));

    // F2 renames the focused row, Ctrl+N makes a folder: each through its own screen.
    ASSERT_TRUE(keys("Home"));
    ASSERT_TRUE(typed("ap"));
    ASSERT_TRUE(focusedIs("apple.txt"));
    ASSERT_TRUE(keys("F2"));
    ASSERT_TRUE(showsText("Rename"));
    // The name's field holds the focused row's name (its extension has a field of its own).
    ASSERT_TRUE(until([&] { return focusedField() == std::optional<std::string>("apple"); }))
        << "the rename screen holds the focused row's name";
    picture("rename-by-f2");
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(until([&] { return !focusedField().has_value(); })) << "Escape closed the rename screen";
    ASSERT_TRUE(keys("ctrl+n"));
    ASSERT_TRUE(showsText("New Folder"));
    picture("new-folder-by-ctrl-n");
}

// Keys that do what a button does, on the tablet and the phone: Ctrl+V pastes into an empty
// sub-folder as Paste does, Escape leaves edit mode as Done does and the settings as their Done does.
TEST_F(KeyboardOnDesktopTest, KeysDoWhatTheirButtonsDo) {
    fs::create_directories(docs / "empty");
    struct Case {
        std::string name;
        std::function<void()> prepare; // up to the moment the key is pressed
        std::string key;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"Ctrl+V in an empty sub-folder",
         [&] {
             ASSERT_TRUE(typed("ap"));
             ASSERT_TRUE(focusedIs("apple.txt"));
             ASSERT_TRUE(keys("ctrl+c"));
             ASSERT_TRUE(typed("em"));
             ASSERT_TRUE(focusedIs("empty"));
             ASSERT_TRUE(keys("Return"));
             ASSERT_TRUE(automation->waitForLabel(
                 "Drop files here, paste them, or share this folder from a browser"));
         },
         "ctrl+v", [&] { return fs::exists(docs / "empty" / "apple.txt"); }},
        {"Escape in edit mode",
         [&] {
             ASSERT_TRUE(clickRow("apple.txt", "ctrl"));
             ASSERT_TRUE(chosenAre({"apple.txt"}));
             ASSERT_TRUE(automation->waitFor("Edit", false)) << "the Edit button reads Done";
         },
         "Escape",
         [&] {
             return rows().chosen.empty() && automation->centreOf("Edit").has_value() &&
                    shownTexts().find("Selected") == std::string::npos;
         }},
        {"Escape in the settings",
         [&] {
             // The phone's browser covers the transfer screen, whose button opens the settings.
             if (layout == "phone") {
                 ASSERT_TRUE(keys("Escape"));
                 ASSERT_TRUE(automation->waitFor("apple.txt", false));
             }
             ASSERT_TRUE(clickOn("Info"));
             ASSERT_TRUE(automation->waitForLabel("Forget Devices"));
         },
         "Escape", [&] { return !automation->centreOf("Forget Devices").has_value(); }},
    };
    for (const std::string shown : {"tablet", "phone"}) {
        layout = shown;
        for (const auto& c : cases) {
            SCOPED_TRACE(layout + ": " + c.name);
            const std::string name = layout + "-" + std::to_string(&c - cases);
            ASSERT_NO_FATAL_FAILURE(start(layout));
            ASSERT_NO_FATAL_FAILURE(c.prepare());
            picture(name + "-before-" + c.key);
            ASSERT_TRUE(keys(c.key));
            EXPECT_TRUE(until(c.done)) << c.key << " did nothing; shown:\n" << shownTexts();
            picture(name + "-after-" + c.key);
            TearDown();
            ASSERT_NO_FATAL_FAILURE(SetUp());
            fs::create_directories(docs / "empty");
        }
    }
}

// Ctrl+F brings the search field into sight with the keyboard in it; Escape leaves the search and
// clears it, and the whole folder shows again.
TEST_F(KeyboardOnDesktopTest, CtrlFSearchesAndEscapeLeavesTheSearchCleared) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(keys("End"));
    ASSERT_TRUE(focusedIs("cherry.txt"));
    ASSERT_TRUE(keys("ctrl+f"));
    ASSERT_TRUE(until([&] { return focusedField() == std::optional<std::string>(""); }))
        << "the search field has the keyboard";
    ASSERT_TRUE(typed("ber"));
    // Results name their folder after the name.
    ASSERT_TRUE(until([&] {
        const auto names = rows().names;
        return names.size() == 1 && names.front().starts_with("berry.txt");
    }));
    picture("search-by-ctrl-f");
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(until([&] { return rows().names.size() == 4; })) << "the whole folder again";
    EXPECT_FALSE(focusedField().has_value()) << "the search field gave the keyboard up";
    ASSERT_TRUE(until([&] {
        return automation->centreWhere("text", "ber") == std::nullopt;
    })) << "and holds no text";
}

// Tab walks every control of the front screen once, top to bottom, each in sight; Shift+Tab walks
// back; a ring shows what has the keyboard, and Space works a control as a click does.
TEST_F(KeyboardOnDesktopTest, TabReachesEveryControlInSightInReadingOrder) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    int width = 0, height = 0;
    {
        const auto geometry = output("xdotool getwindowgeometry " + std::to_string(window));
        ASSERT_TRUE(geometry);
        const auto at = geometry->find("Geometry: ");
        ASSERT_NE(at, std::string::npos);
        std::sscanf(geometry->c_str() + at + 10, "%dx%d", &width, &height);
    }
    std::vector<Focus> order;
    std::optional<Focus> now;
    for (int i = 0; i < 60; ++i) {
        now = tabFrom(now);
        ASSERT_TRUE(now) << "Tab moved the focus";
        if (!order.empty() && now->name == order.front().name && now->frame.x == order.front().frame.x &&
            now->frame.y == order.front().frame.y)
            break;
        order.push_back(*now);
    }
    ASSERT_GE(order.size(), 8u) << "more than the search field";
    Names names;
    for (const auto& f : order) {
        names.push_back(f.name);
        EXPECT_TRUE(f.frame.x >= 0 && f.frame.y >= 0 && f.frame.x + f.frame.w <= width + 1 &&
                    f.frame.y + f.frame.h <= height + 1)
            << f.name << " lies in the window";
    }
    for (const std::string control :
         {"UITextField", "UITableView", "Create Folder", "Paste", "Transfer History", "Connect"})
        EXPECT_NE(std::find(names.begin(), names.end(), control), names.end()) << control << " is reached";
    // Reading order: within the file column, the search field comes before the list, the list before
    // its toolbar.
    auto index = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // Tab starts in the list: read from the search field on, the order goes round the window once.
    EXPECT_EQ(index("UITableView"), 0) << "Tab starts in the file list";
    std::rotate(names.begin(), names.begin() + std::min<long>(index("UITextField"), names.size()),
                names.end());
    EXPECT_LT(index("UITextField"), index("UITableView"));
    EXPECT_LT(index("UITableView"), index("Create Folder"));
    // Shift+Tab goes back the same way.
    const auto back = tabFrom(order.front(), "shift+Tab");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, order.back().name);

    // Space on the New Folder button opens the new-folder screen, as a click does.
    now = back;
    for (int i = 0; i < 60 && now && now->name != "Create Folder"; ++i)
        now = tabFrom(now);
    ASSERT_TRUE(now && now->name == "Create Folder");
    picture("tab-focus-ring");
    ASSERT_TRUE(keys("space"));
    ASSERT_TRUE(showsText("New Folder"));
}

// Escape closes what its Back, Done or Cancel closes: a viewer, History and the device chooser, on
// the tablet and on the phone.
TEST_F(KeyboardOnDesktopTest, EscapeClosesViewersHistoryAndTheDeviceChooser) {
    for (const std::string device : {"tablet", "phone"}) {
        SCOPED_TRACE(device);
        ASSERT_NO_FATAL_FAILURE(start(device));
        // The text viewer offers its Encoding picker.
        ASSERT_TRUE(typed("ap"));
        ASSERT_TRUE(focusedIs("apple.txt"));
        ASSERT_TRUE(keys("Return"));
        ASSERT_TRUE(automation->waitForLabel("Encoding")) << "the viewer opened";
        picture(device + "-viewer-open");
        ASSERT_TRUE(keys("Escape"));
        ASSERT_TRUE(automation->waitFor("Encoding", false)) << "Escape closed the viewer";

        // The phone's browser covers the transfer screen: Escape goes back to it, as Back does.
        if (device == "phone") {
            ASSERT_TRUE(keys("Escape"));
            ASSERT_TRUE(automation->waitFor("apple.txt", false));
        }
        ASSERT_TRUE(clickOn("Transfer History"));
        ASSERT_TRUE(until([&] {
            return AutomationClient::field(automation->snapshot(), "screen").find("History") != std::string::npos ||
                   automation->centreWhere("class", "UIPopoverView").has_value();
        })) << "History opened";
        picture(device + "-history-open");
        ASSERT_TRUE(keys("Escape"));
        ASSERT_TRUE(until([&] {
            return AutomationClient::field(automation->snapshot(), "screen").find("History") == std::string::npos &&
                   !automation->centreWhere("class", "UIPopoverView").has_value();
        })) << "Escape closed History";

        ASSERT_TRUE(clickOn("Connect"));
        ASSERT_TRUE(until([&] { return automation->centreWhere("class", "GKPeerPickerView").has_value(); }));
        picture(device + "-chooser-open");
        ASSERT_TRUE(keys("Escape"));
        ASSERT_TRUE(until([&] { return !automation->centreWhere("class", "GKPeerPickerView").has_value(); }))
            << "Escape cancelled the chooser";
        TearDown();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

// Return confirms a rename, a new folder and the passcode, as their Done and Login buttons do.
TEST_F(KeyboardOnDesktopTest, ReturnConfirmsRenameNewFolderAndThePasscode) {
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"SYSTEM_LOCAL_LOGIN_PASSWORD", "clef 7"}}).toXmlPlist();
    DesktopTest::start({"--device", "tablet"});
    ASSERT_TRUE(automation->waitForLabel("Login"));
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 200 5"));
    if (!focusedField()) {
        ASSERT_TRUE(keys("Tab"));
    }
    ASSERT_TRUE(until([&] { return focusedField().has_value(); })) << "the passcode field has the keyboard";
    ASSERT_TRUE(typed("clef 7"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(automation->waitForLabel("apple.txt")) << "Return unlocked";
    ASSERT_TRUE(automation->waitFor("Login", false));

    ASSERT_TRUE(typed("ber"));
    ASSERT_TRUE(focusedIs("berry.txt"));
    ASSERT_TRUE(keys("F2"));
    ASSERT_TRUE(until([&] { return focusedField().has_value(); })) << "the name is being edited";
    // The name's field holds it without its extension, which has a field of its own.
    ASSERT_TRUE(keys("ctrl+a"));
    ASSERT_TRUE(typed("bramble"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(until([&] { return fs::exists(docs / "bramble.txt") && !fs::exists(docs / "berry.txt"); }))
        << "Return renamed";
    // The rename screen has gone, and the list shows the new name, before the next shortcut.
    ASSERT_TRUE(until([&] {
        const auto names = rows().names;
        return !focusedField() && std::find(names.begin(), names.end(), "bramble.txt") != names.end() &&
               frontClassIsList();
    }));

    ASSERT_TRUE(keys("ctrl+n"));
    ASSERT_TRUE(showsText("New Folder"));
    ASSERT_TRUE(until([&] { return focusedField().has_value(); }));
    ASSERT_TRUE(typed("fresh"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(until([&] { return fs::is_directory(docs / "fresh"); })) << "Return made the folder";
    ASSERT_TRUE(automation->waitForLabel("fresh"));
    picture("after-return-confirms");
}

// A click gives its pane the keyboard: with a button of the transfer screen focused, a click on the
// file list's empty part, then one that opens a folder, leave the keys acting on the list shown there
// (End, typed names, F2, Ctrl+N), never on the other pane or on a list that has gone.
TEST_F(KeyboardOnDesktopTest, AClickGivesItsPaneTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    // Shift+Tab from nothing: the last control, in the transfer screen on the right.
    const auto right = tabFrom(std::nullopt, "shift+Tab");
    ASSERT_TRUE(right);
    ASSERT_GT(right->frame.x, 300) << right->name;
    const Value table = *automation->front([](const Value& n) {
        return AutomationClient::field(n, "class") == "UITableView" && AutomationClient::frameOf(n).x < 1;
    });
    const auto list = AutomationClient::frameOf(table);
    // Below the last row, inside the list.
    ASSERT_TRUE(click({list.x + list.w / 2, list.y + list.h - 60}));
    ASSERT_TRUE(until([&] {
        const auto now = focus();
        return now && now->name == "UITableView" && now->frame.x < 1;
    })) << "the click put the keyboard on the file list";
    ASSERT_TRUE(keys("End"));
    EXPECT_TRUE(focusedIs("cherry.txt")) << "End moved the file list's ring";
    ASSERT_TRUE(keys("ctrl+n"));
    ASSERT_TRUE(showsText("New Folder")) << "Ctrl+N is the browser's";
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(until([&] { return !focusedField().has_value() && frontClassIsList(); }));

    // A folder opened by a click shows a list of its own, which the keys now move.
    ASSERT_TRUE(clickRow("banana"));
    ASSERT_TRUE(automation->waitForLabel("inner.txt"));
    ASSERT_TRUE(typed("inn"));
    EXPECT_TRUE(focusedIs("inner.txt")) << "typing finds the name in the folder shown";
    ASSERT_TRUE(keys("F2"));
    ASSERT_TRUE(until([&] { return focusedField() == std::optional<std::string>("inner"); }))
        << "F2 renames the row the ring is on";
    picture("click-gives-the-keyboard");
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(until([&] { return !focusedField().has_value(); }));
}

// With the keyboard on a button of the file pane (Tab put it there), a click on the list's section
// header, or below its rows, gives the list the keyboard, as a click on a row does.
TEST_F(KeyboardOnDesktopTest, AClickOnAListsHeaderTakesTheKeyboardFromAButton) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    const Value table = *automation->front([](const Value& n) {
        return AutomationClient::field(n, "class") == "UITableView" && AutomationClient::frameOf(n).x < 1;
    });
    const auto list = AutomationClient::frameOf(table);
    const auto top = automation->frameWhere("label", rows().names.front());
    ASSERT_TRUE(top);
    const struct {
        const char* name;
        std::pair<double, double> at;
    } cases[] = {
        {"the first section's header", {list.x + list.w / 2, (*top)[1] - 8}},
        {"below the last row", {list.x + list.w / 2, list.y + list.h - 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tab from the list until it rests on a control of the same pane.
        std::optional<Focus> now = tabFrom(std::nullopt);
        for (int i = 0; i < 20 && now && (now->name == "UITableView" || now->frame.x >= list.w); ++i)
            now = tabFrom(now);
        ASSERT_TRUE(now && now->name != "UITableView" && now->frame.x < list.w)
            << (now ? now->name : std::string("nothing")) << " has the keyboard";
        ASSERT_TRUE(click(c.at));
        EXPECT_TRUE(until([&] {
            const auto focused = focus();
            return focused && focused->name == "UITableView" && focused->frame.x < 1;
        })) << "the click put the keyboard on the file list";
        picture(std::string("header-click-") + (c.at.second < list.y + list.h / 2 ? "header" : "below"));
        ASSERT_TRUE(keys("End"));
        EXPECT_TRUE(focusedIs("cherry.txt")) << "End moved the file list's ring";
        ASSERT_TRUE(keys("Escape"));
    }
}

// The first Tab lands on the file list, on the tablet and on the phone, and Tab never stops on what
// a person cannot see: on the phone the transfer screen lies beneath the browser.
TEST_F(KeyboardOnDesktopTest, TabStartsInTheFileListAndSkipsWhatIsCovered) {
    for (const std::string device : {"tablet", "phone"}) {
        SCOPED_TRACE(device);
        ASSERT_NO_FATAL_FAILURE(start(device));
        std::optional<Focus> now = tabFrom(std::nullopt);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->name, "UITableView");
        EXPECT_LT(now->frame.x, 1) << "the file list, not the other pane";
        if (device == "phone") {
            const auto first = now;
            for (int i = 0; i < 40; ++i) {
                now = tabFrom(now);
                ASSERT_TRUE(now);
                if (now->name == first->name && now->frame.x == first->frame.x &&
                    now->frame.y == first->frame.y)
                    break;
                for (const std::string beneath : {"Connect", "Wi-Fi Share", "Transfer History", "Files"})
                    EXPECT_NE(now->name, beneath) << "Tab stopped on the transfer screen beneath the browser";
            }
        }
        TearDown();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

// Typing moves the ring to the first name that starts with what was typed, and the highlighted row
// (the one last opened) is the row the ring is on.
TEST_F(KeyboardOnDesktopTest, TypingFindsTheFirstNameAndTheHighlightFollowsTheRing) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    ASSERT_TRUE(clickRow("berry.txt"));
    ASSERT_TRUE(automation->waitForLabel("Encoding")) << "the click opened the viewer";
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(automation->waitFor("Encoding", false));
    ASSERT_TRUE(until([&] { return frontClassIsList(); }));
    ASSERT_TRUE(focusedIs("berry.txt"));
    ASSERT_TRUE(keys("Down"));
    ASSERT_TRUE(focusedIs("cherry.txt"));
    EXPECT_TRUE(chosenAre({"cherry.txt"})) << "the highlight left berry.txt for the ringed row";
    picture("highlight-follows-the-ring");
    // On banana, "b" stays on banana, the first b-name; the Down after it shows where it went.
    ASSERT_TRUE(keys("Home Down"));
    ASSERT_TRUE(focusedIs("banana"));
    ASSERT_TRUE(typed("b"));
    ASSERT_TRUE(keys("Down"));
    EXPECT_TRUE(focusedIs("berry.txt")) << "\"b\" went to banana, the first name starting with it";
    EXPECT_TRUE(chosenAre({"berry.txt"}));
}

// A button that shows only a picture names itself in a tooltip beside a pointer resting on it (the
// words a screen reader says; which buttons have one, and the words, are the model's: InputTest).
TEST_F(KeyboardOnDesktopTest, APictureButtonNamesItselfBesideARestingPointer) {
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    const auto windows = [&] {
        const auto ids = output("xdotool search --onlyvisible --pid " + std::to_string(app->pid()));
        return ids ? std::count(ids->begin(), ids->end(), '\n') : 0L;
    };
    const auto origin = [&](const std::string& id) {
        std::pair<int, int> at{-1, -1};
        if (const auto g = output("xdotool getwindowgeometry " + id);
            g && g->find("Position: ") != std::string::npos)
            std::sscanf(g->c_str() + g->find("Position: ") + 10, "%d,%d", &at.first, &at.second);
        return at;
    };
    const long alone = windows();
    const auto button = automation->centreOf("Create Folder");
    ASSERT_TRUE(button);
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " " +
                       pixels(button->first, button->second)));
    ASSERT_TRUE(until([&] { return windows() > alone; })) << "a tooltip showed";
    const auto ids = output("xdotool search --onlyvisible --pid " + std::to_string(app->pid()));
    ASSERT_TRUE(ids);
    std::string tip;
    for (std::size_t at = 0, end; (end = ids->find('\n', at)) != std::string::npos; at = end + 1)
        if (const std::string id = ids->substr(at, end - at); id != std::to_string(window))
            tip = id;
    const auto shell = origin(std::to_string(window));
    const auto place = origin(tip);
    // Beside the button: within a few rows of it, near it across.
    EXPECT_LT(std::abs(place.second - shell.second - int(button->second)), 80)
        << "tooltip at " << place.second;
    EXPECT_LT(std::abs(place.first - shell.first - int(button->first)), 150) << "tooltip at " << place.first;
    const auto shot = scratch / "tooltip.png";
    EXPECT_TRUE(output("import -window root " + shot.string()));
    if (const char* keep = std::getenv("VX_SCREEN_PICTURES"))
        fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
}

// The passcode lock at the desktop's own keyboard: no keyboard is drawn over the window, a wrong
// passcode leaves the keys in the field so that the next try is typed at once, and the question
// before quitting draws neither of its choices as destructive.
TEST_F(KeyboardOnDesktopTest, AfterAWrongPasscodeTheNextIsTypedAtOnce) {
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"SYSTEM_LOCAL_LOGIN_PASSWORD", "clef 7"}}).toXmlPlist();
    DesktopTest::start({"--device", "tablet"});
    ASSERT_TRUE(automation->waitForLabel("Login"));
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 200 5"));
    ASSERT_TRUE(until([&] { return focusedField().has_value(); })) << "the passcode field has the keys";
    picture("lock-at-start");
    EXPECT_FALSE(automation->centreWhere("class", "UIPeripheralHostView"))
        << "a keyboard is drawn on the window";

    ASSERT_TRUE(typed("wrong"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(showsText("The password is not correct."));
    picture("lock-wrong-passcode");
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(automation->waitFor("The password is not correct.", false));
    EXPECT_TRUE(until([&] { return focusedField() == std::optional<std::string>(""); }))
        << "the emptied field has the keys again";
    // Tab goes on from the field, to Login.
    ASSERT_TRUE(keys("Tab"));
    EXPECT_TRUE(until([&] {
        const auto now = focus();
        return now && now->name == "Login";
    }));
    ASSERT_TRUE(keys("shift+Tab"));
    ASSERT_TRUE(until([&] { return focusedField().has_value(); }));

    // Quit asks first; Cancel is drawn as any choice is, in the tint, not in red.
    ASSERT_TRUE(clickOn("Quit"));
    ASSERT_TRUE(showsText("Quit the application?"));
    ASSERT_TRUE(automation->waitForLabel("Cancel"));
    const auto cancel = automation->frameWhere("label", "Cancel");
    ASSERT_TRUE(cancel);
    const fs::path question = picture("lock-quit-question");
    const AutomationClient::Rect box{(*cancel)[0], (*cancel)[1], (*cancel)[2], (*cancel)[3]};
    EXPECT_EQ(pixelsOf(question, box, "#ff3b30"), 0) << "Cancel is drawn in red";
    EXPECT_GT(pixelsOf(question, box, "#007aff"), 20) << "Cancel is drawn in the tint";
    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(automation->waitFor("Quit the application?", false));

    const auto field = automation->centreWhere("class", "UITextField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(click(*field));
    ASSERT_TRUE(until([&] { return focusedField().has_value(); }));
    ASSERT_TRUE(typed("clef 7"));
    ASSERT_TRUE(keys("Return"));
    EXPECT_TRUE(automation->waitForLabel("apple.txt")) << "the second try unlocked";
}

// A search draws the list anew each time: a query that matches nothing leaves no header of the
// folder behind, Escape brings every header back drawn, and results show their names whole with
// the folder they lie in below, accents and all.
TEST_F(KeyboardOnDesktopTest, ASearchDrawsItsListWholeAndSaysWhereResultsLie) {
    const fs::path deep = docs / "Projets \u00e9t\u00e9" / "R\u00e9unions";
    fs::create_directories(deep);
    std::ofstream(deep / "Rapport berry.txt") << "r";
    for (const std::string name : {"delta.txt", "kiwi.txt", "lemon.txt"})
        std::ofstream(docs / name) << name;
    ASSERT_NO_FATAL_FAILURE(start("tablet"));
    const auto listDrawnAsItIs = [&] { return until([&] { return staleInList() == 0; }); };
    ASSERT_TRUE(listDrawnAsItIs()) << "the folder as it is";

    ASSERT_TRUE(keys("ctrl+f"));
    ASSERT_TRUE(until([&] { return focusedField() == std::optional<std::string>(""); }));
    ASSERT_TRUE(typed("zzq"));
    ASSERT_TRUE(until([&] { return rows().names.empty() && shownTexts().find("(0)") != std::string::npos; }));
    picture("search-no-match");
    EXPECT_TRUE(listDrawnAsItIs()) << "no header of the folder stays drawn: " << staleInList() << " pixels";

    ASSERT_TRUE(keys("Escape"));
    ASSERT_TRUE(until([&] { return rows().names.size() == 8; }));
    picture("search-left");
    EXPECT_TRUE(listDrawnAsItIs()) << "every header is drawn again: " << staleInList() << " pixels";

    ASSERT_TRUE(keys("ctrl+f"));
    ASSERT_TRUE(until([&] { return focusedField() == std::optional<std::string>(""); }));
    ASSERT_TRUE(typed("ber"));
    ASSERT_TRUE(until([&] {
        return rows().names == Names{"berry.txt", "Rapport berry.txt"};
    })) << ::testing::PrintToString(rows().names);
    EXPECT_TRUE(showsText("Projets \u00e9t\u00e9/R\u00e9unions")) << "the result says where it lies";
    for (const auto& text : Names{"berry.txt /", "Rapport berry.txt /"})
        EXPECT_EQ(shownTexts().find(text), std::string::npos) << text;
    picture("search-results");
    EXPECT_TRUE(listDrawnAsItIs()) << staleInList() << " pixels";
}

} // namespace
