/*
 * Tests the paging picture viewer. The fixture makes it through the screen registry and configures
 * it through its IImageViewer face, either with folder names or with photo-library assets, then
 * presents it modally and makes sure it is visible. The viewer keeps three page slots around the
 * current item, and each ImageScrollView reads its picture off the main thread, so shownPage polls
 * the loop until a slot has an image. Slideshow, bar timing and drags run on the test clock moved
 * by advance(); the movie-playing test switches to the real clock.
 */
#include "viewers/ImageViewScrollController.hpp"

#include "platform/addressbook/AddressBook.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/photos/AssetsLibrary.hpp"
#include "platform/ui/NavigationBar.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/Toolbar.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/GstMedia.hpp"
#include "support/JobWait.hpp"
#include "support/PhotoFixtures.hpp"
#include "viewers/MoviePlayerViewController.hpp"
#include "viewers/ViewerScreens.hpp"
#include "viewers/WebURL.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::foundation::localizedString;
using platform::ui::NavigationController;

class ImageViewerTest : public tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Registration lets ScreenRegistry::make find ImageViewScrollController by name.
        ViewerScreens::registerScreens();
        // All pictures go into documents/Pics. Tests that loop over cases wipe and recreate the
        // folder for each case.
        folder = (home.documents() / "Pics").string();
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The stack and the presenter are dropped before the shell's own teardown, so the screen
        // is released first.
        navigation.reset();
        presenter.reset();
        ShellTest::TearDown();
    }

    // Writes n 8x6 pictures named IMG_0000.JPG upward and returns the bare names. Their name order
    // is their writing order.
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
    // Without `given` the viewer lists the folder itself, in the display order `displayType`.
    std::shared_ptr<ImageViewScrollController> open(const std::vector<std::string>& names, std::size_t first,
                                                    bool given = true, std::int32_t displayType = 0) {
        auto made = platform::ui::ScreenRegistry::shared().make("ImageViewScrollController");
        auto screen = std::dynamic_pointer_cast<ImageViewScrollController>(made);
        EXPECT_TRUE(screen);
        // The same object is driven through the IImageViewer interface, while the concrete pointer
        // is kept for inspection.
        auto* face = dynamic_cast<shell::IImageViewer*>(made.get());
        face->setDisplayType(displayType);
        face->setFolderpath(folder);
        face->setCurrentItem(names[first]);
        // When given is false, no list is set, and the viewer lists the folder itself.
        if (given)
            face->setMultiAssets(names);
        navigation = std::make_shared<NavigationController>(screen);
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
        presenter->presentModalViewController(navigation, false);
        screen->view();
        // If presenting did not already make the screen visible, viewDidAppear is sent by hand so
        // its appear-time setup runs.
        if (!screen->isVisible())
            screen->viewDidAppear(false);
        return screen;
    }

    // Library mode, as the photo library's album grid opens it: the album's items, the pressed one
    // first, and the album itself.
    std::shared_ptr<ImageViewScrollController>
    openLibrary(const std::shared_ptr<platform::photos::AssetsGroup>& group, std::size_t first) {
        auto made = platform::ui::ScreenRegistry::shared().make("ImageViewScrollController");
        auto screen = std::dynamic_pointer_cast<ImageViewScrollController>(made);
        EXPECT_TRUE(screen);
        auto* face = dynamic_cast<shell::IImageViewer*>(made.get());
        // In library mode the current item is named by the asset's URL rather than a file name,
        // and the group is handed over too.
        const auto assets = group->assets();
        face->setLibraryAssets(assets);
        face->setCurrentItem(assets[first]->url());
        face->setGroup(group);
        navigation = std::make_shared<NavigationController>(screen);
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
        presenter->presentModalViewController(navigation, false);
        screen->view();
        if (!screen->isVisible())
            screen->viewDidAppear(false);
        return screen;
    }

    // The page of `item` once it shows a picture (and, for a video, its play button).
    static ImageScrollView* shownPage(const ImageViewScrollController& screen, std::uint32_t item,
                                      bool video) {
        ImageScrollView* found = nullptr;
        platform::foundation::MainLoop::main().runUntil(
            [&] {
                // Each pass checks all three slots for one showing the item with an image, plus a
                // play button for videos. Returns null if none turns up within 60 seconds.
                for (std::size_t i = 0; i < 3; ++i) {
                    const auto& page = screen.slot(i);
                    if (page && page->imageIndex() == item && page->imageView()->image() &&
                        (!video || page->playButton()))
                        found = page.get();
                }
                return found != nullptr;
            },
            std::chrono::seconds(60));
        return found;
    }

    static std::vector<long> slotItems(const ImageViewScrollController& screen) {
        std::vector<long> items;
        for (std::size_t i = 0; i < 3; ++i)
            items.push_back(screen.slot(i) ? static_cast<long>(screen.slot(i)->imageIndex()) : -1);
        return items;
    }

    // Button titles in order, so a test can compare the whole sheet or find one button by its
    // localized title.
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
    // Slots hold the item and its neighbours, clamped at the ends: opened at the last of 10 they
    // hold 7, 8, 9, and a single item uses slot 0 only. Rewind is off at the first item and
    // forward is off at the last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto screen = open(pictures(c.items), c.first);
        EXPECT_EQ(slotItems(*screen), c.slots);
        EXPECT_EQ(screen->currentIndex(), c.first);
        // Opening scrolls straight to the opening item's page.
        EXPECT_EQ(screen->scrollView()->contentOffset().x, screen->frameForPageAtIndex(c.first).origin.x);
        EXPECT_EQ(screen->findByTag(ImageViewScrollController::rewindTag)->isEnabled(), c.rewind);
        EXPECT_EQ(screen->findByTag(ImageViewScrollController::forwardTag)->isEnabled(), c.forward);
        EXPECT_EQ(screen->title(), c.title);
        EXPECT_FALSE(screen->areBarsShown()) << "the viewer opens full-screen";
    }
}

