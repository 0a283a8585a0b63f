/*
 * Tests the single-picture preview screen. open() sets the file list, roots a navigation stack in
 * the window and loads the view, while picture() writes files of chosen sizes into the documents
 * folder. Pictures are decoded off the main thread, so tests run the main loop until the image
 * view holds an image before checking it.
 */
#include "viewers/ImagePreviewController.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/NavigationController.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/PhotoFixtures.hpp"

namespace vx {
namespace {

using platform::ui::NavigationController;

class ImagePreviewTest : public tests::ShellTest {
protected:
    // Each call replaces the window's root and the stored stack, which releases the previous
    // screen's stack.
    std::shared_ptr<ImagePreviewController> open(std::vector<std::string> files) {
        auto screen = std::make_shared<ImagePreviewController>();
        screen->setFiles(std::move(files));
        navigation = std::make_shared<NavigationController>(screen);
        window->setRootViewController(navigation);
        screen->view();
        return screen;
    }
    std::string picture(const std::string& name, int width, int height) {
        const std::string path = (home.documents() / name).string();
        EXPECT_TRUE(tests::writePicture(path, width, height));
        return path;
    }
    // Runs the loop until the screen shows a picture.
    static bool shown(const ImagePreviewController& screen) {
        // Gives up after 60 seconds and returns false, so ASSERT_TRUE stops the test.
        return platform::foundation::MainLoop::main().runUntil(
            [&] { return screen.imageViewPreview()->image() != nullptr; }, std::chrono::seconds(60));
    }
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(ImagePreviewTest, ButtonsFollowThePositionInTheList) {
    auto screen = open({picture("a.png", 8, 6), picture("b.png", 8, 6), picture("c.png", 8, 6)});
    struct Step {
        bool previous;
        bool next;
        std::string title;
    } steps[] = {{false, true, "[1/3]a.png"}, {true, true, "[2/3]b.png"}, {true, false, "[3/3]c.png"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        EXPECT_EQ(screen->toolItem(ImagePreviewController::previousTag)->isEnabled(), step.previous);
        EXPECT_EQ(screen->toolItem(ImagePreviewController::nextTag)->isEnabled(), step.next);
        EXPECT_EQ(screen->title(), step.title);
        // The title reads [position/count]name. After the third step forward is called once more,
        // and the index stays at 2.
        screen->fowardImage();
    }
    EXPECT_EQ(screen->currentIndex(), 2u) << "no step past the end";
    // A zoom above 1 makes a swipe pan instead of paging. Back at 1, swipe(false) goes back one
    // item, from 2 to 1.
    screen->imageScrollView()->setZoomScale(2.0);
    screen->swipe(false);
    EXPECT_EQ(screen->currentIndex(), 2u) << "a swipe while zoomed in does not page";
    screen->imageScrollView()->setZoomScale(1.0);
    screen->swipe(false);
    EXPECT_EQ(screen->currentIndex(), 1u);
}

TEST_F(ImagePreviewTest, APictureLargerThanTheScreenIsDecodedToTheScreenSize) {
    const auto screenSize = app().screenBounds().size;
    // The longest side of the screen bounds caps the decoded width: a 4000x3000 picture comes out
    // exactly that wide, while one half that wide keeps its own width.
    const double longest = std::max(screenSize.width, screenSize.height);
    struct Case {
        int width;
        int height;
        double shownWidth;
    } cases[] = {
        {4000, 3000, longest},
        {static_cast<int>(longest / 2), static_cast<int>(longest / 4), longest / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto screen = open({picture("p" + std::to_string(c.width) + ".png", c.width, c.height)});
        ASSERT_TRUE(shown(*screen));
        EXPECT_EQ(screen->imageViewPreview()->image()->width(), c.shownWidth);
    }
}

// The picture is read off the main thread: one read for an item paged away from never shows, and
// one that ends after the screen closed reaches nothing (the sanitizer build sees a touch).
TEST_F(ImagePreviewTest, APictureReadForAnItemOrAScreenThatWentIsDropped) {
    // The two files are 40 and 20 wide, so the width shows which read reached the view.
    const std::string first = picture("first.png", 40, 30);
    const std::string second = picture("second.png", 20, 10);
    auto screen = open({first, second});
    // Paging away before the first read ends leaves the view empty straight after.
    screen->fowardImage();
    EXPECT_FALSE(screen->imageViewPreview()->image());
    bool sawFirst = false;
    ASSERT_TRUE(platform::foundation::MainLoop::main().runUntil(
        [&] {
            const auto& image = screen->imageViewPreview()->image();
            // Checked on every turn of the loop, so even a brief showing of the first picture is
            // caught.
            sawFirst = sawFirst || (image && image->width() == 40);
            return image && image->width() == 20;
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(sawFirst);

    std::weak_ptr<ImagePreviewController> closed = screen;
    // A read for the previous item is started, and the screen is closed before it ends.
    screen->previousImage();
    window->setRootViewController(nullptr);
    navigation.reset();
    screen.reset();
    EXPECT_TRUE(closed.expired());
    // Opening a new screen and waiting for it drives the loop past the old read's reply.
    auto later = open({second});
    ASSERT_TRUE(shown(*later));
}

} // namespace
} // namespace vx
