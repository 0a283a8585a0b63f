#include "viewers/ImageViewScrollController.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/PhotoFixtures.hpp"
#include "viewers/ViewerScreens.hpp"

#include <filesystem>

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::foundation::localizedString;
using platform::ui::NavigationController;

class ImageViewerTest : public tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ViewerScreens::registerScreens();
        folder = (home.documents() / "Pics").string();
        fs::create_directories(folder);
    }
    void TearDown() override {
        navigation.reset();
        presenter.reset();
        ShellTest::TearDown();
    }

    std::vector<std::string> pictures(int n) {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            EXPECT_TRUE(tests::writePicture(folder + "/" + name, 8, 6));
            names.push_back(name);
        }
        return names;
    }

    // As the browser's opener does: the tapped name and the folder's pictures in listing order.
    std::shared_ptr<ImageViewScrollController> open(const std::vector<std::string>& names,
                                                    std::size_t first) {
        auto made = platform::ui::ScreenRegistry::shared().make("ImageViewScrollController");
        auto screen = std::dynamic_pointer_cast<ImageViewScrollController>(made);
        EXPECT_TRUE(screen);
        auto* face = dynamic_cast<shell::IImageViewer*>(made.get());
        face->setDisplayType(0);
        face->setFolderpath(folder);
        face->setCurrentItem(names[first]);
        face->setMultiAssets(names);
        navigation = std::make_shared<NavigationController>(screen);
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
        presenter->presentModalViewController(navigation, false);
        screen->view();
        if (!screen->isVisible())
            screen->viewDidAppear(false);
        return screen;
    }

    static std::vector<long> slotItems(const ImageViewScrollController& screen) {
        std::vector<long> items;
        for (std::size_t i = 0; i < 3; ++i)
            items.push_back(screen.slot(i) ? static_cast<long>(screen.slot(i)->imageIndex()) : -1);
        return items;
    }

    static std::vector<std::string> sheetTitles(const platform::ui::ActionSheet& sheet) {
        std::vector<std::string> titles;
        for (int i = 0; i < sheet.numberOfButtons(); ++i)
            titles.push_back(sheet.buttonTitleAtIndex(i));
        return titles;
    }

    std::string folder;
    std::shared_ptr<platform::ui::ViewController> presenter;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(ImageViewerTest, OpensAtTheTappedItemWithThreePagesAround) {
    struct Case {
        int items;
        std::size_t first;
        std::vector<long> slots;
        bool rewind;
        bool forward;
        std::string title;
    } cases[] = {
        {10, 9, {7, 8, 9}, true, false, "10/10(IMG_0009.JPG)"},
        {10, 0, {0, 1, 2}, false, true, "1/10(IMG_0000.JPG)"},
        {10, 4, {3, 4, 5}, true, true, "5/10(IMG_0004.JPG)"},
        {2, 1, {0, 1, -1}, true, false, "2/2(IMG_0001.JPG)"},
        {1, 0, {0, -1, -1}, false, false, "1/1(IMG_0000.JPG)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto screen = open(pictures(c.items), c.first);
        EXPECT_EQ(slotItems(*screen), c.slots);
        EXPECT_EQ(screen->currentIndex(), c.first);
        EXPECT_EQ(screen->scrollView()->contentOffset().x, screen->frameForPageAtIndex(c.first).origin.x);
        EXPECT_EQ(screen->findByTag(ImageViewScrollController::rewindTag)->isEnabled(), c.rewind);
        EXPECT_EQ(screen->findByTag(ImageViewScrollController::forwardTag)->isEnabled(), c.forward);
        EXPECT_EQ(screen->title(), c.title);
        EXPECT_FALSE(screen->areBarsShown()) << "the viewer opens full-screen";
    }
}

TEST_F(ImageViewerTest, PagingRecyclesOnlyThePageThatLeavesTheWindow) {
    auto screen = open(pictures(10), 4);
    const auto page4 = screen->slot(1);
    const auto page5 = screen->slot(2);
    const auto page3 = screen->slot(0);
    screen->fowardPhoto();
    EXPECT_EQ(screen->currentIndex(), 5u);
    EXPECT_EQ(page4->imageIndex(), 4u);
    EXPECT_EQ(page5->imageIndex(), 5u);
    EXPECT_EQ(page3->imageIndex(), 6u) << "the page of item 3 moves to item 6";
    EXPECT_EQ(page3->frame().origin.x, screen->frameForPageAtIndex(6).origin.x);
    screen->rewindPhoto();
    screen->rewindPhoto();
    EXPECT_EQ(screen->currentIndex(), 3u);
    EXPECT_EQ(screen->title(), "4/10(IMG_0003.JPG)");
}

TEST_F(ImageViewerTest, DeletingRemovesTheFileAndShowsTheNeighbour) {
    struct Case {
        int items;
        std::size_t deleted;
        std::string title; // empty: the viewer closed
    } cases[] = {
        {3, 1, "2/2(IMG_0002.JPG)"},
        {4, 3, "3/3(IMG_0002.JPG)"},
        {1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto names = pictures(c.items);
        auto screen = open(names, c.deleted);
        screen->deletePhoto();
        auto sheet = screen->actionSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheetTitles(*sheet),
                  (std::vector<std::string>{localizedString("OK"), localizedString("Cancel")}));
        sheet->tapButton(0);
        EXPECT_FALSE(fs::exists(folder + "/" + names[c.deleted]));
        if (c.title.empty()) {
            EXPECT_EQ(presenter->modalViewController(), nullptr) << "nothing left: the viewer closes";
            continue;
        }
        EXPECT_EQ(screen->title(), c.title);
        EXPECT_EQ(screen->multiAssets().size(), static_cast<std::size_t>(c.items - 1));
    }
}

TEST_F(ImageViewerTest, TheActionSheetOffersMailPrintAndOpenIn) {
    auto screen = open(pictures(2), 0);
    screen->actionSelect();
    ASSERT_TRUE(screen->actionSheet());
    const auto titles = sheetTitles(*screen->actionSheet());
    EXPECT_EQ(titles.front(), localizedString("Email"));
    EXPECT_EQ(titles.back(), localizedString("Cancel"));
    EXPECT_NE(std::find(titles.begin(), titles.end(), localizedString("Open In...")), titles.end());
}

TEST_F(ImageViewerTest, ASlideshowStepsOnTheClockAndHoldsTheScreenOnlyWhileItRuns) {
    auto screen = open(pictures(5), 4);
    EXPECT_FALSE(app().isIdleTimerDisabled());
    screen->playPhoto();
    screen->playPhoto(); // a second press takes no second hold
    EXPECT_TRUE(app().isIdleTimerDisabled());
    EXPECT_TRUE(screen->findByTag(ImageViewScrollController::pauseTag));
    EXPECT_FALSE(screen->findByTag(ImageViewScrollController::playTag));
    ASSERT_TRUE(screen->slideShowView());

    // Buttons that would leave the show do nothing while it runs.
    screen->actionSelect();
    screen->deletePhoto();
    EXPECT_FALSE(screen->actionSheet());

    advance(0.9);
    EXPECT_EQ(screen->currentIndex(), 4u);
    advance(0.2); // 1.1 s
    EXPECT_EQ(screen->currentIndex(), 0u) << "after the last picture the show wraps to the first";
    advance(3.8); // 4.9 s
    EXPECT_EQ(screen->currentIndex(), 0u);
    advance(0.2); // 5.1 s
    EXPECT_EQ(screen->currentIndex(), 1u) << "each picture stays for the whole fade";
    EXPECT_EQ(screen->title(), "2/5(IMG_0001.JPG)");

    screen->pausePhoto();
    EXPECT_FALSE(app().isIdleTimerDisabled()) << "stopping gives the one hold back";
    EXPECT_TRUE(screen->findByTag(ImageViewScrollController::playTag));
    EXPECT_FALSE(screen->slideShowView());
    EXPECT_EQ(screen->currentItem(), "IMG_0001.JPG");
    EXPECT_EQ(slotItems(*screen), (std::vector<long>{0, 1, 2})) << "the viewer shows where the show stopped";
    advance(10);
    EXPECT_EQ(screen->currentIndex(), 1u);
}

TEST_F(ImageViewerTest, ClosingDuringASlideshowGivesTheHoldBack) {
    auto screen = open(pictures(3), 0);
    screen->playPhoto();
    EXPECT_TRUE(app().isIdleTimerDisabled());
    screen->cancelAct();
    EXPECT_FALSE(app().isIdleTimerDisabled());
}

TEST_F(ImageViewerTest, ATapShowsTheBarsForFiveSeconds) {
    auto screen = open(pictures(3), 0);
    screen->showHoverView();
    EXPECT_TRUE(screen->areBarsShown());
    advance(4.9);
    EXPECT_TRUE(screen->areBarsShown());
    advance(0.2);
    EXPECT_FALSE(screen->areBarsShown());
    screen->showHoverView();
    screen->showHoverView();
    EXPECT_FALSE(screen->areBarsShown()) << "a second tap hides them at once";
}

} // namespace
} // namespace vx
