/*
 * Tests ImageScrollView, the zoomable page that shows one item, and PhotoPageLoader, which reads
 * pictures off the main thread and hands them to pages through the main loop. FakeViewer answers
 * as the viewer both of them call into, serving either folder paths or library images. It counts
 * every call made off the main thread, and TearDown requires that count to be zero. ScreenMaker
 * writes the cached screen image for a path, so the folder chain can be checked through cached().
 * Several tests block library reads on a condition variable to inspect the loader's queue while
 * its step is busy.
 */
#include "viewers/ImageScrollView.hpp"
#include "viewers/ImageScrollViewProtocol.hpp"
#include "viewers/PhotoPageLoader.hpp"

#include "common/FileManagerUtil.hpp"
#include "framework/image/ItemPictures.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/photos/MediaImage.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"
#include "support/JobWait.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using vx::FileManagerUtil;
using vx::ImageScrollView;
using vx::PhotoPageLoader;
using vx::platform::foundation::MainLoop;
using vx::platform::graphics::Image;
using vx::platform::ui::ContentMode;
using vx::platform::ui::InterfaceOrientation;

// Builds a flat image of the given size, three bytes per pixel, every byte 120.
std::shared_ptr<Image> picture(int width, int height) {
    return Image::fromPixels(width, height, Image::Bytes(static_cast<std::size_t>(width * height * 3), 120),
                             false);
}

// Writes the screen image the way the application's picture maker does: decoded through the
// header-checked loader, so that oversized pictures give nothing.
struct ScreenMaker : vx::image::ItemPictureMaker {
    // Both calls do the same work: they make and cache the screen picture.
    void generateThumbnailAndScreen(const std::string& path) override { createFullScreenItemPicture(path); }
    std::shared_ptr<Image> createFullScreenItemPicture(const std::string& path) override {
        // The 480 gives a picture sized for the screen, 480 pixels on its long side in the
        // double-tap test. It gives nothing for files that cannot be decoded or whose header is
        // too large.
        auto image = vx::platform::photos::loadImage(path, 480);
        // On failure nothing is written, so the item never counts as cached.
        if (!image)
            return nullptr;
        const auto bytes = image->encodeJPEG();
        std::ofstream(FileManagerUtil::localScreenImagePath(path, true), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return image;
    }
};

// A viewer over a list of paths (folder mode) or of library images. It belongs to the main thread,
// as the real one does: every call that reaches it on another thread is counted.
struct FakeViewer : vx::ImageScrollViewProtocol, PhotoPageLoader::Owner {
    // Every override calls onMain first, using the comma operator where it then returns a value.
    bool isVideo(std::int32_t index) override { return onMain(), videoIndex == index; }
    vx::platform::ui::Size currentScreen() override { return onMain(), vx::platform::ui::Size{320, 480}; }
    std::string getItemURL(std::int32_t) override { return onMain(), std::string(); }
    std::string getFullItem(std::uint32_t index) override {
        onMain();
        // An index past the end of the list gives an empty path.
        return index < paths.size() ? paths[index] : std::string();
    }
    std::string getPictureFile(std::uint32_t index) override { return getFullItem(index); }
    void presentModalViewController(const std::shared_ptr<vx::platform::ui::ViewController>&, bool) override {
        onMain();
    }
    bool isAutoPlay() override { return onMain(), false; }
    void startAutoPlay() override { onMain(); }
    void showHoverView() override { onMain(), ++hovers; }
    void pausePhoto() override { onMain(); }
    std::shared_ptr<const Image> CreateImageByIndex(std::uint32_t index) override {
        onMain();
        return readLibrary(index);
    }
    // The reader holds only what a library read needs, as the real viewer's holds the asset.
    std::function<std::shared_ptr<const Image>()> imageReaderByIndex(std::uint32_t index) override {
        onMain();
        // The returned reader captures this and the index and calls readLibrary directly. It never
        // calls an override, so running it on the loader's thread adds nothing to the off-main
        // count.
        return [this, index] { return readLibrary(index); };
    }
    bool isSystem() override { return onMain(), library; }

    std::uint32_t currentIndex() const override { return onMain(), current.load(); }
    bool isFolderMode() const override { return onMain(), !library; }
    std::vector<std::string> itemPaths() const override { return onMain(), paths; }

