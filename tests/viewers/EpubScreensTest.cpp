/*
 * Drives the EPUB chapter screen end to end. The fixture zips small books from staging folders,
 * presents the screen modally inside a navigation stack, and records each web engine the web views
 * create along with each URL handed to the external opener. Tests wait on the main loop until the
 * newest recorded engine has a load, then check that load's markup, base URL and preferences.
 * Unpacking runs on a worker, so tests poll with runUntil instead of stepping a clock.
 */
#include "viewers/EpubChapterController.hpp"

#include "common/EpubUtil.hpp"
#include "framework/archive/UZipFileArchive.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/JobWait.hpp"
#include "viewers/RecordedWebContent.hpp"
#include "viewers/ViewerScreens.hpp"
#include "viewers/WebURL.hpp"

#include <filesystem>
#include <fstream>

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::ui::NavigationController;
using platform::ui::WebLoad;
using platform::ui::WebViewNavigationType;

class EpubScreensTest : public tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        loop().useTestClock(false); // the unpacking worker reports through the loop
        ViewerScreens::registerScreens();
        // Every web view built during a test gets a recording engine. Its raw pointer is kept in
        // creation order, so shown() can pick the newest one.
        platform::ui::WebView::setContentFactory([this](platform::ui::WebView& view) {
            auto content = std::make_shared<tests::RecordedWebContent>(view);
            engines.push_back(content.get());
            return content;
        });
        // Links sent out of the book land here instead of reaching a real opener. Returning true
        // reports the open as done, and tests count the entries to see whether a link went out.
        WebViewPreviewController::setExternalOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    // Both hooks are set through static calls, so they are cleared before the shell tears down;
    // otherwise a later test could call back into this fixture through the captured this.
    void TearDown() override {
        platform::ui::WebView::setContentFactory({});
        WebViewPreviewController::setExternalOpener({});
        ShellTest::TearDown();
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A small book: its package in OEBPS/, a spine of three ids of which the second has no item.
    std::string book(const std::string& name, bool withCatalog = false) {
        // Each book name gets its own staging folder, so two books built in one test do not mix
        // their files.
        const fs::path staging = home.root() / ("staging-" + name);
        write(staging / "mimetype", "application/epub+zip");
        write(staging / "META-INF/container.xml",
              "<?xml version=\"1.0\"?><container version=\"1.0\" "
              "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
              "full-path=\"OEBPS/content.opf\" "
              "media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
        // The spine's middle idref matches no manifest item. The contents test expects it to be
        // left out of the list but still counted, which is why c3 appears as Chapter 3.
        write(staging / "OEBPS/content.opf",
              "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Tale of "
              "Two</dc:title></metadata>"
              "<manifest><item id=\"c1\" href=\"c1.html\" media-type=\"application/xhtml+xml\"/>"
              "<item id=\"c3\" href=\"c3.html\" media-type=\"application/xhtml+xml\"/></manifest>"
              "<spine><itemref idref=\"c1\"/><itemref idref=\"gone\"/><itemref "
              "idref=\"c3\"/></spine></package>");
        // The first chapter carries a script and a relative link to c3. They are used to check
        // that scripts stay off and that in-book links are handled by the chapter screen.
        write(staging / "OEBPS/c1.html",
              "<html><body><script>document.title='ran'</script><a href='c3.html'>next</a></body></html>");
        write(staging / "OEBPS/c3.html", "<html><body>end</body></html>");
        // With withCatalog, a catalog.html sits at the archive root and is expected to be shown in
        // place of a generated contents page.
        if (withCatalog)
            write(staging / "catalog.html", "<html><body>own contents</body></html>");
        const std::string path = (home.documents() / name).string();
        std::vector<std::string> entries;
        // Only the top-level entries of staging are listed. The unpacked OEBPS/c1.html checked
        // later shows that folders are zipped with their contents.
        for (const auto& entry : fs::directory_iterator(staging))
            entries.push_back(entry.path().string());
        EXPECT_TRUE(UZipFileArchive::zipFiles(entries, nullptr, path, staging.string()));
        return path;
    }

    // The screen is made through the registry by its nib name, so the registration done in SetUp
    // is exercised. view() loads it, and by the time open returns the unpacking has begun, which
    // the gated test relies on.
    std::shared_ptr<EpubChapterController> open(const std::string& path) {
        auto screen = std::dynamic_pointer_cast<EpubChapterController>(
            platform::ui::ScreenRegistry::shared().make(EpubChapterController::kNibName));
        EXPECT_TRUE(screen);
        screen->setFullpath(path);
        screen->setIsCancel(true);
        // A fresh presenter becomes the window's root and shows the stack modally, so chapter
        // screens can be pushed above the contents screen.
        navigation = std::make_shared<NavigationController>(screen);
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
        presenter->presentModalViewController(navigation, false);
        screen->view();
        return screen;
    }

    // The newest engine once it has loaded a page, made after the first `before` engines.
    bool shown(tests::RecordedWebContent*& engine, std::size_t before = 0) {
        // Polls for up to 60 seconds until more than before engines exist and the newest has a
        // load. The comma expression then stores that engine and yields true, so engine is written
        // only on success.
        return loop().runUntil([&] { return engines.size() > before && !engines.back()->loads.empty(); },
                               std::chrono::seconds(60)) &&
               (engine = engines.back(), true);
    }
    // Nothing was loaded since the first `before` engines: the page is still being read.
    bool nothingLoadedSince(std::size_t before) const {
        // Only the newest engine is looked at, so loads made by earlier engines do not count.
        return engines.size() == before || engines.back()->loads.empty();
    }

    static std::string text(const WebLoad& load) { return std::string(load.data.begin(), load.data.end()); }

    // Raw pointers in creation order. Tests clear the list to count from zero again.
    std::vector<tests::RecordedWebContent*> engines;
    std::vector<std::string> opened;
    // The presenter and the stack are held here so the modal screens outlive open(); tests reset
    // them to let the screen go.
    std::shared_ptr<platform::ui::ViewController> presenter;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(EpubScreensTest, ABookOpensAtItsContentsAndPagesForwardAndBack) {
    const auto path = book("Tale.epub");
    auto contents = open(path);
    // The screen title is the file name without .epub, not the package's dc:title, which appears
    // in the generated page instead.
    EXPECT_EQ(contents->title(), "Tale");
    tests::RecordedWebContent* engine = nullptr;
    ASSERT_TRUE(shown(engine));
    const auto& page = engine->loads.back();
    const std::string markup = text(page);
    EXPECT_NE(markup.find("<title>Tale of Two</title>"), std::string::npos) << markup;
    EXPECT_NE(markup.find("<li><a href=\"OEBPS/c1.html\">Chapter 1</a></li><li><a "
                          "href=\"OEBPS/c3.html\">Chapter 3</a></li>"),
              std::string::npos)
        << "links resolve from the book's folder; an id without an item adds nothing but counts";
    // The base URL is the unpacked folder with a trailing slash, so relative hrefs such as
    // OEBPS/c1.html resolve inside it.
    EXPECT_EQ(page.baseURL, WebURL::fileURL(contents->desPath() + "/"));
    EXPECT_TRUE(fs::is_regular_file(contents->desPath() + "/OEBPS/c1.html"));

    // Forward: a tapped chapter opens on its own screen.
    const std::string chapterURL = page.baseURL + "OEBPS/c1.html";
    // Engines are counted before the tap, so shown() waits for the chapter screen's own engine
    // rather than the contents engine.
    const std::size_t before = engines.size();
    // Returning false keeps the contents view from navigating; the screen pushes a chapter screen
    // onto the stack instead.
    EXPECT_FALSE(
        contents->defaultWebView()->engineShouldNavigate(chapterURL, WebViewNavigationType::LinkClicked));
    auto* chapter = dynamic_cast<EpubInterfaceController*>(navigation->topViewController());
    ASSERT_TRUE(chapter);
    chapter->view();
    EXPECT_TRUE(nothingLoadedSince(before)) << "the chapter's file is not read on the main thread";
    ASSERT_TRUE(shown(engine, before));
    // The script is still in the markup as shipped; what keeps it from running is the load's
    // preferences, checked next.
    EXPECT_EQ(text(engine->loads.back()).find("<script>") != std::string::npos, true);
    EXPECT_FALSE(engine->preferencesOfLoads.back().javaScriptEnabled) << "the book's own script does not run";
    EXPECT_EQ(engine->loads.back().baseURL, page.baseURL);

    auto& web = *chapter->defaultWebView();
    struct Case {
        std::string url;
        WebViewNavigationType type;
        bool allowed;
        bool toDesktop;
    } cases[] = {
        {page.baseURL + "OEBPS/c3.html", WebViewNavigationType::LinkClicked, false, false},
        {"https://example.org/", WebViewNavigationType::LinkClicked, false, true},
        {page.baseURL + "OEBPS/style.css", WebViewNavigationType::Other, true, false},
        {"file:///etc/passwd", WebViewNavigationType::Other, false, false},
        {page.baseURL + "OEBPS/../../x.html", WebViewNavigationType::Other, false, false},
        {"http://example.org/track.png", WebViewNavigationType::Other, false, false},
    };
    // Another chapter link is refused and opens nothing. A web link is refused but sent out. A
    // resource inside the book may load. A file outside the book, a path that climbs out with ..,
    // and a remote resource are all refused without going out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        EXPECT_EQ(web.engineShouldNavigate(c.url, c.type), c.allowed);
        EXPECT_EQ(opened.size(), c.toDesktop ? 1u : 0u);
    }
    EXPECT_EQ(navigation->viewControllers().size(), 2u) << "a chapter opens no further screen";

    // Back to the contents.
    navigation->popViewControllerAnimated(false);
    // Popping the chapter brings back the same contents screen object.
    EXPECT_EQ(navigation->topViewController(), contents.get());
}

TEST_F(EpubScreensTest, AnUnchangedBookIsUnpackedOnceAndReopensWhereItWasLeft) {
    const auto path = book("Tale.epub");
    auto first = open(path);
    tests::RecordedWebContent* engine = nullptr;
    ASSERT_TRUE(shown(engine));
    const std::string folder = first->desPath();
    // The engine is given a scrollY answer of 120, then the load is finished so the screen can ask
    // for its position.
    engine->answers["scrollY"] = "120";
    engine->finish();
    ASSERT_TRUE(loop().runUntil([&] { return first->getScrollY() == 120; })) << "the page tells where it is";
    // The first screen is closed before the same path is opened again.
    first->cancelAct();

    // Cleared so the second screen's engine is counted from zero.
    engines.clear();
    auto second = open(path);
    EXPECT_FALSE(second->isUnpacking()) << "the remembered folder is used at once";
    EXPECT_TRUE(nothingLoadedSince(0)) << "the book is not parsed on the main thread";
    ASSERT_TRUE(shown(engine));
    EXPECT_EQ(second->desPath(), folder);
    // Finishing the second load is what lets the screen run the scroll script checked next.
    engines.back()->finish();
    const auto& scripts = second->defaultWebView()->evaluatedScripts();
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "window.scrollTo(0, 120);"), scripts.end())
        << "the reading position comes back";
}