TEST_F(ImageViewerTest, TheToolbarOverThePagesShowsItsItemsAndTheyWork) {
    auto screen = open(pictures(3), 0);
    platform::ui::Toolbar* toolbar = nullptr;
    // The toolbar is looked for among the screen view's own subviews.
    for (const auto& child : screen->view()->subviews())
        if (auto* bar = dynamic_cast<platform::ui::Toolbar*>(child.get()))
            toolbar = bar;
    ASSERT_NE(toolbar, nullptr);
    auto* forward = dynamic_cast<platform::ui::Control*>(
        toolbar->viewForItem(screen->findByTag(ImageViewScrollController::forwardTag).get()));
    ASSERT_NE(forward, nullptr);
    // Tapping the bar's own control, not calling the method, shows the forward item is wired to
    // its action.
    forward->tap();
    EXPECT_EQ(screen->currentIndex(), 1u);
    // Starting the show swaps the play item for pause on the bar; pausing ends the show before the
    // test closes.
    screen->playPhoto();
    EXPECT_NE(toolbar->viewForItem(screen->findByTag(ImageViewScrollController::pauseTag).get()), nullptr)
        << "the pause item takes the play item's place on the bar";
    screen->pausePhoto();
}

TEST_F(ImageViewerTest, ItsBarsAreBlackAndTranslucentWhileItShowsAndTheEarlierLookComesBack) {
    // Pushed onto a stack whose bar has its own look.
    auto below = std::make_shared<platform::ui::ViewController>();
    navigation = std::make_shared<NavigationController>(below);
    presenter = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(presenter);
    presenter->presentModalViewController(navigation, false);
    navigation->view();
    // The stack's own look, style 0 and opaque, which the viewer must restore when it leaves.
    navigation->setBarStyle(0);
    navigation->setBarTranslucent(false);
    const auto names = pictures(2);
    auto screen = std::dynamic_pointer_cast<ImageViewScrollController>(
        platform::ui::ScreenRegistry::shared().make("ImageViewScrollController"));
    ASSERT_TRUE(screen);
    screen->setFolderpath(folder);
    screen->setCurrentItem(names[0]);
    screen->setMultiAssets(names);
    // Pushed rather than presented, so the viewer changes a bar that belongs to the stack below
    // it.
    navigation->pushViewController(screen, false);
    ASSERT_TRUE(screen->isVisible());

    EXPECT_EQ(navigation->barStyle(), 1);
    EXPECT_TRUE(navigation->isBarTranslucent());
    EXPECT_EQ(navigation->navigationBar()->backgroundColor().alpha, 0.5) << "the pictures show beneath";
    platform::ui::Toolbar* toolbar = nullptr;
    for (const auto& child : screen->view()->subviews())
        if (auto* bar = dynamic_cast<platform::ui::Toolbar*>(child.get()))
            toolbar = bar;
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->barStyle(), 1);
    EXPECT_TRUE(toolbar->isTranslucent());
    EXPECT_EQ(toolbar->backgroundColor().alpha, 0.5);

    // Popping brings back the style, the translucency and the standard bar background.
    navigation->popViewControllerAnimated(false);
    EXPECT_EQ(navigation->barStyle(), 0);
    EXPECT_FALSE(navigation->isBarTranslucent());
    EXPECT_EQ(navigation->navigationBar()->backgroundColor(), platform::ui::style::barBackground());
}