    // Counts a call made on any thread other than the main loop's.
    void onMain() const {
        if (!MainLoop::main().isMainThread())
            ++offMainCalls;
    }
    // Counts every read. While holdReads is set, it raises reading and blocks until release clears
    // the flag. NSNotFound gives no image; any other index gives a 30 by 20 picture.
    std::shared_ptr<const Image> readLibrary(std::uint32_t index) {
        ++libraryReads;
        if (holdReads) {
            std::unique_lock lock(holdLock);
            reading = true;
            holdChanged.wait(lock, [&] { return !holdReads; });
        }
        return index == ImageScrollView::NSNotFound ? nullptr : picture(30, 20);
    }

    mutable std::atomic<int> offMainCalls{0};
    // false means folder mode over paths; true means library images.
    bool library = false;
    int hovers = 0;
    std::vector<std::string> paths;
    std::int32_t videoIndex = -1;
    std::atomic<std::uint32_t> current{0};
    std::atomic<int> libraryReads{0};
    // While set, a library read waits (the loader is then busy with its step).
    bool holdReads = false;
    // Set once a held read has begun, so a test knows the loader's step is busy.
    std::atomic<bool> reading{false};
    std::mutex holdLock;
    std::condition_variable holdChanged;
    // Clears the hold under the lock, then wakes every blocked read.
    void release() {
        {
            std::lock_guard lock(holdLock);
            holdReads = false;
        }
        holdChanged.notify_all();
    }
};

class PhotoPages : public ::testing::Test {
protected:
    // Resets the shared application and installs the screen maker, so pictures are made through
    // it.
    void SetUp() override {
        vx::platform::ui::Application::sharedApplication().reset();
        vx::image::ItemPictures::setPictureMaker(&maker_);
    }
    // Removes the maker, then polls the main loop so that results posted by finished steps run
    // before the off-main count is checked.
    void TearDown() override {
        vx::image::ItemPictures::setPictureMaker(nullptr);
        MainLoop::main().poll();
        EXPECT_EQ(viewer_.offMainCalls.load(), 0) << "the viewer was reached off the main thread";
    }
    // Makes a 320 by 480 page wired to the fake viewer and set to the given index.
    std::shared_ptr<ImageScrollView> page(std::uint32_t index) {
        auto view = std::make_shared<ImageScrollView>(vx::platform::ui::Rect{0, 0, 320, 480});
        view->setParentdelegate(&viewer_);
        view->setImageIndex(index);
        return view;
    }
    // Writes a 40 by 30 picture under Pics and adds it to the viewer's folder list.
    std::string addPicture(const std::string& name) {
        const std::string path = (home_.documents() / "Pics" / name).string();
        EXPECT_TRUE(vx::tests::writePicture(path, 40, 30));
        viewer_.paths.push_back(path);
        return path;
    }
    // True once a screen image exists for the path.
    static bool cached(const std::string& path) {
        return fs::exists(FileManagerUtil::localScreenImagePath(path, false));
    }

