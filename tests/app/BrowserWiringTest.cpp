// What the application hands the file browser: each file kind a tap opens lands in its real viewer.
#include "../browser/BrowserOpsSupport.hpp"

#include "BrowserWiring.hpp"

#include "contacts/UAudioCommonUtil.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/photos/AssetsLibrary.hpp"
#include "support/PhotoFixtures.hpp"

#include "browser/FilePlaceholderController.hpp"
#include "viewers/EpubChapterController.hpp"
#include "viewers/ImageViewScrollController.hpp"
#include "viewers/MoviePlayerViewController.hpp"
#include "viewers/PDFViewScrollController.hpp"
#include "viewers/ViewerScreens.hpp"
#include "viewers/WebURL.hpp"
#include "viewers/WebViewPreviewController.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using vx::EpubChapterController;
using vx::ImageViewScrollController;
using vx::MoviePlayerViewController;
using vx::PDFViewScrollController;
using vx::WebViewPreviewController;

TEST(BrowserWiringTest, PdfOpensInTheReaderWithCloseButtonAndBookmarkFlag) {
    for (const bool fromBookmark : {false, true}) {
        const auto screen = std::dynamic_pointer_cast<vx::PDFViewScrollController>(
            vx::BrowserWiring::shared().makePDFViewer("/docs/manual.pdf", fromBookmark));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->filepath(), "/docs/manual.pdf");
        EXPECT_TRUE(screen->isCancel());
        EXPECT_EQ(screen->isLoadFromBookMark(), fromBookmark);
    }
}

// The browser wired as the running application wires it, viewers registered by name.
class BrowserViewersTest : public vx::tests::BrowserScreenFixture {
protected:
    void SetUp() override {
        BrowserScreenFixture::SetUp();
        vx::ViewerScreens::registerScreens();
        vx::browser::BrowserServices::setShared(&vx::BrowserWiring::shared());
    }
    void TearDown() override {
        BrowserScreenFixture::TearDown();
        vx::browser::BrowserServices::setShared(nullptr);
    }
};

TEST_F(BrowserViewersTest, TappedDocumentsOpenInTheirViewers) {
    file("notes.txt", "plain words");
    file("page.html", "<p>hi</p>");
    file("book.epub", "PK");
    file("manual.pdf", "%PDF-1.4");
    open();
    struct Case {
        const char* name;
        bool (*isViewer)(const std::shared_ptr<vx::platform::ui::ViewController>&);
    };
    const auto preview = [](const std::shared_ptr<vx::platform::ui::ViewController>& shown) {
        return std::dynamic_pointer_cast<WebViewPreviewController>(shown) &&
               !std::dynamic_pointer_cast<EpubChapterController>(shown);
    };
    const auto epub = [](const std::shared_ptr<vx::platform::ui::ViewController>& shown) {
        return static_cast<bool>(std::dynamic_pointer_cast<EpubChapterController>(shown));
    };
    const auto pdf = [](const std::shared_ptr<vx::platform::ui::ViewController>& shown) {
        return static_cast<bool>(std::dynamic_pointer_cast<PDFViewScrollController>(shown));
    };
    const Case cases[] = {
        {"notes.txt", preview}, {"page.html", preview}, {"book.epub", epub}, {"manual.pdf", pdf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap(doc(c.name));
        const auto shown = modal<vx::platform::ui::ViewController>();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(c.isViewer(shown));
        EXPECT_FALSE(std::dynamic_pointer_cast<vx::browser::FilePlaceholderController>(shown));
        if (const auto web = std::dynamic_pointer_cast<WebViewPreviewController>(shown)) {
            EXPECT_EQ(web->fullpath(), doc(c.name));
            EXPECT_TRUE(web->isCancel());
        }
        screen->dismissModalViewControllerAnimated(false);
    }
}

// Previous and next walk the browser's listing, passing over folders, and stop at its ends.
TEST_F(BrowserViewersTest, WebPreviewStepsThroughTheListing) {
    file("a.txt", "A");
    folder("b folder");
    file("c.txt", "C");
    open();
    ASSERT_EQ(rowNames(), (Names{"a.txt", "b folder", "c.txt"}));
    tap(doc("a.txt"));
    const auto web = modal<WebViewPreviewController>();
    ASSERT_TRUE(web);
    web->nextWeb();
    EXPECT_EQ(web->fullpath(), doc("c.txt"));
    web->nextWeb();
    EXPECT_EQ(web->fullpath(), doc("c.txt")) << "no file after the last";
    web->rewindWeb();
    EXPECT_EQ(web->fullpath(), doc("a.txt"));
    web->rewindWeb();
    EXPECT_EQ(web->fullpath(), doc("a.txt")) << "no file before the first";
    screen->dismissModalViewControllerAnimated(false);

    // Opened further down, the first step back leaves from the opened file.
    tap(doc("c.txt"));
    const auto fromLast = modal<WebViewPreviewController>();
    ASSERT_TRUE(fromLast);
    fromLast->rewindWeb();
    EXPECT_EQ(fromLast->fullpath(), doc("a.txt"));
    screen->dismissModalViewControllerAnimated(false);
}

TEST_F(BrowserViewersTest, TappedPictureOpensThePhotoViewerOnTheFolderPictures) {
    file("b.png", "x");
    file("a.jpg", "x");
    file("notes.txt", "x");
    open();
    tap(doc("b.png"));
    const auto viewer = modal<ImageViewScrollController>();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->currentItem(), "b.png");
    EXPECT_EQ(viewer->multiAssets(), (Names{"a.jpg", "b.png"}));
    screen->dismissModalViewControllerAnimated(false);
}