TEST_F(ImageViewerTest, ADragAcrossAFittedPicturePagesTheViewer) {
    using platform::ui::TouchPhase;
    auto screen = open(pictures(3), 0);
    ASSERT_TRUE(shownPage(*screen, 0, false));
    // A leftward drag from x 250 to 30 in 20-point steps, 10 ms apart, over a picture at its
    // fitted size.
    window->sendFinger(0, TouchPhase::Began, {250, 240});
    for (double x = 230; x >= 30; x -= 20) {
        advance(0.01);
        window->sendFinger(0, TouchPhase::Moved, {x, 240});
    }
    window->sendFinger(0, TouchPhase::Ended, {30, 240});
    ASSERT_TRUE(loop().runUntil(
        [&] {
            // Each poll moves the test clock 50 ms so the scroll can settle on the next page.
            advance(0.05);
            return screen->currentIndex() == 1u;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(screen->title(), "2/3(IMG_0001.JPG)");
}

TEST_F(ImageViewerTest, TurningKeepsTheShownPageAndItsZoom) {
    using platform::ui::InterfaceOrientation;
    auto screen = open(pictures(5), 2);
    auto& app = platform::ui::Application::sharedApplication();
    // A turn sends the three rotation calls in order and changes the status bar orientation
    // between the first two, so the later calls see the new orientation.
    const auto turn = [&](InterfaceOrientation to) {
        const auto from = app.statusBarOrientation();
        screen->willRotateToInterfaceOrientation(to, 0);
        app.setStatusBarOrientation(to);
        screen->willAnimateRotationToInterfaceOrientation(to, 0);
        screen->didRotateFromInterfaceOrientation(from);
    };
    // The page showing item 2 is found and zoomed to 3. Each turn must keep that same page object
    // and its zoom.
    std::shared_ptr<ImageScrollView> shown;
    for (std::size_t i = 0; i < 3; ++i)
        if (screen->slot(i) && screen->slot(i)->imageIndex() == 2)
            shown = screen->slot(i);
    ASSERT_TRUE(shown);
    shown->setZoomScale(3);

    struct Case {
        InterfaceOrientation to;
        double pageWidth;
    } cases[] = {{InterfaceOrientation::LandscapeLeft, 480}, {InterfaceOrientation::Portrait, 320}};
    // Pages sit one page width plus gap apart, so item 2 starts at 2 × (480 + gap) in landscape
    // and at 2 × (320 + gap) in portrait.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageWidth);
        turn(c.to);
        EXPECT_EQ(screen->currentIndex(), 2u);
        EXPECT_DOUBLE_EQ(screen->scrollView()->contentOffset().x,
                         2 * (c.pageWidth + ImageViewScrollController::gap));
        EXPECT_DOUBLE_EQ(shown->frame().origin.x, screen->scrollView()->contentOffset().x);
        EXPECT_DOUBLE_EQ(shown->frame().size.width, c.pageWidth);
        EXPECT_DOUBLE_EQ(shown->zoomScale(), 3);
    }
}

TEST_F(ImageViewerTest, PagingRecyclesOnlyThePageThatLeavesTheWindow) {
    auto screen = open(pictures(10), 4);
    // Opened at 4, the slots hold 3, 4, 5 in order.
    const auto page4 = screen->slot(1);
    const auto page5 = screen->slot(2);
    const auto page3 = screen->slot(0);
    // Moving to 5 needs pages 4, 5, 6. Pages 4 and 5 stay, and only the page of 3, now out of
    // range, is reused for 6 and moved to its frame.
    screen->fowardPhoto();
    EXPECT_EQ(screen->currentIndex(), 5u);
    EXPECT_EQ(page4->imageIndex(), 4u);
    EXPECT_EQ(page5->imageIndex(), 5u);
    EXPECT_EQ(page3->imageIndex(), 6u) << "the page of item 3 moves to item 6";
    EXPECT_EQ(page3->frame().origin.x, screen->frameForPageAtIndex(6).origin.x);
    // Two steps back from 5 reach 3.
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
    // Deleting the middle of 3 shows the next one, now 2 of 2. Deleting the last of 4 shows the
    // one before, 3 of 3. Deleting the only item closes the viewer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto names = pictures(c.items);
        auto screen = open(names, c.deleted);
        // deletePhoto only asks; the sheet's first button, OK, removes the file.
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
    auto names = pictures(1);
    // Four zero bytes under a .MOV name are enough, since only the sheet's buttons are checked.
    names.push_back("clip.MOV");
    tests::writeBytes(folder + "/clip.MOV", {0, 0, 0, 0});
    struct Case {
        std::size_t item;
        bool assign;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        auto screen = open(names, c.item);
        screen->actionSelect();
        ASSERT_TRUE(screen->actionSheet());
        const auto titles = sheetTitles(*screen->actionSheet());
        EXPECT_EQ(titles.front(), localizedString("Email"));
        EXPECT_EQ(titles.back(), localizedString("Cancel"));
        EXPECT_NE(std::find(titles.begin(), titles.end(), localizedString("Open In...")), titles.end());
        EXPECT_EQ(std::find(titles.begin(), titles.end(), localizedString("AssignToContact")) != titles.end(),
                  c.assign);
        screen->dismissActionSheet();
    }
}

// Stands in for the contacts subsystem's picker, reached by its screen name.
struct FakePeoplePicker : platform::ui::ViewController, IPeoplePicker {
    // Keeps the delegate the viewer sets, so the test can answer as the picker would.
    void setDelegate(IPickMultiplePeopleController* delegate) override { receiver = delegate; }
    IPickMultiplePeopleController* receiver = nullptr;
};

TEST_F(ImageViewerTest, AssignToContactMakesTheShownPhotoThePersonsPicture) {
    std::shared_ptr<FakePeoplePicker> picker;
    // The factory's captured reference lets the test reach the instance the viewer asked for.
    platform::ui::ScreenRegistry::shared().registerScreen("PickMultiplePeopleController",
                                                          [&](const std::string&) {
                                                              picker = std::make_shared<FakePeoplePicker>();
                                                              return picker;
                                                          });
    // One person is saved first, so rereading the book later can show whether the picture was
    // stored.
    auto book = platform::addressbook::AddressBook::create();
    ASSERT_TRUE(book);
    auto person = platform::addressbook::Record::createPerson();
    ASSERT_TRUE(book->addRecord(person));
    ASSERT_TRUE(book->save());

    auto screen = open(pictures(2), 1);
    screen->actionSelect();
    const auto titles = sheetTitles(*screen->actionSheet());
    const auto assign = std::find(titles.begin(), titles.end(), localizedString("AssignToContact"));
    ASSERT_NE(assign, titles.end());
    // The button is found by its title, because its index depends on what the sheet offers.
    screen->clickedButtonAtIndex(*screen->actionSheet(), static_cast<int>(assign - titles.begin()));
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->receiver, screen.get());
    EXPECT_TRUE(screen->peoplePicker());

    // Finishing the pick with that person closes the picker and stores the shown photo; the
    // 8-pixel width read back below is item 1's picture.
    EXPECT_TRUE(picker->receiver->PickMultiplePeopleControllerFinished({person}));
    EXPECT_FALSE(screen->peoplePicker());
    auto reread = platform::addressbook::AddressBook::create();
    ASSERT_TRUE(reread);
    auto stored = reread->personWithRecordID(person->recordID());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->hasImageData());
    auto data = stored->imageData();
    ASSERT_TRUE(data);
    auto image = platform::graphics::Image::fromData(*data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 8);
    // Unregistered at the end so no later test gets this fake.
    platform::ui::ScreenRegistry::shared().unregisterScreen("PickMultiplePeopleController");
}