    vx::tests::TempHome home_;
    ScreenMaker maker_;
    FakeViewer viewer_;
};

TEST(PhotoPageLoaderTrim, KeepsTheNewestRequestPerPageAndAtMostThree) {
    auto p = std::make_shared<ImageScrollView>(vx::platform::ui::Rect{});
    auto q = std::make_shared<ImageScrollView>(vx::platform::ui::Rect{});
    auto r = std::make_shared<ImageScrollView>(vx::platform::ui::Rect{});
    auto s = std::make_shared<ImageScrollView>(vx::platform::ui::Rect{});
    using Pages = std::vector<std::shared_ptr<ImageScrollView>>;
    struct Case {
        Pages pending;
        std::vector<std::uint32_t> keptIndexes; // each request's index is its position
    };
    // Of several requests for one page, only the newest is kept, and at most the three newest
    // survive. For example, p, q, p, r keeps 1 (q), 2 (p) and 3 (r), dropping the older p. Four
    // requests for p keep only 3, and p, q, p, q, r keeps 2, 3 and 4.
    const std::vector<Case> cases = {
        {{p, q, p, r}, {1, 2, 3}},    {{p, p, p, p}, {3}},    {{p, q, r, s}, {1, 2, 3}},
        {{p, q, p, q, r}, {2, 3, 4}}, {{p, q, r}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::deque<PhotoPageLoader::Request> requests;
        for (std::size_t i = 0; i < c.pending.size(); ++i)
            requests.push_back({c.pending[i], static_cast<std::uint32_t>(i), nullptr});
        PhotoPageLoader::trimRequests(requests);
        std::vector<std::uint32_t> kept;
        for (const auto& request : requests)
            kept.push_back(request.index);
        EXPECT_EQ(kept, c.keptIndexes) << c.pending.size();
    }
}

TEST_F(PhotoPages, ContentModeFillsThePageOnlyWithAnImageOfItsShape) {
    auto tall = picture(600, 800);
    auto wide = picture(800, 600);
    struct Case {
        const Image* image;
        bool pad;
        InterfaceOrientation orientation;
        ContentMode expected;
    };
    // Fill is chosen when the picture's shape matches the orientation: tall in portrait, wide in
    // landscape. The pad case and the null image give fit.
    const std::vector<Case> cases = {
        {tall.get(), false, InterfaceOrientation::Portrait, ContentMode::ScaleAspectFill},
        {wide.get(), false, InterfaceOrientation::Portrait, ContentMode::ScaleAspectFit},
        {wide.get(), false, InterfaceOrientation::LandscapeLeft, ContentMode::ScaleAspectFill},
        {tall.get(), false, InterfaceOrientation::LandscapeRight, ContentMode::ScaleAspectFit},
        {tall.get(), true, InterfaceOrientation::Portrait, ContentMode::ScaleAspectFit},
        {nullptr, false, InterfaceOrientation::Portrait, ContentMode::ScaleAspectFit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageScrollView::getContentMode(c.image, c.pad, c.orientation), c.expected)
            << static_cast<int>(c.orientation) << " pad " << c.pad;
}

TEST_F(PhotoPages, AVideoPageShowsACentredPlayButtonAndAPhotoPageNone) {
    // Index 1 is the video, so only its page gets a play button, added as the page's own subview.
    viewer_.videoIndex = 1;
    auto video = page(1);
    video->displayImage(picture(20, 20));
    ASSERT_TRUE(video->playButton());
    EXPECT_EQ(video->playButton()->superview(), video.get());
    auto photo = page(0);
    photo->displayImage(picture(20, 20));
    EXPECT_FALSE(photo->playButton());
    // The same page moving to a photo loses its button.
    video->setImageIndex(0);
    video->displayImage(picture(20, 20));
    EXPECT_FALSE(video->playButton());
}

TEST_F(PhotoPages, ALoadForAnIndexThePageLeftShowsNothing) {
    addPicture("a.jpg");
    addPicture("b.jpg");
    auto view = page(1);
    view->loadImage(0, nullptr); // the page already shows item 1
    // Polling runs whatever the load posted. Nothing may show, because the requested index differs
    // from the page's.
    MainLoop::main().poll();
    EXPECT_FALSE(view->imageView()->image());

    // Read while current, but the page moves on before the main thread shows it.
    view->loadImage(1, nullptr);
    // The page moves on before the main loop delivers the result, so the picture for index 1 must
    // be dropped.
    view->setImageIndex(0);
    MainLoop::main().poll();
    EXPECT_FALSE(view->imageView()->image());

    // Back on index 1, the same load reaches the page, within 60 seconds.
    view->setImageIndex(1);
    view->loadImage(1, nullptr);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return view->imageView()->image() != nullptr; },
                                          std::chrono::seconds(60)));
}

TEST_F(PhotoPages, AnUndecodableOrHugeItemShowsThePlaceholder) {
    const std::string broken = (home_.documents() / "Pics" / "broken.jpg").string();
    vx::tests::makeParent(broken);
    std::ofstream(broken) << "not a picture";
    const std::string bomb = (home_.documents() / "Pics" / "bomb.png").string();
    // A PNG header claiming 200000 by 200000 pixels, with no image data behind it.
    vx::tests::writeBytes(bomb, vx::tests::pngHeaderOnly(200000, 200000));
    viewer_.paths = {broken, bomb};
    for (std::uint32_t index : {0u, 1u}) {
        auto view = page(index);
        view->loadImage(index, nullptr);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return view->imageView()->image() != nullptr; },
                                              std::chrono::seconds(60)));
        // Both failures show the shared placeholder rather than an empty page.
        EXPECT_EQ(view->imageView()->image(), ImageScrollView::placeholderImage()) << index;
    }
}

