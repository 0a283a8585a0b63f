// The screens in a desktop window rather than a phone in a frame, driven by real X input: no phone
// status bar, a file column that follows the window, the wheel, the section index, the settings a
// window has, and a minimised window that keeps sharing.
#include "DesktopTestSupport.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/Value.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;
constexpr auto output = vx::tests::commandOutput;

struct DesktopLayoutTest : vx::tests::DesktopTest {
    DesktopLayoutTest() : DesktopTest("layout") {}

    // "file-00.txt" … in the documents folder, numbered with `digits` digits so that names sort by number.
    void numberedFiles(int count, int digits) {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "file-%0*d.txt", digits, i);
            std::ofstream(docs / name) << "x";
        }
    }
    void clickOn(const std::string& label) { ASSERT_TRUE(DesktopTest::clickOn(label)) << label; }
    std::optional<AutomationClient::Rect> frameOfText(const std::string& text) {
        for (const auto& node : shown())
            if (AutomationClient::field(node, "text") == text || AutomationClient::field(node, "label") == text)
                return AutomationClient::frameOf(node);
        return std::nullopt;
    }
};

// The width of the split's file column: its navigation bar, at the window's left edge.
double fileColumnWidth(const std::vector<Value>& nodes) {
    for (const auto& node : nodes)
        if (AutomationClient::field(node, "class") == "UINavigationBar" && AutomationClient::frameOf(node).x == 0)
            return AutomationClient::frameOf(node).w;
    return 0;
}

TEST_F(DesktopLayoutTest, NoPhoneStatusBarAndTheFileColumnFollowsTheWindow) {
    std::ofstream(docs / "A quarterly report on the harbour's winter moorings and repairs.txt") << "x";
    start();
    ASSERT_TRUE(automation->waitForLabel("Devices")) << "the transfer screen's title";
    auto nodes = shown();
    for (const auto& node : nodes)
        EXPECT_NE(AutomationClient::field(node, "class"), "UIStatusBar") << "the window has its own title bar";
    double top = 1e9;
    for (const auto& node : nodes)
        if (AutomationClient::field(node, "class") == "UINavigationBar")
            top = std::min(top, AutomationClient::frameOf(node).y);
    EXPECT_EQ(top, 0) << "the screens get the status bar's height";
    EXPECT_EQ(fileColumnWidth(nodes), 341) << "a third of 1024";

    ASSERT_TRUE(output("xdotool windowsize " + std::to_string(window) + " 1600 1000"));
    EXPECT_TRUE(vx::tests::lookUntil([&] { return fileColumnWidth(shown()) == 480; }, kDeadline))
        << "a third of 1600, at most 480";
    picture("split-1600");
    ASSERT_TRUE(output("xdotool windowsize " + std::to_string(window) + " 900 700"));
    EXPECT_TRUE(vx::tests::lookUntil([&] { return fileColumnWidth(shown()) == 320; }, kDeadline))
        << "at least 320";
    quit();
}

TEST_F(DesktopLayoutTest, AWheelNotchMovesAListThreeRows) {
    numberedFiles(40, 2);
    start({"--device", "phone"});
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("file-00.txt"));
    const auto first = frameOfText("file-00.txt");
    ASSERT_TRUE(first);
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 160 " +
                       std::to_string(static_cast<int>(first->y + first->h / 2)) + " click 5"));
    EXPECT_TRUE(vx::tests::lookUntil(
        [&] {
            const auto third = frameOfText("file-03.txt");
            return third && third->y == first->y;
        },
        kDeadline))
        << "file-03 took file-00's place";
    quit();
}