TEST_F(EpubScreensTest, TheBooksOwnContentsPageWins) {
    auto screen = open(book("Own.epub", true));
    tests::RecordedWebContent* engine = nullptr;
    ASSERT_TRUE(shown(engine));
    EXPECT_EQ(text(engine->loads.back()), "<html><body>own contents</body></html>");
}

TEST_F(EpubScreensTest, ADamagedBookShowsTheNotSupportedPageAndIsNotRemembered) {
    const std::string path = (home.documents() / "Broken.epub").string();
    // Plain text under a .epub name, so opening it fails when unzipping.
    std::ofstream(path) << "this is not a zip archive";
    auto screen = open(path);
    tests::RecordedWebContent* engine = nullptr;
    ASSERT_TRUE(shown(engine));
    EXPECT_EQ(screen->loadType(), WebViewPreviewController::notSupportedLoadType);
    // No folder is remembered for this path, so a later open would unpack again.
    EXPECT_FALSE(EpubUtil::getEpubDirectory(path));
    EXPECT_FALSE(fs::exists(screen->desPath())) << "no half-made folder is left";
}

// Backing out of a book while it is being unpacked leaves at once, without waiting for the
// unpacking; the unpacking stops, takes what it had made with it, and is not remembered.
TEST_F(EpubScreensTest, BackingOutWhileTheBookIsUnpackedLeavesAtOnceAndLeavesNothingBehind) {
    const auto path = book("Long.epub");
    // The gate is tied to the job named epub unzip; held() below shows the unpacking has started
    // and is paused.
    tests::JobGate gate("epub unzip");
    auto screen = open(path);
    ASSERT_TRUE(gate.held());
    ASSERT_TRUE(screen->isUnpacking());
    const std::string folder = screen->desPath();
    // Backing out is simulated with viewWillDisappear alone.
    screen->viewWillDisappear(false);
    EXPECT_TRUE(gate.openedInTime()) << "backing out waited for the unpacking";
    // Once the stack and the local reference are gone, the weak pointer shows whether anything
    // else, such as the paused job, still keeps the screen.
    std::weak_ptr<EpubChapterController> watched = screen;
    presenter->dismissModalViewControllerAnimated(false);
    navigation.reset();
    screen.reset();
    ASSERT_TRUE(watched.expired());
    // The held job now runs to its end with no screen left. Its folder must then be gone, and
    // nothing may be remembered.
    ASSERT_TRUE(gate.finishAll());
    EXPECT_FALSE(fs::exists(folder)) << "the broken-off unpacking left its folder";
    EXPECT_FALSE(EpubUtil::getEpubDirectory(path));
}

} // namespace
} // namespace vx
