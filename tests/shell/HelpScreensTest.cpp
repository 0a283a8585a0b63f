/*
 * Tests the help screens. A category screen reads the help index page on a worker and turns its
 * nested lists of links into table sections with headers. Tapping a row pushes a page screen that
 * shows the chosen file in a restricted web view. The fixture points the application at a
 * temporary resources folder, clears the string cache on entry and exit, and writes the index, the
 * pages and the language suffix there. show and open place the screen under a navigation
 * controller as the window's root, and open also runs the loop until the index is read.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "shell/HelpCategoryController.hpp"
#include "shell/HelpWebViewController.hpp"
#include "shell/HelpWebViewController_ipad.hpp"
#include "support/JobWait.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace vx::platform::ui;
using vx::platform::foundation::ApplicationHome;
using vx::platform::foundation::StringTable;
using vx::shell::HelpCategoryController;
using vx::shell::HelpWebViewController;
using vx::shell::HelpWebViewController_ipad;

using Sections = std::vector<std::vector<std::string>>;
using Titles = std::vector<std::string>;

// Wraps a body in a full HTML document, with the body markers the index reader looks for.
std::string page(const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Manual</title></head>\n<body>\n" +
           body + "\n</body></html>\n";
}

class HelpScreensTest : public vx::tests::ShellTest {
protected:
    // Saves the resources folder, then points the application at an empty one under the test home
    // with an en.lproj subfolder. The string cache is cleared so no earlier table leaks in.
    void SetUp() override {
        ShellTest::SetUp();
        oldResources_ = ApplicationHome::resources();
        resources_ = home.root() / "resources";
        fs::create_directories(resources_ / "en.lproj");
        ApplicationHome::setResources(resources_);
        StringTable::clearCache();
    }
    // Restores the resources folder and clears the cache before the base fixture's own teardown,
    // the reverse of the setup order.
    void TearDown() override {
        ApplicationHome::setResources(oldResources_);
        StringTable::clearCache();
        ShellTest::TearDown();
    }

    // Creates parent folders first. Writing in binary lets bytes that are not UTF-8 reach the file
    // unchanged.
    void writeResource(const fs::path& name, const std::string& bytes) {
        fs::create_directories((resources_ / name).parent_path());
        std::ofstream(resources_ / name, std::ios::binary) << bytes;
    }
    void writeIndex(const std::string& bytes) { writeResource("help/index.html", bytes); }
    // The suffix is the value of the prefix key in help.strings. It is added to the index name and
    // to every page name.
    void setSuffix(const std::string& suffix) {
        writeResource("en.lproj/help.strings", "\"prefix\" = \"" + suffix + "\";\n");
    }

    // The screen as soon as it shows, its index perhaps still being read.
    std::shared_ptr<HelpCategoryController> show() {
        auto screen = std::make_shared<HelpCategoryController>();
        navigation = std::make_shared<NavigationController>(screen);
        window->setRootViewController(navigation);
        return screen;
    }
    std::shared_ptr<HelpCategoryController> open() {
        auto screen = show();
        // The check fails the test if the loop gives up before the screen reports its contents
        // loaded.
        EXPECT_TRUE(loop().runUntil([&] { return screen->isContentsLoaded(); }));
        return screen;
    }
    static Titles headers(TableView& table) {
        Titles out;
        for (int s = 0; s < table.numberOfSections(); ++s)
            out.push_back(table.headerTitle(s).value_or("<none>"));
        return out;
    }
    // Only a second controller on the navigation stack counts as a pushed page; anything else
    // gives null.
    HelpWebViewController* pushedPage() const {
        return navigation->viewControllers().size() == 2
                   ? dynamic_cast<HelpWebViewController*>(navigation->topViewController())
                   : nullptr;
    }
    // Builds the expected URL as plain text with no escaping, so callers pass names with spaces
    // already escaped.
    std::string helpURL(const std::string& relative) const {
        return "file://" + (resources_ / "help" / relative).string();
    }

    fs::path resources_;
    std::shared_ptr<NavigationController> navigation;

private:
    fs::path oldResources_;
};

TEST_F(HelpScreensTest, TheIndexListsBecomeSectionsInOrder) {
    struct Case {
        const char* name;
        std::string file;
        Sections sections;
        Titles titles;
    };
    // A titled item with a nested list forms one section under its span text. Each plain link at
    // the top level forms its own section with an empty header. Links with empty text are dropped,
    // and a titled item left with no links adds no section.
    const Case cases[] = {
        {"a titled entry of three links, then two plain links",
         page("<ul><li><span>Guide</span><ul><li><a href=\"a.html\">A</a></li><li><a "
              "href=\"b.html\">B</a></li>"
              "<li><a href=\"c.html\">C</a></li></ul></li><li><a href=\"d.html\">D</a></li>"
              "<li><a href=\"e.html\">E</a></li></ul>"),
         {{"A", "B", "C"}, {"D"}, {"E"}},
         {"Guide", "", ""}},
        {"a titled entry whose links are all empty adds nothing",
         page("<ul><li><span>Empty</span><ul><li><a href=\"x.html\"></a></li><li><a href=\"y.html\"></a></li>"
              "</ul></li><li><span>Kept</span><ul><li><a href=\"k.html\">K</a></li></ul></li>"
              "<li><a href=\"z.html\"></a></li></ul>"),
         {{"K"}},
         {"Kept"}},
        {"entities are decoded; a titled entry without span has an empty header",
         page("<ul><li><ul><li><a href=\"q.html\">Q &amp; A &lt;1&gt;</a></li></ul></li>"
              "<li><span>Tips &amp; tricks</span><ul><li><a "
              "href=\"t.html\">&quot;T&quot;</a></li></ul></li></ul>"),
         {{"Q & A <1>"}, {"\"T\""}},
         {"", "Tips & tricks"}},
        {"body markers in any letter case",
         "<HTML><Body>\n  <ul><li><a href=\"a.html\">A</a></li></ul>\n</BODY></HTML>",
         {{"A"}},
         {""}},
        {"GBK text when the bytes are not UTF-8",
         page("<ul><li><span>\xB0\xEF\xD6\xFA</span><ul><li><a href=\"a.html\">A</a></li></ul></li></ul>"),
         {{"A"}},
         {"\xE5\xB8\xAE\xE5\x8A\xA9"}},
        {"no body markers", "<ul><li><a href=\"a.html\">A</a></li></ul>", {}, {}},
        {"a body with no element", page("just words"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIndex(c.file);
        // Each case opens a fresh screen, which replaces the previous one as the window's root.
        auto screen = open();
        EXPECT_EQ(screen->sectionArray(), c.sections);
        EXPECT_EQ(screen->sectionTitle(), c.titles);
        auto& table = *screen->tableView();
        // The table's section count must match before rows are read, or cellForRow would be asked
        // for rows that do not exist.
        ASSERT_EQ(table.numberOfSections(), static_cast<int>(c.sections.size()));
        EXPECT_EQ(headers(table), c.titles);
        for (std::size_t s = 0; s < c.sections.size(); ++s)
            for (std::size_t r = 0; r < c.sections[s].size(); ++r) {
                const auto cell = table.cellForRow({static_cast<int>(s), static_cast<int>(r)});
                ASSERT_TRUE(cell);
                EXPECT_EQ(cell->textLabel()->text(), c.sections[s][r]);
                // Every row shows the detail disclosure button and a bold 14-point label.
                EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DetailDisclosureButton);
                EXPECT_EQ(cell->textLabel()->font(), Font::boldSystemFont(14));
            }
        // No case raises an alert, not even the ones that yield no sections.
        EXPECT_FALSE(AlertView::frontAlert());
    }
}

// The index is read on a worker: the screen shows at once with an empty table, which its answer fills;
// a screen closed before the answer hears nothing of it.
TEST_F(HelpScreensTest, TheIndexIsReadOffTheMainThreadForTheScreenThatAskedWhileItLives) {
    writeIndex(page("<ul><li><a href=\"a.html\">A</a></li><li><a href=\"b.html\">B</a></li></ul>"));
    auto screen = show();
    // The screen shows before the worker answers, so the table starts with no sections.
    EXPECT_EQ(screen->tableView()->numberOfSections(), 0) << "nothing read on the main thread";
    EXPECT_TRUE(screen->sectionArray().empty());
    ASSERT_TRUE(loop().runUntil([&] { return screen->isContentsLoaded(); }));
    EXPECT_EQ(screen->tableView()->numberOfSections(), 2);
    EXPECT_EQ(screen->sectionArray(), (Sections{{"A"}, {"B"}}));

    // Closed before its index is read: the answer finds no screen and runs nothing (the sanitizer
    // build would name a reply that reached the freed screen).
    auto gone = show();
    // The job handle is taken while the screen still lives, so the test can wait on the job after
    // every owner is gone.
    auto reading = gone->contentsReading();
    const std::weak_ptr<HelpCategoryController> watched = gone;
    // Drops every owner, the window root, the navigation controller and the local pointer, which
    // the weak pointer then confirms.
    window->setRootViewController(nullptr);
    navigation.reset();
    gone.reset();
    ASSERT_TRUE(watched.expired());
    ASSERT_TRUE(reading);
    // Finishing the job lets its answer run after the screen is freed; the test passes only if the
    // answer touches nothing.
    ASSERT_TRUE(vx::tests::finishJob(reading));
}

// A missing help folder reads as an empty index, not as an error worth an alert.
TEST_F(HelpScreensTest, WithoutAHelpFolderTheTableIsEmptyAndNothingIsSaid) {
    auto screen = open();
    EXPECT_TRUE(screen->isViewLoaded());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
    EXPECT_FALSE(AlertView::frontAlert());
}

TEST_F(HelpScreensTest, ARowOpensItsPageInAPushedPageScreen) {
    writeIndex(page("<ul><li><span>S</span><ul><li><a href=\"first.html\">Same</a></li>"
                    "<li><a href=\"guide/my page.html\">Spaced</a></li></ul></li>"
                    "<li><a href=\"second.html\">Same</a></li>"
                    "<li><a href=\"../../outside.html\">Escaping</a></li>"
                    "<li><a href=\"gone.html\">Missing</a></li></ul>"));
    writeResource("help/first.html", page("first"));
    writeResource("help/second.html", page("second"));
    writeResource("help/guide/my page.html", page("spaced"));
    auto screen = open();
    auto& table = *screen->tableView();
    // The same text, Same, appears in two sections and is kept in both.
    ASSERT_EQ(screen->sectionArray(), (Sections{{"Same", "Spaced"}, {"Same"}, {"Escaping"}, {"Missing"}}));

    struct Case {
        IndexPath row;
        bool accessory;
        std::optional<std::string> url; // none: nothing opens
    };
    // Pages are looked up by a row's text, so both Same rows open the later link, second.html. A
    // space in a file name is escaped in the URL.
    const Case cases[] = {
        {{0, 0}, false, helpURL("second.html")}, // the same text twice: the later link wins
        {{1, 0}, true, helpURL("second.html")},  {{0, 1}, false, helpURL("guide/my%20page.html")},
        {{2, 0}, false, std::nullopt},        // leads out of the help folder
        {{3, 0}, true, helpURL("gone.html")}, // opens, and stays empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row.section) + "/" + std::to_string(c.row.row));
        // Popping first means the check sees only the page this tap pushed.
        navigation->popToRootViewControllerAnimated(false);
        if (c.accessory)
            table.tapAccessoryButton(c.row);
        else
            table.tapRow(c.row);
        auto* shown = pushedPage();
        if (!c.url) {
            EXPECT_FALSE(shown);
            continue;
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->nibName(), "HelpWebViewController");
        // The page screen's title is the text of the row that opened it.
        EXPECT_EQ(shown->title(), screen->getItem(c.row));
        EXPECT_EQ(shown->url(), *c.url);
        ASSERT_TRUE(shown->webView());
        // The web view is given the same URL the screen holds.
        EXPECT_EQ(shown->webView()->url(), *c.url);
    }
}

TEST_F(HelpScreensTest, TheLanguageSuffixNamesTheIndexAndEveryPage) {
    setSuffix("_fr");
    // With a suffix set, the plain index must not be read, or its row would show up.
    writeIndex(page("<ul><li><a href=\"never.html\">Wrong index</a></li></ul>"));
    writeResource(
        "help/index_fr.html",
        page("<ul><li><a href=\"guide/start.html\">Start</a></li><li><a href=\"a.b.html\">Dots</a></li>"
             "<li><a href=\"plain\">Bare</a></li></ul>"));
    auto screen = open();
    ASSERT_EQ(screen->sectionArray(), (Sections{{"Start"}, {"Dots"}, {"Bare"}}));
    // The suffix follows the text before the first dot and is followed by the text after the last
    // dot. So a.b.html gives a_fr.html, and plain, which has no dot, gives plain_fr. with an empty
    // extension.
    const std::pair<IndexPath, std::string> cases[] = {
        {{0, 0}, helpURL("guide/start_fr.html")},
        {{1, 0}, helpURL("a_fr.html")},
        {{2, 0}, helpURL("plain_fr.")},
    };
    for (const auto& [row, url] : cases) {
        navigation->popToRootViewControllerAnimated(false);
        screen->tableView()->tapRow(row);
        ASSERT_TRUE(pushedPage());
        EXPECT_EQ(pushedPage()->url(), url);
    }
    // getLocalTitle adds the suffix to a bare name in the same way.
    EXPECT_EQ(HelpCategoryController::getLocalTitle("index"), "index_fr");
}

TEST_F(HelpScreensTest, ThePageTextIsEnlargedOnceLoadedMoreOnThePhone) {
    writeIndex(page("<ul><li><a href=\"p.html\">P</a></li></ul>"));
    writeResource("help/p.html", page("p"));
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        app().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        auto screen = open();
        screen->tableView()->tapRow({0, 0});
        auto* shown = pushedPage();
        ASSERT_TRUE(shown);
        // The tablet idiom pushes the tablet subclass with its own interface file name.
        EXPECT_EQ(shown->nibName(), pad ? "HelpWebViewController_ipad" : "HelpWebViewController");
        EXPECT_EQ(dynamic_cast<HelpWebViewController_ipad*>(shown) != nullptr, pad);
        const auto web = shown->webView();
        // The page is still loading when pushed, so no script has run yet.
        EXPECT_TRUE(web->isLoading());
        EXPECT_TRUE(web->scalesPageToFit());
        EXPECT_EQ(web->frame(), shown->view()->bounds());
        EXPECT_EQ(web->autoresizingMask(), FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin |
                                               FlexibleTopMargin | FlexibleHeight | FlexibleBottomMargin);
        EXPECT_TRUE(web->evaluatedScripts().empty());
        // Finishing the load runs exactly one script, which scales the body text to 300 percent on
        // the phone and 200 on the tablet.
        web->finishLoad();
        const std::string expected = std::string("document.getElementsByTagName('body')[0].style."
                                                 "webkitTextSizeAdjust= '") +
                                     (pad ? "200" : "300") + "%'";
        EXPECT_EQ(web->evaluatedScripts(), std::vector<std::string>{expected});
        // With the orientation locked in portrait, only the tablet's page still turns.
        vx::CommonUtil::saveLockOrientation(true, static_cast<int>(InterfaceOrientation::Portrait));
        EXPECT_EQ(shown->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft), pad);
        // Unlocking again stops the saved lock from reaching the next loop pass or later tests.
        vx::CommonUtil::saveLockOrientation(false, static_cast<int>(InterfaceOrientation::Portrait));
    }
}

// The page's rules hold whichever engine shows it: no script of its own, no network, and nothing
// but pages of the help folder.
TEST_F(HelpScreensTest, APageRunsNoScriptReachesNoNetworkAndShowsOnlyHelpPages) {
    writeResource("help/p.html", page("p"));
    // Placed beside the help folder, not inside it, so a page that names it must be refused.
    writeResource("secret.html", page("no"));
    auto shown = std::make_shared<HelpWebViewController>();
    shown->setUrl(helpURL("p.html"));
    // Asking for the view loads it, which creates the web view.
    shown->view();
    const auto web = shown->webView();
    ASSERT_TRUE(web);
    EXPECT_FALSE(web->preferences().javaScriptEnabled);
    EXPECT_FALSE(web->preferences().networkEnabled);
    EXPECT_FALSE(web->preferences().pluginsEnabled);
    // Only navigations to files in the help folder pass. A fragment is allowed; a climb out of the
    // folder or a remote address is not.
    EXPECT_TRUE(web->engineShouldNavigate(helpURL("p.html"), WebViewNavigationType::Other));
    EXPECT_TRUE(web->engineShouldNavigate(helpURL("p.html#top"), WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(web->engineShouldNavigate(helpURL("../secret.html"), WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(web->engineShouldNavigate("https://example.com/", WebViewNavigationType::LinkClicked));
}

TEST(HelpPages, OnlyFilesInsideTheHelpFolderAreHelpPages) {
    std::string pattern = (fs::temp_directory_path() / "vx-help-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the new folder's name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path help = root / "help";
    fs::create_directories(help / "images");
    std::ofstream(help / "index.html") << "<p>help</p>";
    std::ofstream(help / "images" / "a b.html") << "x";
    std::ofstream(root / "secret.html") << "no";
    // A link inside the help folder that points to a file outside it.
    fs::create_symlink(root / "secret.html", help / "escape.html");
    fs::create_directories(root / "helpers");
    std::ofstream(root / "helpers" / "page.html") << "a sibling whose name starts like the folder";

    // Accepted: the localhost host, a fragment and an escaped space. Refused: escaped dots, an
    // escaped NUL, a bad escape, a missing file, the folder itself, and a folder whose name merely
    // begins like help.
    const std::string base = "file://" + help.string();
    const struct Case {
        std::string url;
        bool shown;
    } cases[] = {
        {base + "/index.html", true},
        {base + "/index.html#passwords", true},
        {"file://localhost" + help.string() + "/index.html", true},
        {base + "/images/a%20b.html", true},
        {base + "/../secret.html", false},
        {base + "/%2e%2e/secret.html", false},
        {base + "/escape.html", false}, // a link leading out
        {"file://" + (root / "helpers" / "page.html").string(), false},
        {base + "/missing.html", false},
        {base + "/index.html%00.png", false},
        {base + "/bad%zzescape.html", false},
        {base, false}, // the folder itself
        {"https://example.com/index.html", false},
        {"about:blank", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpWebViewController::isHelpPage(c.url, help), c.shown) << c.url;
    // Removes the whole temporary tree, the link included.
    fs::remove_all(root);
}

TEST_F(HelpScreensTest, UnloadingAPageEmptiesAndDropsItsWebView) {
    auto shown = std::make_shared<HelpWebViewController>();
    shown->setUrl(helpURL("p.html"));
    shown->view();
    const auto web = shown->webView();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url(), helpURL("p.html"));
    // The page screen is in no window, so the warning unloads its view. The web view is then
    // detached, emptied of HTML and URL, and left without a delegate, and the screen no longer
    // holds it.
    app().receiveMemoryWarning(); // not in a window: unloaded
    EXPECT_FALSE(shown->webView());
    EXPECT_FALSE(web->superview());
    EXPECT_EQ(web->html(), "");
    EXPECT_EQ(web->url(), "");
    EXPECT_FALSE(web->delegate());
}

TEST_F(HelpScreensTest, TheScreensAreMadeByTheirInterfaceFileNames) {
    // Maps each interface file name to a maker of its screen class. The names are unregistered
    // afterwards so the shared registry does not carry them into later tests.
    HelpCategoryController::registerScreens();
    auto& registry = ScreenRegistry::shared();
    EXPECT_TRUE(std::dynamic_pointer_cast<HelpCategoryController>(registry.make("HelpCategoryController")));
    EXPECT_TRUE(std::dynamic_pointer_cast<HelpWebViewController>(registry.make("HelpWebViewController")));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<HelpWebViewController_ipad>(registry.make("HelpWebViewController_ipad")));
    for (const char* name : {"HelpCategoryController", "HelpWebViewController", "HelpWebViewController_ipad"})
        registry.unregisterScreen(name);
}

// The shipped manual: its index reads as intended and every row opens a page that is there, plain
// and self-contained.
TEST_F(HelpScreensTest, TheShippedManualIsCompleteAndSelfContained) {
    // Points at the manual kept in the source tree, clearing the cache so its strings are read
    // fresh.
    ApplicationHome::setResources(VX_SOURCE_DIR "/resources");
    StringTable::clearCache();
    auto screen = open();
    EXPECT_EQ(screen->sectionTitle(), (Titles{"Your files", "Sharing", "Privacy", ""}));
    // Matches a src or href attribute whose value starts with http:, https: or //, in any letter
    // case.
    const std::regex outside(R"((src|href)\s*=\s*"(https?:|//))", std::regex::icase);
    int pages = 0;
    for (int s = 0; s < static_cast<int>(screen->sectionArray().size()); ++s)
        for (int r = 0; r < static_cast<int>(screen->sectionArray()[static_cast<std::size_t>(s)].size());
             ++r) {
            navigation->popToRootViewControllerAnimated(false);
            screen->tableView()->tapRow({s, r});
            ASSERT_TRUE(pushedPage()) << screen->getItem({s, r});
            const std::string prefix = "file://";
            // Removes the file scheme to get the page's path on disk.
            const fs::path file = pushedPage()->url().substr(prefix.size());
            ASSERT_TRUE(fs::is_regular_file(file)) << file;
            std::ifstream in(file);
            const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // No page may contain a script element.
            EXPECT_EQ(html.find("<script"), std::string::npos) << file;
            EXPECT_FALSE(std::regex_search(html, outside)) << file;
            ++pages;
        }
    // At least one page must have been checked, or the loop would pass without testing anything.
    EXPECT_GT(pages, 0);
}

} // namespace