TEST_F(PhotoPages, DoubleTapZoomsInThenOutAndZoomingInSwapsInTheWholePicture) {
    const std::string path = (home_.documents() / "Pics" / "big.png").string();
    ASSERT_TRUE(vx::tests::writePicture(path, 1200, 900));
    viewer_.paths = {path};
    auto view = page(0);
    view->loadImage(0, nullptr);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return view->imageView()->image() != nullptr; },
                                          std::chrono::seconds(60)));
    // The screen-size picture comes first.
    EXPECT_EQ(view->imageView()->image()->pixelWidth(), 480);
    EXPECT_FALSE(view->showsFullPicture());

    const double minimum = view->minimumZoomScale();
    // A double tap doubles the minimum zoom. With no further calls, the full 1200-pixel picture
    // then replaces the 480-pixel one.
    view->handleDoubleTap({160, 240});
    EXPECT_DOUBLE_EQ(view->zoomScale(), minimum * 2);
    ASSERT_TRUE(
        MainLoop::main().runUntil([&] { return view->showsFullPicture(); }, std::chrono::seconds(60)));
    EXPECT_EQ(view->imageView()->image()->pixelWidth(), 1200);

    view->handleDoubleTap({160, 240});
    EXPECT_DOUBLE_EQ(view->zoomScale(), minimum);
    // A newly shown item starts unzoomed, screen-size again.
    view->displayImage(picture(40, 30));
    EXPECT_FALSE(view->showsFullPicture());
    // A newly displayed image resets the zoom to 1 and clears the full-picture state.
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1);
}

TEST_F(PhotoPages, ASingleTapTogglesTheBarsAndADoubleTapOnlyZooms) {
    auto& loop = MainLoop::main();
    // With the test clock, time moves only through advance, so the double-tap wait can be stepped
    // past exactly.
    loop.useTestClock(true);
    auto window = std::make_shared<vx::platform::ui::Window>(vx::platform::ui::Rect{0, 0, 320, 480});
    auto view = page(0);
    window->addSubview(view);
    view->displayImage(picture(40, 30));
    const double minimum = view->minimumZoomScale();
    // Taps through the window, as a pointer or the automation interface gives them.
    auto tap = [&] {
        window->sendFinger(0, vx::platform::ui::TouchPhase::Began, {160, 240});
        window->sendFinger(0, vx::platform::ui::TouchPhase::Ended, {160, 240});
    };
    tap();
    EXPECT_EQ(viewer_.hovers, 0) << "a second tap may still come";
    // A tap counts as a bars toggle only after kDoubleTapWait passes with no second tap.
    loop.advance(vx::platform::foundation::Seconds(ImageScrollView::kDoubleTapWait + 0.1));
    EXPECT_EQ(viewer_.hovers, 1);

    // Two taps within the wait make a double tap: the zoom rises and the bars are left alone.
    tap();
    tap();
    loop.advance(vx::platform::foundation::Seconds(ImageScrollView::kDoubleTapWait + 0.1));
    EXPECT_EQ(viewer_.hovers, 1) << "a double tap leaves the bars";
    EXPECT_GT(view->zoomScale(), minimum);
    // Switches the test clock off so later tests run on real time.
    loop.useTestClock(false);
}

TEST_F(PhotoPages, ATapBesideThePictureTogglesTheBarsButNotAPinchOrThePlayButton) {
    using vx::platform::ui::TouchPhase;
    auto& loop = MainLoop::main();
    loop.useTestClock(true);
    auto window = std::make_shared<vx::platform::ui::Window>(vx::platform::ui::Rect{0, 0, 320, 480});
    viewer_.videoIndex = 0;
    auto view = page(0);
    window->addSubview(view);
    view->displayImage(picture(40, 30));
    ASSERT_TRUE(view->playButton());
    // A picture smaller than its page leaves the page itself bare around it.
    view->imageView()->setFrame({0, 0, 160, 240});
    view->layoutSubviews();
    const vx::platform::ui::Point corner{10, 10};
    ASSERT_EQ(window->hitTest(corner), view.get());
    const auto wait = [&] {
        loop.advance(vx::platform::foundation::Seconds(ImageScrollView::kDoubleTapWait + 0.1));
    };

    // A pinch whose fingers barely move is no tap.
    window->sendFinger(0, TouchPhase::Began, corner);
    window->sendFinger(1, TouchPhase::Began, {300, 460});
    window->sendFinger(1, TouchPhase::Moved, {304, 462});
    window->sendFinger(1, TouchPhase::Ended, {304, 462});
    window->sendFinger(0, TouchPhase::Ended, corner);
    wait();
    EXPECT_EQ(viewer_.hovers, 0);

    // A one-second gap keeps the next tap from pairing with the pinch.
    loop.advance(vx::platform::foundation::Seconds(1));
    window->sendFinger(0, TouchPhase::Began, corner);
    window->sendFinger(0, TouchPhase::Ended, corner);
    wait();
    EXPECT_EQ(viewer_.hovers, 1) << "a later tap beside the picture brings the bars";

    // Moves the play button under the tap point so that hitTest lands on it. Its tap must not
    // toggle the bars.
    view->playButton()->setFrame({140, 220, 40, 40});
    const vx::platform::ui::Point button{160, 240};
    ASSERT_EQ(window->hitTest(button), view->playButton());
    loop.advance(vx::platform::foundation::Seconds(1));
    window->sendFinger(0, TouchPhase::Began, button);
    window->sendFinger(0, TouchPhase::Ended, button);
    wait();
    EXPECT_EQ(viewer_.hovers, 1) << "the play button's tap is its own";
    loop.useTestClock(false);
}