TEST_F(ImageViewerTest, AVideoInTheSlideshowPlaysInFullThenTheShowGoesOn) {
    auto names = pictures(2);
    // The clip sits between the two pictures, at item 1.
    names.insert(names.begin() + 1, "clip.MOV");
    tests::writeBytes(folder + "/clip.MOV", {0, 0, 0, 0});
    auto screen = open(names, 0);
    screen->playPhoto();
    // The first step of the show, at 1.1 s on the test clock, reaches the clip.
    advance(1.1); // the first step brings the video
    EXPECT_EQ(screen->currentIndex(), 1u);
    EXPECT_FALSE(screen->moviePlayer()) << "the fade comes first";
    advance(4.1);
    // The stand-in clip holds no media, so the player may already have ended with an error, which
    // moves the show on as well; while it is still up, leaving it does the same.
    if (auto movie = screen->moviePlayer()) {
        EXPECT_EQ(movie->contentURL(), WebURL::fileURL(folder + "/clip.MOV"));
        movie->done();
    }
    ASSERT_TRUE(platform::foundation::MainLoop::main().runUntil(
        [&] { return !screen->moviePlayer() && screen->currentIndex() == 2u; }, std::chrono::seconds(60)));
    EXPECT_TRUE(screen->isAutoPlay()) << "the player covering the viewer does not end the show";
    EXPECT_EQ(screen->currentIndex(), 2u);
    screen->pausePhoto();
}