// The list's scroll bar is dragged with the pointer as a desktop's is: a drag of its thumb a third
// of the way down takes the list a third of the way through its rows.
TEST_F(DesktopLayoutTest, TheScrollBarsThumbIsDraggedThroughTheList) {
    numberedFiles(300, 3);
    start({"--device", "phone"});
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("file-000.txt"));
    const auto table = automation->front([](const Value& n) {
        return AutomationClient::field(n, "class") == "UITableView" && AutomationClient::frameOf(n).x < 1;
    });
    ASSERT_TRUE(table);
    const auto t = AutomationClient::frameOf(*table);
    // The first row in sight, by its number.
    const auto firstShown = [&] {
        int first = -1;
        for (const auto& node : shown()) {
            const std::string label = AutomationClient::field(node, "label");
            const auto r = AutomationClient::frameOf(node);
            if (AutomationClient::field(node, "role") == "row" && label.starts_with("file-") && r.y >= t.y &&
                (first < 0 || std::stoi(label.substr(5, 3)) < first))
                first = std::stoi(label.substr(5, 3));
        }
        return first;
    };
    const int before = firstShown();
    ASSERT_LT(before, 3);
    // The thumb stands at the top of the bar, beside the index strip ("F"): pressed and dragged down
    // a third of the list's height.
    const int x = static_cast<int>(t.x + t.w - 16 - 4), y = static_cast<int>(t.y + 12);
    ASSERT_TRUE(drag({x, y}, {x, y + t.h / 3}));
    int after = -1;
    EXPECT_TRUE(vx::tests::lookUntil(
        [&] {
            after = firstShown();
            return after > 60;
        },
        kDeadline))
        << "a drag of a third of the bar reaches far into 300 rows, not a few rows: row " << after;
    picture("thumb-dragged");
    quit();
}

// Not only lists: any scroll view's bar is dragged by its thumb. A row's sheet too tall for a small
// window scrolls its buttons, and a drag of its thumb to the bottom brings the last ones into sight
// and chooses none: the sheet is still there for a click on one of them.
TEST_F(DesktopLayoutTest, TheThumbOfASheetTooTallForTheWindowIsDragged) {
    std::ofstream(docs / "notes.txt") << "x";
    start({"--device", "phone"});
    ASSERT_TRUE(output("xdotool windowsize " + std::to_string(window) + " 320 300"));
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    const auto isList = [](const Value& n) { return AutomationClient::field(n, "class") == "UITableView"; };
    ASSERT_TRUE(vx::tests::lookUntil(
        [&] {
            const auto table = automation->front(isList);
            return table && AutomationClient::frameOf(*table).y + AutomationClient::frameOf(*table).h <= 300;
        },
        kDeadline))
        << "the screens follow the smaller window";
    const auto row = frameOfText("notes.txt");
    ASSERT_TRUE(row);
    ASSERT_TRUE(click({static_cast<int>(row->x + row->w / 2), static_cast<int>(row->y + row->h / 2)}, 3));
    ASSERT_TRUE(automation->waitForLabel("Rename")) << "the row's sheet";
    const auto rows = automation->front(
        [](const Value& n) { return AutomationClient::field(n, "class") == "UIScrollView"; });
    ASSERT_TRUE(rows) << "the sheet's buttons scroll";
    const auto r = AutomationClient::frameOf(*rows);
    // The sheet's last button, below the rows' bottom edge.
    std::string last;
    double lowest = 0;
    if (const Value* children = rows->find("children"); children && children->isArray())
        for (const Value& child : children->asArray())
            if (const auto label = AutomationClient::field(child, "label");
                !label.empty() && AutomationClient::frameOf(child).y > lowest) {
                lowest = AutomationClient::frameOf(child).y;
                last = label;
            }
    ASSERT_FALSE(last.empty());
    const auto inSight = [&](const std::string& label) {
        const auto f = frameOfText(label);
        return f && f->y >= r.y && f->y + f->h <= r.y + r.h + 1;
    };
    ASSERT_FALSE(inSight(last)) << last << " starts out of sight";
    ASSERT_FALSE(inSight("Rename"));
    // The thumb stands at the rows' right edge, at their top: pressed and dragged to the bottom.
    const int x = static_cast<int>(r.x + r.w - 4), y = static_cast<int>(r.y + 12);
    ASSERT_TRUE(drag({x, y}, {x, y + r.h}));
    ASSERT_TRUE(vx::tests::lookUntil([&] { return inSight(last); }, kDeadline))
        << last << " was brought into sight";
    picture("sheet-thumb-dragged");
    ASSERT_TRUE(inSight("Rename"));
    // Clicked after the drag's release: it reaches the sheet's button only if the release chose nothing.
    clickOn("Rename");
    EXPECT_TRUE(automation->waitForLabel("Done")) << "the name is edited";
    quit();
}