TEST_F(PhotoPages, AVideoPageDoesNotZoom) {
    viewer_.videoIndex = 0;
    auto video = page(0);
    video->displayImage(picture(20, 20));
    // Neither a double tap nor a pinch to 3 changes a video page: the zoom stays 1 and the image
    // keeps the page's 320-point width.
    video->handleDoubleTap({160, 240});
    video->userZoomed(3);
    EXPECT_DOUBLE_EQ(video->zoomScale(), 1);
    EXPECT_EQ(video->imageView()->frame().size.width, 320);
}

TEST_F(PhotoPages, FolderChainCachesEveryItemThenStopsEvenWithAnUnmakeableOne) {
    std::vector<std::string> paths;
    for (int i = 0; i < 25; ++i)
        paths.push_back(addPicture("p" + std::to_string(i) + ".jpg"));
    // The undecodable file is placed last, so the chain must get through all 25 good items and
    // still stop after failing on it.
    const std::string broken = (home_.documents() / "Pics" / "zz.jpg").string();
    std::ofstream(broken) << "not a picture";
    viewer_.paths.push_back(broken);

    // Posting item 0 starts the folder chain, which then caches every item on its own.
    PhotoPageLoader loader(viewer_);
    auto first = page(0);
    loader.postNotification(0, nullptr, first);
    // Waits until the chain is idle and every good item has a screen image.
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] {
            return !loader.isLoading() &&
                   std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return cached(p); });
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return first->imageView()->image() != nullptr; },
                                          std::chrono::seconds(60)));
    EXPECT_FALSE(loader.isLoading());
    EXPECT_FALSE(cached(broken));
}

TEST_F(PhotoPages, LibraryChainServesTheRequestAndStops) {
    viewer_.library = true;
    PhotoPageLoader loader(viewer_);
    // A request for NSNotFound is dropped at once: nothing is queued and no step starts.
    loader.postNotification(PhotoPageLoader::NSNotFound, nullptr, page(0));
    EXPECT_EQ(loader.pendingCount(), 0u);
    EXPECT_FALSE(loader.isLoading());

    auto view = page(0);
    loader.postNotification(0, nullptr, view);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return view->imageView()->image() != nullptr; },
                                          std::chrono::seconds(60)));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !loader.isLoading(); }, std::chrono::seconds(60)));
    // A single library read serves the request, and the chain does not go on to other library
    // items.
    EXPECT_EQ(viewer_.libraryReads.load(), 1);

    // An image handed along is shown without reading the library again.
    auto other = page(1);
    auto given = picture(10, 10);
    // With an image passed in, the page shows that same image and the read count stays at 1.
    loader.postNotification(1, given, other);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return other->imageView()->image() == given; },
                                          std::chrono::seconds(60)));
    EXPECT_EQ(viewer_.libraryReads.load(), 1);
}

