// No screen shows a string-table key in place of words: every text, accessible name and tooltip of
// the screens on show, of the viewers opened from the browser and of the sheets their action buttons
// open, and the pages they show, is checked against the keys the string table was asked for and
// had no entry for. The keys the code names are checked against the table too, for screens no walk
// reaches.
#include "AppDelegate.hpp"

#include "browser/FileManagerController.hpp"
#include "framework/archive/UZipFileArchive.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/BarButton.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/WebView.hpp"
#include "shell/SystemSettings.hpp"
#include "support/PdfFixtures.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::StringTable;

// A text as shown: where it was found and what it says.
struct Shown {
    std::string where;
    std::string text;
};

// What a page shows a person: the text between its tags.
std::vector<std::string> pageTexts(const std::string& html) {
    std::vector<std::string> out;
    std::string run;
    bool inTag = false;
    for (char c : html) {
        if (c == '<' || c == '>') {
            inTag = c == '<';
            out.push_back(run);
            run.clear();
        } else if (!inTag) {
            run += c;
        }
    }
    out.push_back(run);
    return out;
}

// Names meant for the code that a view could show in place of words: the icon a bar button draws.
std::set<std::string> gIconNames;

void collect(const ui::View& view, const std::string& screen, std::vector<Shown>& out) {
    if (view.isHidden() || view.alpha() < 0.01)
        return;
    if (const auto* bar = dynamic_cast<const ui::BarButton*>(&view); bar && !bar->iconName().empty())
        gIconNames.insert(bar->iconName());
    const std::string where = screen + " " + view.className();
    for (const std::string& text : {view.displayedText(), view.accessibilityLabel(), view.toolTip()})
        if (!text.empty())
            out.push_back({where, text});
    if (const auto* web = dynamic_cast<const ui::WebView*>(&view)) {
        const auto& load = web->lastLoad();
        for (const std::string& html : {web->html(), std::string(load.data.begin(), load.data.end())})
            for (const std::string& text : pageTexts(html))
                out.push_back({where + " page", text});
    }
    for (const auto& sub : view.subviews())
        collect(*sub, screen, out);
}

// The lines of a text and the words in them (a key may stand alone, or start a title: "GoToPage ...").
std::set<std::string> piecesOf(const std::string& text) {
    std::set<std::string> pieces;
    std::istringstream lines(text);
    std::string line;
    static const std::regex word(R"([A-Za-z0-9_.\-]+)");
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        pieces.insert(line.substr(first, line.find_last_not_of(" \t") - first + 1));
        for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
            pieces.insert(it->str());
    }
    return pieces;
}

class ScreenTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app().reset();
        const fs::path docs = home.documents();
        fs::create_directories(docs / "Holiday photos");
        std::ofstream(docs / "notes.txt") << "some notes";
        tests::writeCairoPdf((docs / "guide.pdf").string(), {{200, 300}, {200, 300}});
        ASSERT_TRUE(tests::writePicture((docs / "beach.png").string(), 64, 48));
        writeBook(docs / "stories.epub");
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        ui::ActionSheet::dismissAll();
        delegate.reset();
        app().reset();
        loop().cancelAllTimers();
        loop().poll();
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }

    // A book of one chapter without a contents page of its own: the reader writes one.
    void writeBook(const fs::path& path) {
        const fs::path staging = home.root() / "book";
        const auto write = [](const fs::path& file, const std::string& text) {
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << text;
        };
        write(staging / "mimetype", "application/epub+zip");
        write(staging / "META-INF/container.xml",
              "<?xml version=\"1.0\"?><container version=\"1.0\" "
              "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
              "full-path=\"OEBPS/content.opf\" "
              "media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
        write(staging / "OEBPS/content.opf",
              "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Short "
              "Story</dc:title></metadata>"
              "<manifest><item id=\"c1\" href=\"c1.html\" media-type=\"application/xhtml+xml\"/></manifest>"
              "<spine><itemref idref=\"c1\"/></spine></package>");
        write(staging / "OEBPS/c1.html", "<html><body>Once upon a time</body></html>");
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(staging))
            entries.push_back(entry.path().string());
        ASSERT_TRUE(UZipFileArchive::zipFiles(entries, nullptr, path.string(), staging.string()));
    }

    template <class Delegate> void launch() {
        delegate = std::make_unique<Delegate>(AppShareSettings{0, std::string("127.0.0.1"), false});
        app().setDelegate(delegate.get());
        ASSERT_TRUE(app().finishLaunching());
        settle();
    }
    void settle() {
        loop().poll();
        loop().runUntil(
            [&] {
                const auto* b = browser();
                return !b || !b->hasRunningWorkers();
            },
            std::chrono::seconds(60));
        loop().poll();
    }
    browser::FileManagerController* browser() const {
        browser::FileManagerController* found = nullptr;
        std::function<void(ui::ViewController*)> visit = [&](ui::ViewController* c) {
            if (!c || found)
                return;
            if ((found = dynamic_cast<browser::FileManagerController*>(c)))
                return;
            if (auto* nav = dynamic_cast<ui::NavigationController*>(c))
                for (auto& child : nav->viewControllers())
                    visit(child.get());
            for (auto* child : c->childControllers())
                visit(child);
            visit(c->modalViewController().get());
        };
        if (delegate && delegate->window())
            visit(delegate->window()->rootViewController().get());
        return found;
    }

    // Everything the window shows now, named after the front screen.
    void walk(const std::string& name) {
        ui::Window* window = app().keyWindow();
        ASSERT_NE(window, nullptr);
        window->layoutIfNeeded();
        collect(*window, name, shown);
    }
    // Every bar button that opens a sheet of actions is tapped, and what it opens walked. Bars a
    // viewer hides until the picture is tapped count too.
    void walkActionSheets(const std::string& name) {
        std::vector<std::shared_ptr<ui::BarButtonItem>> items;
        std::function<void(const ui::View&)> find = [&](const ui::View& view) {
            if (const auto* button = dynamic_cast<const ui::BarButton*>(&view);
                button && button->item()->systemItem() == ui::SystemItemAction)
                items.push_back(button->item());
            for (const auto& sub : view.subviews())
                find(*sub);
        };
        find(*app().keyWindow());
        for (const auto& item : items) {
            item->tap();
            loop().poll();
            walk(name + " actions");
            ui::ActionSheet::dismissAll();
            loop().poll();
        }
    }
    // Opens a row of the browser's folder by its name, as a tap does, and walks the screen it shows
    // once `ready` holds, then the sheets its action buttons open.
    void openAndWalk(const std::string& row, const std::function<bool()>& ready = {}) {
        auto* screen = browser();
        ASSERT_NE(screen, nullptr);
        const auto table = screen->defaultTable();
        ASSERT_TRUE(table);
        ui::Window* window = app().keyWindow();
        ui::ViewController* const before = window->frontScreen();
        bool tapped = false;
        for (int s = 0; s < table->numberOfSections() && !tapped; ++s)
            for (int r = 0; r < table->numberOfRows(s) && !tapped; ++r)
                if (auto title = screen->titleForTypeAhead(*table, {s, r}); title == row) {
                    table->tapRow({s, r});
                    tapped = true;
                }
        ASSERT_TRUE(tapped) << row;
        ASSERT_TRUE(loop().runUntil([&] { return window->frontScreen() != before && (!ready || ready()); },
                                    std::chrono::seconds(60)))
            << row << " opened";
        loop().poll();
        walk(row);
        walkActionSheets(row);
        ui::AlertView::dismissAll();
        // Closed as its own way out does: a presented screen is dismissed, a pushed one popped.
        for (ui::ViewController* front = window->frontScreen(); front && front != before;
             front = window->frontScreen()) {
            ui::ViewController* presented = front;
            while (presented && !presented->presentingViewController())
                presented = presented->parentViewController();
            if (presented)
                presented->dismissModalViewControllerAnimated(false);
            else if (auto* nav = front->navigationController(); nav && nav->viewControllers().size() > 1)
                nav->popViewControllerAnimated(false);
            else
                FAIL() << row << ": nothing to close";
            loop().poll();
        }
        settle();
    }
    // Opens each kind of file the browser shows and its actions, and the edit mode's bar.
    void walkBrowser(const std::string& device) {
        walk(device + " browser");
        openAndWalk("notes.txt");
        openAndWalk("guide.pdf");
        openAndWalk("beach.png");
        openAndWalk("stories.epub", [&] {
            bool contents = false;
            std::function<void(const ui::View&)> find = [&](const ui::View& view) {
                if (const auto* web = dynamic_cast<const ui::WebView*>(&view)) {
                    const auto& data = web->lastLoad().data;
                    contents = contents || web->html().find("Short Story") != std::string::npos ||
                               std::string(data.begin(), data.end()).find("Short Story") != std::string::npos;
                }
                for (const auto& sub : view.subviews())
                    find(*sub);
            };
            find(*app().keyWindow());
            return contents;
        });
        browser()->setEditing(true, false);
        walk(device + " browser editing");
        walkActionSheets(device + " browser editing");
        browser()->setEditing(false, false);
    }

    // The pictures the code names ("order_asc.png"): a button showing one alone is named after it.
    static std::set<std::string> pictureNames() {
        std::set<std::string> names;
        static const std::regex picture(R"~("([A-Za-z0-9_\-]+)\.png")~");
        for (const char* root : {"src", "app"})
            for (const auto& entry : fs::recursive_directory_iterator(fs::path(VX_SOURCE_DIR) / root)) {
                if (!entry.is_regular_file() || entry.path().extension() != ".cpp")
                    continue;
                std::ifstream in(entry.path());
                std::ostringstream read;
                read << in.rdbuf();
                const std::string text = read.str();
                for (std::sregex_iterator it(text.begin(), text.end(), picture), end; it != end; ++it)
                    names.insert((*it)[1]);
            }
        return names;
    }

    // A key the table had no entry for, or the name of a picture or icon without words in the table.
    void expectNoKeyShown() {
        const auto missed = StringTable::missedKeys();
        auto named = pictureNames();
        named.insert(gIconNames.begin(), gIconNames.end());
        const auto table =
            StringTable::load(fs::path(VX_SOURCE_DIR) / "resources/en.lproj/Localizable.strings");
        ASSERT_TRUE(table);
        std::set<std::string> reported;
        for (const auto& [where, text] : shown) {
            // A picture's name is a word too ("Folder"): only one standing alone is a name.
            if (named.count(text) && !table->lookup(text) && reported.insert(where + text).second)
                ADD_FAILURE() << where << " is named after its picture, \"" << text
                              << "\", which has no words";
            for (const auto& piece : piecesOf(text))
                if (missed.count(piece) && reported.insert(where + piece).second)
                    ADD_FAILURE() << where << " shows the string-table key \"" << piece << "\" in \"" << text
                                  << "\"";
        }
    }

    tests::TempHome home;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<Shown> shown;
};