TEST_F(ImageViewerTest, ThePlayButtonOfAVideoPagePlaysItToTheEndAndGivesThePageBack) {
    // Playback runs in real time: the loop follows the real clock here.
    loop().useTestClock(false);
    // Playback output goes to the sink named in the call; the other name is set back at the end so
    // later tests are not affected.
    platform::media::MediaPlayback::setAudioSinkName("fakesink");
    auto names = pictures(1);
    names.push_back("clip.mov");
    // A playable movie file is written so playback can reach its end.
    ASSERT_TRUE(tests::writeQuickTimeMovie(folder + "/clip.mov"));
    auto screen = open(names, 1);
    ImageScrollView* page = nullptr;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            for (std::size_t i = 0; i < 3; ++i)
                if (screen->slot(i) && screen->slot(i)->imageIndex() == 1 && screen->slot(i)->playButton())
                    page = screen->slot(i).get();
            return page != nullptr;
        },
        std::chrono::seconds(60)));
    // Nothing holds the screen awake before playing; playing takes the hold and the end gives it
    // back.
    EXPECT_FALSE(app().isIdleTimerDisabled());

    page->playButton()->tap();
    auto movie = screen->moviePlayer();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->contentURL(), WebURL::fileURL(folder + "/clip.mov"));
    EXPECT_TRUE(app().isIdleTimerDisabled()) << "awake while it plays";
    // The player goes away on its own at the end; its Ended state shows it was not stopped early.
    ASSERT_TRUE(loop().runUntil([&] { return !screen->moviePlayer(); }, std::chrono::seconds(60)));
    EXPECT_EQ(movie->moviePlayer()->state(), platform::media::MediaPlayback::State::Ended)
        << "played to its end";
    EXPECT_FALSE(app().isIdleTimerDisabled());
    EXPECT_EQ(screen->currentIndex(), 1u);
    EXPECT_FALSE(screen->isAutoPlay()) << "no slideshow starts after it";
    EXPECT_EQ(navigation->topViewController(), screen.get());
    platform::media::MediaPlayback::setAudioSinkName("autoaudiosink");
}