TEST_F(DesktopLayoutTest, TheSectionIndexCollatesAsTheLanguageDoes) {
    for (const char* name : {"\xC3\x85ngstr\xC3\xB6m.txt", "Apple.txt", "Zebra.txt", "\xC3\x89t\xC3\xA9.txt"})
        std::ofstream(docs / name) << "x";
    start({"--device", "phone"});
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("\xC3\x85ngstr\xC3\xB6m.txt"));
    // Section headers are drawn by the list: a row follows another of its section 44 points lower,
    // and one of the next section further down, below the header.
    const auto apple = frameOfText("Apple.txt");
    const auto angstrom = frameOfText("\xC3\x85ngstr\xC3\xB6m.txt");
    const auto ete = frameOfText("\xC3\x89t\xC3\xA9.txt");
    const auto zebra = frameOfText("Zebra.txt");
    ASSERT_TRUE(apple && angstrom && ete && zebra);
    EXPECT_EQ(angstrom->y - apple->y, apple->h) << "Ångström right after Apple, under A, not under #";
    EXPECT_GT(ete->y - angstrom->y, angstrom->h) << "Été begins the next section, E";
    EXPECT_GT(zebra->y - ete->y, ete->h) << "Zebra begins Z, the last section";
    picture("index");
    quit();
}

// In Type order the index names kinds ("Folders", "Documents", ...): its strip is as wide as they
// are, drawn whole beside rows that leave it the room.
TEST_F(DesktopLayoutTest, TheTypeOrdersIndexShowsItsTitlesWhole) {
    fs::create_directories(docs / "sub");
    // No picture: its thumbnail's image library is not what this looks at.
    for (const char* name : {"a.txt", "b.pdf", "c.mp3"})
        std::ofstream(docs / name) << "x";
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"SYSTEM_FILE_TYPE_ORDER_KEY", "2"}}).toXmlPlist();
    start({"--device", "phone"});
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("b.pdf"));
    const auto table = automation->front([](const Value& n) {
        return AutomationClient::field(n, "class") == "UITableView" && AutomationClient::frameOf(n).x < 1;
    });
    const auto row = automation->front([](const Value& n) {
        return AutomationClient::field(n, "role") == "row" && AutomationClient::field(n, "label") == "b.pdf";
    });
    ASSERT_TRUE(table && row);
    const auto t = AutomationClient::frameOf(*table), r = AutomationClient::frameOf(*row);
    // Rows always leave a letter's 16 points to the strip; what it needs beyond that they give up.
    const double strip = t.x + t.w - (r.x + r.w) + 16;
    EXPECT_GT(strip, 40) << "as wide as \"Documents\"";
    picture("type-index");
    // The index's blue, inside the strip: as wide as its widest title.
    const auto drawn = output("convert " + (scratch / "type-index.png").string() + " -alpha off -crop " +
                              std::to_string(int(strip)) + "x" + std::to_string(int(t.h)) + "+" +
                              std::to_string(int(t.x + t.w - strip)) + "+" + std::to_string(int(t.y)) +
                              " +repage -fuzz 15% -fill black +opaque '#007aff' -fill white -opaque '#007aff'" +
                              " -trim -format %w info:");
    ASSERT_TRUE(drawn && !drawn->empty());
    EXPECT_GT(std::stoi(*drawn), 40) << "\"Documents\" is drawn whole, not cut to a letter's width";
    quit();
}

TEST_F(DesktopLayoutTest, TheSettingsOfAWindowAndTheQuestionBeforeForgetting) {
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"System_remembered_peers", Value::Array{Value("peer one")}}}).toXmlPlist();
    start({"--device", "phone"});
    ASSERT_TRUE(automation->waitForLabel("Devices"));
    ASSERT_TRUE(automation->waitForLabel("Choose Connect to find another device running Vantorilex on this network"))
        << "the empty transfer list says what to do";
    const auto info = automation->centreWhere("class", "UIButton");
    ASSERT_TRUE(info);
    ASSERT_TRUE(click(*info));
    ASSERT_TRUE(automation->waitForLabel("Forget Devices"));
    EXPECT_FALSE(frameOfText("Lock Orientation")) << "a window is not turned";
    picture("settings");
    clickOn("Forget Devices");
    ASSERT_TRUE(automation->waitForLabel("Forget"));
    picture("forget");
    // Return presses the button the question draws as its default, Cancel: nothing is forgotten.
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " 5 5"));
    ASSERT_TRUE(output("xdotool key Return"));
    ASSERT_TRUE(automation->waitFor("Forget", false)) << "Return answered the question";
    // Forgetting says so as it closes the question.
    EXPECT_EQ(shownTexts().find("forgotten"), std::string::npos) << "Return forgot the devices";
    clickOn("Forget Devices");
    ASSERT_TRUE(automation->waitForLabel("Forget"));
    clickOn("Forget");
    EXPECT_TRUE(automation->waitForLabel("1 device forgotten. It will show its code when it next connects."));
    quit();
    std::ifstream in(home / "Library/Preferences/com.qorvel.vantorilex.plist");
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.find("peer one"), std::string::npos);
}