TEST_F(ScreenTextsTest, TheTabletsScreensViewersAndSheetsShowNoKey) {
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    ASSERT_NO_FATAL_FAILURE(launch<AppDelegate_ipad>());
    app().setScreenSize({1024, 768});
    settle();
    walk("tablet");
    ASSERT_NO_FATAL_FAILURE(walkBrowser("tablet"));
    expectNoKeyShown();
}

TEST_F(ScreenTextsTest, ThePhonesScreensViewersAndSheetsShowNoKey) {
    ASSERT_NO_FATAL_FAILURE(launch<AppDelegate>());
    walk("phone transfer");
    auto settings =
        std::dynamic_pointer_cast<shell::SystemSettings>(delegate->createSystemSettingsController());
    ASSERT_TRUE(settings);
    delegate->navController()->pushViewController(settings, false);
    settle();
    walk("phone settings");
    delegate->navController()->popViewControllerAnimated(false);
    delegate->getBluetoothController()->openFileManager();
    settle();
    ASSERT_NO_FATAL_FAILURE(walkBrowser("phone"));
    expectNoKeyShown();
}

// Where the manual sends a person in the settings, the settings show that row (or section): its words
// for a setting, and the key of the row's words.
TEST_F(ScreenTextsTest, TheManualSendsPeopleOnlyToSettingsThatShow) {
    ASSERT_NO_FATAL_FAILURE(launch<AppDelegate>());
    auto settings =
        std::dynamic_pointer_cast<shell::SystemSettings>(delegate->createSystemSettingsController());
    ASSERT_TRUE(settings);
    settings->view();
    std::set<std::string> shownRows;
    for (const auto& section : settings->preferences())
        for (const auto& row : section)
            for (const auto& words : {row.text, row.sectionTitle})
                if (words)
                    shownRows.insert(*words);
    struct Case {
        const char* manualSays; // lower case
        const char* rowKey;
    };
    const Case cases[] = {
        {"custom background", "CustomBackgroundImage"},
        {"background picture", "CustomBackgroundImage"},
        {"under encoding", "Encoding"},
        {"sort order", "DefaultFileOrderType"},
        {"passcode set in the settings", "Authentication"},
        {"forget devices", "Forget Devices"},
    };
    for (const auto& entry : fs::directory_iterator(fs::path(VX_SOURCE_DIR) / "resources/help")) {
        std::ifstream in(entry.path());
        std::ostringstream read;
        read << in.rdbuf();
        std::string page = read.str();
        std::transform(page.begin(), page.end(), page.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        for (const auto& c : cases)
            if (page.find(c.manualSays) != std::string::npos) {
                EXPECT_TRUE(shownRows.count(StringTable::localized(c.rowKey)))
                    << entry.path().filename().string() << " speaks of \"" << c.manualSays
                    << "\" in the settings, which show no row \"" << StringTable::localized(c.rowKey) << "\"";
            }
    }
}

// Every key the code names in a lookup has words in the table.
TEST_F(ScreenTextsTest, EveryKeyTheCodeNamesHasAnEntry) {
    const auto table = StringTable::load(fs::path(VX_SOURCE_DIR) / "resources/en.lproj/Localizable.strings");
    ASSERT_TRUE(table);
    static const std::regex literal(R"~("((?:[^"\\]|\\.)*)")~");
    for (const char* root : {"src", "app"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(VX_SOURCE_DIR) / root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp"))
                continue;
            std::ifstream in(entry.path());
            std::ostringstream read;
            read << in.rdbuf();
            const std::string text = read.str();
            for (std::size_t at = text.find("localizedString("); at != std::string::npos;
                 at = text.find("localizedString(", at + 1)) {
                // The call's arguments: every literal in them is a key (both sides of a choice).
                std::size_t end = at + 16;
                for (int depth = 1; end < text.size() && depth > 0; ++end)
                    depth += text[end] == '(' ? 1 : text[end] == ')' ? -1 : 0;
                const std::string arguments = text.substr(at + 16, end - at - 17);
                for (std::sregex_iterator it(arguments.begin(), arguments.end(), literal), stop; it != stop;
                     ++it)
                    EXPECT_TRUE(table->lookup((*it)[1].str()))
                        << entry.path().filename().string() << " asks for \"" << (*it)[1]
                        << "\", which has no entry";
            }
        }
}

} // namespace
} // namespace vx