TEST_F(ImageViewerTest, OverTheLibraryItPagesThroughAnAlbumsPicturesAndVideos) {
    // Files in the media folder's Trip folder form an album seen through AssetsLibrary. The order
    // of its four assets is not assumed, so the indexes of b.png and clip.mov are looked up.
    const auto album = platform::foundation::ApplicationHome::media() / "Trip";
    fs::create_directories(album);
    ASSERT_TRUE(tests::writePicture((album / "a.jpg").string(), 40, 30));
    ASSERT_TRUE(tests::writePicture((album / "b.png").string(), 30, 40));
    ASSERT_TRUE(tests::writeQuickTimeMovie((album / "clip.mov").string()));
    ASSERT_TRUE(tests::writePicture((album / "c.jpg").string(), 50, 20));
    auto groups = platform::photos::AssetsLibrary::create()->groups();
    ASSERT_TRUE(groups);
    const auto trip =
        std::find_if(groups->begin(), groups->end(), [](auto& g) { return g->name() == "Trip"; });
    ASSERT_NE(trip, groups->end());
    const auto assets = (*trip)->assets();
    ASSERT_EQ(assets.size(), 4u);
    std::uint32_t photo = 0;
    std::uint32_t video = 0;
    for (std::uint32_t i = 0; i < assets.size(); ++i) {
        if (assets[i]->path().filename() == "b.png")
            photo = i;
        if (assets[i]->path().filename() == "clip.mov")
            video = i;
    }

    auto screen = openLibrary(*trip, photo);
    // Library mode reports isSystem and offers no trash item. The page shows b.png at its own
    // 30x40.
    EXPECT_TRUE(screen->isSystem());
    EXPECT_EQ(screen->currentIndex(), photo);
    EXPECT_EQ(screen->title(), std::to_string(photo + 1) + "/4(b.png)");
    EXPECT_FALSE(screen->findByTag(ImageViewScrollController::trashTag)) << "an album's items stay";
    auto* page = shownPage(*screen, photo, false);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->imageView()->image()->pixelWidth(), 30);
    EXPECT_EQ(page->imageView()->image()->pixelHeight(), 40);
    EXPECT_FALSE(page->playButton());
    // Asking for the image at NSNotFound gives nothing rather than a page.
    EXPECT_FALSE(screen->CreateImageByIndex(ImageViewScrollController::NSNotFound));
    screen->actionSelect();
    auto titles = sheetTitles(*screen->actionSheet());
    EXPECT_NE(std::find(titles.begin(), titles.end(), localizedString("AssignToContact")), titles.end());
    screen->dismissActionSheet();

    // Paging to the video: its still with the play button, played from the library's file.
    screen->scrollViewToPageIndex(video);
    EXPECT_EQ(screen->currentIndex(), video);
    EXPECT_EQ(screen->title(), std::to_string(video + 1) + "/4(clip.mov)");
    auto* moviePage = shownPage(*screen, video, true);
    ASSERT_TRUE(moviePage);
    EXPECT_TRUE(screen->isVideo(static_cast<std::int32_t>(video)));
    EXPECT_FALSE(screen->isVideo(static_cast<std::int32_t>(photo)));
    // The video's URL points at the library's file, and that same URL is what the player gets.
    EXPECT_EQ(screen->getItemURL(static_cast<std::int32_t>(video)),
              WebURL::fileURL((album / "clip.mov").string()));
    screen->actionSelect();
    titles = sheetTitles(*screen->actionSheet());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), localizedString("AssignToContact")), titles.end());
    screen->dismissActionSheet();
    moviePage->playButton()->tap();
    auto movie = screen->moviePlayer();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->contentURL(), WebURL::fileURL((album / "clip.mov").string()));
    movie->done();
    EXPECT_FALSE(screen->moviePlayer());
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

    // The first step comes between 0.9 and 1.1 s and the next between 4.9 and 5.1 s, so after the
    // first step each picture stays about 4 s.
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
    // Ten more seconds leave the index at 1, so no step timer is still running after the pause.
    advance(10);
    EXPECT_EQ(screen->currentIndex(), 1u);
}