TEST_F(DesktopLayoutTest, AnEmptyFolderSaysWhatToDoAndTheAddressCopies) {
    start({"--device", "phone"});
    clickOn("Files");
    EXPECT_TRUE(automation->waitForLabel("Drop files here, paste them, or share this folder from a browser"));
    picture("empty");
    ASSERT_TRUE(automation->ok(R"({"id":1,"op":"key","key":"Escape"})"));
    ASSERT_TRUE(automation->waitForLabel("Devices"));

    // The Sharing screen: Ctrl+C copies the address, and so does the right button's menu.
    const auto wifi = automation->centreWhere("label", "Wi-Fi Share");
    ASSERT_TRUE(wifi) << "the Sharing button";
    ASSERT_TRUE(click(*wifi));
    ASSERT_TRUE(automation->waitForLabel("Sharing"));
    std::string address;
    ASSERT_TRUE(vx::tests::lookUntil(
        [&] {
            for (const auto& node : shown())
                if (AutomationClient::field(node, "text").starts_with("http://"))
                    address = AutomationClient::field(node, "text");
            return !address.empty();
        },
        kDeadline));
    ASSERT_TRUE(output("xdotool key --window " + std::to_string(window) + " ctrl+c"));
    EXPECT_TRUE(vx::tests::lookUntil(
        [&] { return output("xclip -o -selection clipboard").value_or("") == address; }, kDeadline))
        << "Ctrl+C copies " << address;
    ASSERT_TRUE(output("printf other | xclip -selection clipboard >/dev/null"));
    const auto row = frameOfText(address);
    ASSERT_TRUE(row);
    ASSERT_TRUE(click({static_cast<int>(row->x + row->w / 2), static_cast<int>(row->y + row->h / 2)}, 3));
    clickOn("Copy");
    EXPECT_TRUE(vx::tests::lookUntil(
        [&] { return output("xclip -o -selection clipboard").value_or("") == address; }, kDeadline))
        << "the menu's Copy copies " << address;
    quit();
}

// A desktop program is never suspended: hidden, it goes on serving a browser's download, and the
// passcode lock covers the window when it comes back.
TEST_F(DesktopLayoutTest, AHiddenWindowKeepsSharingAndIsLockedOnReturn) {
    {
        std::ofstream big(docs / "big.bin", std::ios::binary);
        const std::string block(1 << 20, 'v');
        for (int i = 0; i < 12; ++i)
            big << block;
    }
    fs::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"SYSTEM_LOCAL_LOGIN_PASSWORD", "clef 7"}}).toXmlPlist();
    start({"--device", "phone"});
    ASSERT_TRUE(automation->waitForLabel("Login"));
    const std::string base = "http://127.0.0.1:" + std::to_string(sharePort) + "/";
    const auto listing = output("curl -s '" + base + "?type=list'");
    ASSERT_TRUE(listing) << "the share answers";
    std::smatch guid;
    ASSERT_TRUE(std::regex_search(*listing, guid, std::regex(R"re('guid':'([^']+)')re"))) << *listing;
    const fs::path got = scratch / "got.bin";
    // A slow browser: the download lasts seconds, long enough to hide the window during it.
    FILE* download = ::popen(("curl -s -f --limit-rate 2M -o '" + got.string() + "' '" + base +
                              "big.bin?type=file&guid=" + guid[1].str() + "'; echo status=$?")
                                 .c_str(),
                             "r");
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(vx::tests::lookUntil([&] { return fs::exists(got) && fs::file_size(got) > 0; }, kDeadline));
    ASSERT_TRUE(output("xdotool windowunmap " + std::to_string(window)));
    ASSERT_TRUE(waitForLog("entering the background")) << app->err();
    EXPECT_TRUE(output("curl -s -f '" + base + "?type=list'")) << "a new request is answered while hidden";
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, download), nullptr);
    ::pclose(download);
    EXPECT_EQ(std::string(line), "status=0\n") << "the download went on to its end";
    EXPECT_EQ(fs::file_size(got), 12u << 20);

    ASSERT_TRUE(output("xdotool windowmap " + std::to_string(window)));
    ASSERT_TRUE(waitForLog("returning to the foreground")) << app->err();
    EXPECT_TRUE(automation->waitForLabel("Login")) << "the lock covers the window";
    quit();
}

} // namespace