// The player is presented already playing and keeps the screen awake; a file that does not play
// ends it, which gives the hold back and closes the player.
TEST_F(BrowserViewersTest, TappedMediaOpensThePlayingMoviePlayer) {
    file("clip.mp4", "not a movie");
    open();
    tap(doc("clip.mp4"));
    const auto player = std::dynamic_pointer_cast<MoviePlayerViewController>(screen->modalViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->contentURL(), vx::WebURL::fileURL(doc("clip.mp4")));
    EXPECT_TRUE(app().isIdleTimerDisabled());
    EXPECT_TRUE(
        loop().runUntil([this] { return !screen->modalViewController() && !app().isIdleTimerDisabled(); },
                        std::chrono::seconds(60)));
}

// The item sheet's "Open In..." and a row's detail button hand the one file to the desktop through
// the application's URL opener; a folder or a link is never handed over.
TEST_F(BrowserViewersTest, OpenInHandsTheFileToTheDesktop) {
    file("my notes.txt", "n");
    folder("dir");
    std::filesystem::create_symlink(doc("my notes.txt"), doc("link.txt"));
    std::vector<std::string> opened;
    app().setURLOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    open();
    screen->setEditing(true, false);
    screen->selectedRows() = {doc("my notes.txt")};
    screen->alertActionSheet();
    tapSheet("Open In...");
    EXPECT_EQ(opened, (Names{vx::WebURL::fileURL(doc("my notes.txt"))}));
    EXPECT_EQ(opened.front().find(' '), std::string::npos) << "the path is escaped in the URL";

    for (const char* name : {"my notes.txt", "dir", "link.txt"}) {
        opened.clear();
        screen->accessoryButtonTapped(*screen->defaultTable(), rowOf(doc(name)));
        EXPECT_EQ(opened.size(), std::string(name) == "my notes.txt" ? 1u : 0u) << name;
    }
}

// The photo library announces the end of an import on its own queue; the browser's screen work for
// it runs on the main thread, and a screen closed before the end is left alone.
TEST_F(BrowserViewersTest, PhotoImportEndsOnTheMainThread) {
    auto& importer = vx::UAudioCommonUtil::currentAudioCommonUtil();
    importer.setLibrary(vx::platform::photos::AssetsLibrary::create(home.root() / "Media"));
    const std::vector<std::string> pictures = {doc("a.png"), doc("b.png")};
    for (const auto& picture : pictures)
        ASSERT_TRUE(vx::tests::writePicture(picture, 4, 4));
    std::atomic<int> ends{0};
    vx::platform::foundation::ScopedObserver ended(
        "PhotoImportFinishedNotification", nullptr,
        [&ends](const vx::platform::foundation::Notification&) { ++ends; });

    std::thread::id endedOn;
    std::atomic<bool> finished{false};
    vx::BrowserWiring::shared().importFilesToLibrary(pictures, {}, [&] {
        endedOn = std::this_thread::get_id();
        finished = true;
    });
    ASSERT_TRUE(loop().runUntil([&] { return finished.load(); }, std::chrono::seconds(120)));
    EXPECT_EQ(endedOn, loop().mainThreadId());

    // Through the screen: its selection and edit mode end with the import...
    open();
    screen->setEditing(true, false);
    screen->selectedRows() = pictures;
    screen->imports().importIntoPhotoLibrary();
    ASSERT_TRUE(loop().runUntil([&] { return ends.load() == 2 && screen->selectedRows().empty(); },
                                std::chrono::seconds(120)));
    EXPECT_FALSE(screen->isEditing());

    // ...and a screen gone before the end is not touched (the sanitizer build sees it if it is).
    open();
    screen->setEditing(true, false);
    screen->selectedRows() = pictures;
    screen->imports().importIntoPhotoLibrary();
    window->setRootViewController(nullptr);
    nav.reset();
    screen.reset();
    ASSERT_TRUE(loop().runUntil([&] { return ends.load() == 3; }, std::chrono::seconds(120)));
    loop().poll();
    EXPECT_FALSE(vx::UAudioCommonUtil::isCurrentBusy());
    importer.setLibrary(nullptr);
}

} // namespace