TEST_F(ImageViewerTest, ASwipeDuringTheSlideshowStopsItWhereItHadGot) {
    using platform::ui::TouchPhase;
    struct Case {
        double from;
        double to;
    } cases[] = {{250, 30}, {30, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        auto screen = open(pictures(5), 0);
        screen->playPhoto();
        advance(1.1);
        ASSERT_EQ(screen->currentIndex(), 1u);
        ASSERT_TRUE(screen->slideShowView());
        // Waits until the show's own view has reached item 1 too, so the swipe lands mid-show.
        ASSERT_TRUE(loop().runUntil([&] { return screen->slideShowView()->imageIndex() == 1u; },
                                    std::chrono::seconds(60)));
        const double step = c.to > c.from ? 20 : -20;
        window->sendFinger(0, TouchPhase::Began, {c.from, 240});
        // x moves 20 points at a time toward the end point inclusive: 230, 210 … 30 in the first
        // case.
        for (double x = c.from + step; step > 0 ? x <= c.to : x >= c.to; x += step) {
            advance(0.01);
            window->sendFinger(0, TouchPhase::Moved, {x, 240});
        }
        window->sendFinger(0, TouchPhase::Ended, {c.to, 240});
        EXPECT_FALSE(screen->isAutoPlay());
        EXPECT_FALSE(screen->slideShowView());
        EXPECT_FALSE(app().isIdleTimerDisabled());
        EXPECT_TRUE(screen->findByTag(ImageViewScrollController::playTag));
        // Either direction stops the show at item 1, where it had got, and puts the scroll view
        // back on that page instead of paging.
        EXPECT_EQ(screen->currentIndex(), 1u);
        EXPECT_EQ(screen->currentItem(), "IMG_0001.JPG");
        EXPECT_EQ(screen->scrollView()->contentOffset().x, screen->frameForPageAtIndex(1).origin.x);
        advance(10);
        EXPECT_EQ(screen->currentIndex(), 1u) << "the show stays stopped";
        // Each case closes its screen and recreates the folder, so the next case starts fresh.
        screen->cancelAct();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

TEST_F(ImageViewerTest, ClosingDuringASlideshowGivesTheHoldBack) {
    auto screen = open(pictures(3), 0);
    screen->playPhoto();
    EXPECT_TRUE(app().isIdleTimerDisabled());
    // cancelAct alone, with no pause first, must give back the hold taken by playPhoto.
    screen->cancelAct();
    EXPECT_FALSE(app().isIdleTimerDisabled());
}

// Closed while its pages are still being read: nothing the readers hold keeps the screen, and what
// they read afterwards reaches neither it nor its pages (the sanitizer build sees a touch).
TEST_F(ImageViewerTest, ClosingWhilePagesLoadLeavesNothingBehind) {
    std::weak_ptr<ImageViewScrollController> closed;
    std::weak_ptr<ImageScrollView> page;
    {
        auto screen = open(pictures(12), 5);
        closed = screen;
        // Slot 1 is the page of the opening item, 5.
        page = screen->slot(1);
        ASSERT_FALSE(page.expired());
        screen->cancelAct();
        presenter->dismissModalViewControllerAnimated(false);
        window->setRootViewController(nullptr);
        navigation.reset();
        presenter.reset();
    }
    EXPECT_TRUE(closed.expired());
    EXPECT_TRUE(page.expired());
    // Whatever was on its way is let through the loop.
    auto again = open(pictures(12), 0);
    EXPECT_TRUE(shownPage(*again, 0, false));
}

// Opened without a list, the viewer lists its folder on a worker: it shows its black background at
// once and the pictures and videos once the listing answers, at the item it was opened on.
TEST_F(ImageViewerTest, WithoutAListTheFolderIsListedOffTheMainThread) {
    const auto names = pictures(3);
    // A text file and a folder with a picture's name must both stay out of the listing.
    std::ofstream(folder + "/notes.txt") << "not a picture";
    fs::create_directories(folder + "/Album.png"); // a folder, whatever its name
    struct Case {
        std::int32_t displayType;
        std::vector<std::string> listed;
    } cases[] = {
        {0, names}, {3, {names[1], names[0], names[2]}}, // largest first
    };
    // Rewriting item 1 at 40x30 makes it the largest file, so display type 3 lists it first while
    // type 0 keeps name order.
    EXPECT_TRUE(tests::writePicture(folder + "/" + names[1], 40, 30));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displayType);
        auto screen = open(names, 1, false, c.displayType);
        EXPECT_TRUE(screen->multiAssets().empty()) << "nothing listed on the main thread";
        ASSERT_TRUE(loop().runUntil([&] { return !screen->multiAssets().empty(); }));
        EXPECT_EQ(screen->multiAssets(), c.listed);
        // The opening item keeps its name, so its index is looked up in the expected listing: 1
        // for type 0 and 0 for type 3.
        const auto at = static_cast<std::uint32_t>(std::find(c.listed.begin(), c.listed.end(), names[1]) -
                                                   c.listed.begin());
        EXPECT_EQ(screen->currentIndex(), at);
        EXPECT_TRUE(shownPage(*screen, at, false));
        EXPECT_EQ(screen->scrollView()->contentOffset().x, screen->frameForPageAtIndex(at).origin.x);
    }

    // Closed before its listing answers: the answer finds no screen and runs nothing (the sanitizer
    // build would name a reply that reached the freed screen).
    auto gone = open(names, 0, false);
    // The listing job is taken before closing and run to its end once the screen is freed, so its
    // reply must find nothing.
    auto listing = gone->listingJob();
    const std::weak_ptr<ImageViewScrollController> watched = gone;
    gone->cancelAct();
    presenter->dismissModalViewControllerAnimated(false);
    window->setRootViewController(nullptr);
    navigation.reset();
    presenter.reset();
    gone.reset();
    ASSERT_TRUE(watched.expired());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(vx::tests::finishJob(listing));
}

TEST_F(ImageViewerTest, ATapShowsTheBarsForFiveSeconds) {
    auto screen = open(pictures(3), 0);
    screen->showHoverView();
    EXPECT_TRUE(screen->areBarsShown());
    advance(4.9);
    EXPECT_TRUE(screen->areBarsShown());
    advance(0.2);
    EXPECT_FALSE(screen->areBarsShown());
    // Two calls in a row: the first shows the bars again and the second hides them.
    screen->showHoverView();
    screen->showHoverView();
    EXPECT_FALSE(screen->areBarsShown()) << "a second tap hides them at once";
}

} // namespace
} // namespace vx