TEST_F(PhotoPages, FastPagingKeepsThreeRequestsServesTheCurrentPageAndAMemoryWarningDropsTheRest) {
    viewer_.library = true;
    // Reads block, so the first request holds the loader's step while later ones queue.
    viewer_.holdReads = true;
    PhotoPageLoader loader(viewer_);
    std::vector<std::shared_ptr<ImageScrollView>> pages;
    for (std::uint32_t i = 0; i < 10; ++i)
        pages.push_back(page(i));
    loader.postNotification(0, nullptr, pages[0]);
    // Waits until the step is inside its read before posting more, so the nine later posts land in
    // the queue.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return viewer_.reading.load(); }, std::chrono::seconds(60)));
    for (std::uint32_t i = 1; i < 10; ++i)
        loader.postNotification(i, nullptr, pages[i]);
    // The nine posts for different pages are trimmed to the newest three, pages 7, 8 and 9.
    EXPECT_EQ(loader.pendingCount(), 3u);

    // The warning keeps only the request for the viewer's current item, 8.
    viewer_.current = 8;
    loader.didReceiveMemoryWarning();
    EXPECT_EQ(loader.pendingCount(), 1u);
    viewer_.release();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return pages[8]->imageView()->image() != nullptr; },
                                          std::chrono::seconds(60)));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !loader.isLoading(); }, std::chrono::seconds(60)));
    // The warning dropped the requests for pages 7 and 9, so they are never shown.
    EXPECT_FALSE(pages[7]->imageView()->image());
    EXPECT_FALSE(pages[9]->imageView()->image());
}

TEST_F(PhotoPages, TheLoaderStopsItsChainWhenDestroyed) {
    for (int i = 0; i < 40; ++i)
        addPicture("p" + std::to_string(i) + ".jpg");
    {
        // The viewer goes with the loader: a step left running would read it after it is gone, and
        // a step's result that came back afterwards would reach a gone loader; the sanitizer build
        // reports either.
        auto viewer = std::make_unique<FakeViewer>();
        viewer->paths = viewer_.paths;
        {
            PhotoPageLoader loader(*viewer);
            // Calling imageLoaded with nothing leaves the loader busy, as isLoading confirms, when
            // it goes out of scope.
            loader.imageLoaded(std::nullopt);
            EXPECT_TRUE(loader.isLoading());
        }
        // Destroying the loader must stop its step before the viewer, destroyed next, could be
        // read.
        EXPECT_EQ(viewer->offMainCalls.load(), 0);
    }
    // Polling afterwards runs whatever the step posted, which must not reach the destroyed loader.
    MainLoop::main().poll();
}

// A page closed while its picture is read gets nothing, and the request behind it is still served.
TEST_F(PhotoPages, APageGoneBeforeItsPictureIsSkippedAndTheNextRequestServed) {
    viewer_.library = true;
    viewer_.holdReads = true;
    PhotoPageLoader loader(viewer_);
    auto gone = page(0);
    auto next = page(1);
    // Waits until the read for page 0 blocks, then queues page 1 behind it and drops the only
    // reference to page 0.
    loader.postNotification(0, nullptr, gone);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return viewer_.reading.load(); }, std::chrono::seconds(60)));
    loader.postNotification(1, nullptr, next);
    std::weak_ptr<ImageScrollView> watch = gone;
    gone.reset();
    ASSERT_TRUE(watch.expired());
    // Once released, the picture for the gone page is discarded and page 1's request is read and
    // shown. That makes two reads and leaves the queue empty.
    viewer_.release();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return next->imageView()->image() != nullptr; },
                                          std::chrono::seconds(60)));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !loader.isLoading(); }, std::chrono::seconds(60)));
    EXPECT_EQ(viewer_.libraryReads.load(), 2);
    EXPECT_EQ(loader.pendingCount(), 0u);
}

// A loader that goes while its step reads a page (the viewer closed) leaves at once, without
// waiting for the read; what the step read is shown nowhere.
TEST_F(PhotoPages, ALoaderGoneWhileAStepReadsLeavesAtOnceAndShowsNothing) {
    addPicture("a.jpg");
    vx::tests::JobGate gate("photo pages");
    auto view = page(0);
    {
        PhotoPageLoader loader(viewer_);
        loader.postNotification(0, nullptr, view);
        // The step is held inside its work when the loader goes out of scope.
        ASSERT_TRUE(gate.held());
    }
    EXPECT_TRUE(gate.openedInTime()) << "the loader waited for its step";
    ASSERT_TRUE(gate.finishAll());
    // Once the held step finishes, its picture reaches no page, because the loader is gone.
    EXPECT_EQ(view->imageView()->image(), nullptr);
}

} // namespace
