/*
 * Tests small shell helpers using the ShellTest fixture: the notice view sized from its text, and
 * background and play pictures stored under the documents folder by relative name. It also covers
 * tablet image names, bar button and button factories, message alerts, the auto-hide timer of a
 * show-hidden screen, and the table base's section count. Pictures are one-pixel images whose
 * shade tells them apart once loaded back.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Animation.hpp"
#include "shell/AppShowHiddenController.hpp"
#include "shell/AppTableViewController.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/MessageUtil.hpp"
#include "shell/ViewUtil.hpp"

#include <filesystem>

using namespace vx::platform::ui;
using vx::platform::foundation::UserDefaults;
using vx::platform::graphics::Image;
using HelpersTest = vx::tests::ShellTest;

namespace {

// Writes a one-pixel grey picture after creating its folders. It returns the path so the call can
// be passed straight to a save call.
std::filesystem::path writePicture(const std::filesystem::path& path, std::uint8_t shade = 5) {
    std::filesystem::create_directories(path.parent_path());
    Image::fromPixels(1, 1, {shade, shade, shade}, false)->writeToFile(path);
    return path;
}

} // namespace

TEST_F(HelpersTest, NoticeViewIsMeasuredFromTheTextItShows) {
    vx::shell::BaseUIViewController screen;
    screen.view()->setFrame({0, 0, 320, 460});
    // The key fits one line of 31 characters; its English text needs two.
    vx::shell::ViewUtil::createNoticeView(screen, "PasswordNotEqualConfirm");
    auto label = screen.noticeLbl();
    ASSERT_TRUE(label);
    // The expected frames below are built from the measured line height of bold 20-point text.
    const double line = TextMeasurer::lineHeight(Font::boldSystemFont(20));
    EXPECT_EQ(label->text(), "password and its confirmation differ.");
    // Two lines plus 30 points of padding, centred on 230, the middle of the 460-high view, across
    // the full 320 width.
    EXPECT_EQ(label->frame(), Rect(0, 230 - (2 * line + 30) / 2, 320, 2 * line + 30));
    // The label starts its fade at 0.7 alpha.
    EXPECT_EQ(label->presentationAlpha(), 0.7);
    int stops = 0;
    vx::shell::ViewUtil::createNoticeView(screen, "OK", [&](bool) { ++stops; });
    EXPECT_EQ(screen.noticeLbl(), label); // made once, then reused
    // The reused label is resized to one line for the shorter text.
    EXPECT_EQ(label->frame().height(), line + 30);
    advance(2.0);
    EXPECT_EQ(label->presentationAlpha(), 1.0);
    // After two seconds the label is fully opaque, and the completion has run exactly once.
    EXPECT_EQ(stops, 1);
}

TEST_F(HelpersTest, BackgroundPicturesAreStoredRelativeAndRemovedWithTheirLandscapeForm) {
    bool isSystem = false;
    // With nothing saved, the built-in background is reported.
    vx::shell::CommonUtil::getOtherBackgroundImagePath(&isSystem);
    EXPECT_TRUE(isSystem);

    const auto picture = writePicture(home.documents() / "bg" / "pic.png");
    const auto landscape = writePicture(home.documents() / "bg" / "Landscape-pic.png");
    // Saving stores the path relative to the documents folder.
    vx::shell::CommonUtil::saveOtherBackgroundName(picture.string());
    EXPECT_EQ(
        UserDefaults::standardUserDefaults().stringForKey(std::string(vx::keys::SystemOtherBackgroundImage)),
        "/bg/pic.png");
    EXPECT_TRUE(vx::shell::CommonUtil::getOtherBackgroundImagePath(&isSystem));
    EXPECT_FALSE(isSystem);
    // Removing by relative name also deletes the Landscape- picture beside it and leaves no saved
    // list.
    vx::shell::CommonUtil::removeOtherBackgroundImage("/bg/pic.png");
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_FALSE(std::filesystem::exists(landscape));
    EXPECT_FALSE(vx::CommonUtil::getOtherBackgroundArray());
    vx::shell::CommonUtil::removeBackgroundLandscape("nothing-after-slash/"); // ignored
}

TEST_F(HelpersTest, PlayBackgroundsCycleAndStoreTheNextIndex) {
    bool isSystem = false;
    vx::shell::CommonUtil::getPlayBackgroundName(0, &isSystem);
    EXPECT_TRUE(isSystem); // no pictures: the built-in one
    std::uint8_t shade = 10;
    // The shade is raised before each write, so a, b and c get shades 20, 30 and 40.
    for (const char* name : {"a.png", "b.png", "c.png"})
        vx::shell::CommonUtil::savePlayBackgroundName(
            writePicture(home.documents() / name, shade += 10).string());
    ASSERT_EQ(vx::CommonUtil::getPlayBackgroundArray()->size(), 3u);
    const auto first = vx::shell::CommonUtil::getPlayBackgroundName(5, &isSystem); // outside: the first
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixel(0, 0)[0], 20);
    EXPECT_FALSE(isSystem);
    // Loading the first picture stores 1 as the next index.
    EXPECT_EQ(vx::CommonUtil::getPlayBackgroundIndex(), 1);
    EXPECT_EQ(vx::shell::CommonUtil::getPlayBackgroundName(2, &isSystem)->pixel(0, 0)[0], 40);
    // Index 2 loads c, shade 40, and stores 3. With three pictures, 3 is outside the list, and an
    // outside index gives the first picture.
    EXPECT_EQ(vx::CommonUtil::getPlayBackgroundIndex(), 3);
    // Removing by relative name drops the entry and deletes the file.
    vx::shell::CommonUtil::removePlayBackgroundImage("/b.png");
    EXPECT_EQ(vx::CommonUtil::getPlayBackgroundArray()->size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(home.documents() / "b.png"));
}

TEST_F(HelpersTest, TabletImageNames) {
    using vx::shell::CommonUtil;
    EXPECT_EQ(CommonUtil::getIpadImageName("Background.png"), "Background.png");
    app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // On the tablet, ~ipad goes before the last dot, and a name without a dot is left unchanged.
    EXPECT_EQ(CommonUtil::getIpadImageName("Background.png"), "Background~ipad.png");
    EXPECT_EQ(CommonUtil::getIpadImageName("a.b.png"), "a.b~ipad.png");
    EXPECT_EQ(CommonUtil::getIpadImageName("noext"), "noext");
    EXPECT_EQ(vx::shell::ControlUtil::imageSkinPath("play.png"), "Skin/0/play.png");
}

TEST_F(HelpersTest, BarButtonsReplaceTheScreensItems) {
    ViewController screen;
    int done = 0, added = 0;
    vx::shell::CommonUtil::createRightDoneItem(screen, [&] { ++done; });
    vx::shell::CommonUtil::createRightSystemItem(
        screen, [&] { ++added; }, SystemItemAdd);
    vx::shell::CommonUtil::createLeftButtonItem(
        screen, [] {}, "Edit");
    // Each create call replaces the right item, so only the Add item made last remains. Tapping it
    // runs its own action, not the done action.
    auto right = screen.navigationItem().rightBarButtonItem();
    EXPECT_EQ(right->systemItem(), SystemItemAdd);
    EXPECT_EQ(right->target(), &screen);
    right->tap();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(screen.navigationItem().leftBarButtonItem()->title(), "Edit");
    EXPECT_EQ(screen.navigationItem().leftBarButtonItem()->style(), BarButtonItemStyle::Bordered);
    // The now-playing item replaces the right item again, as a 30-point custom view.
    vx::shell::CommonUtil::createNowPlayingItem(screen, [&] { ++done; });
    screen.navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(screen.navigationItem().rightBarButtonItem()->customView()->frame(), Rect(0, 0, 30, 30));

    int pressed = 0;
    auto button = vx::shell::ControlUtil::newButtonWithTitle(
        "OK", nullptr, [&] { ++pressed; }, {0, 0, 80, 30}, nullptr, nullptr, true);
    button->tap();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(button->titleForState(ControlStateNormal), "OK");
    EXPECT_EQ(button->titleColorForState(ControlStateNormal), Color::black());
    // The button gets black title text and a stretchable background with 12-point caps.
    EXPECT_EQ(button->leftCapWidth(), 12);
    // A missing image leaves the custom view with an empty frame.
    EXPECT_EQ(vx::shell::ControlUtil::createCustomBarButtonItem(
                  "missing.png", [] {}, nullptr)
                  ->customView()
                  ->frame(),
              Rect());
}

TEST_F(HelpersTest, AlertsOfTheMessageHelper) {
    vx::shell::MessageUtil::alertMsg("Done.");
    auto alert = AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Done.");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    alert->tapButton(0);

    AlertViewDelegate delegate;
    // With a delegate, the text becomes the title, a Cancel button joins OK, and the tag is kept
    // on the alert.
    vx::shell::MessageUtil::alertMsg("Delete?", &delegate, 7);
    alert = AlertView::frontAlert();
    EXPECT_EQ(alert->title(), "Delete?");
    EXPECT_EQ(alert->tag(), 7);
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
    EXPECT_EQ(alert->delegate(), &delegate);
}

TEST_F(HelpersTest, AutoHideTimerIsReArmedAndSingle) {
    // Counts each time the hover view is shown, while still running the base behaviour.
    struct Screen : vx::shell::AppShowHiddenController {
        void showHoverView() override {
            ++shows;
            AppShowHiddenController::showHoverView();
        }
        int shows = 0;
    };
    auto screen = std::make_shared<Screen>();
    screen->view();
    auto& center = vx::platform::foundation::NotificationCenter::defaultCenter();
    center.postNotification(std::string(vx::shell::MEDIAPLAYBACKVIEW_NOTIFICATION));
    advance(5);
    // The second notice comes 5 seconds in and restarts the timer.
    center.postNotification(std::string(vx::shell::MEDIAPLAYBACKVIEW_NOTIFICATION));
    EXPECT_EQ(screen->shows, 2);
    // The timer fires 8 seconds after the last notice and then every 8 seconds: nothing at 7.9, a
    // show at 8.0, another at 16.
    advance(7.9);
    EXPECT_EQ(screen->shows, 2); // the first timer went with the second notice
    advance(0.1);
    EXPECT_EQ(screen->shows, 3);
    advance(8);
    EXPECT_EQ(screen->shows, 4);
    // Releasing stops both the timer and the notice observer, so neither time passing nor a new
    // notice shows the view again.
    screen->releaseObjectsShowHidden();
    advance(20);
    center.postNotification(std::string(vx::shell::MEDIAPLAYBACKVIEW_NOTIFICATION));
    EXPECT_EQ(screen->shows, 4);
    EXPECT_FALSE(screen->hasTimer());
}

TEST_F(HelpersTest, TableBaseCountsItsSections) {
    vx::shell::AppTableViewController screen;
    TableView table;
    // With no section array set, and with an empty one, the count is zero.
    EXPECT_EQ(screen.numberOfSections(table), 0);
    screen.setSectionArray(std::vector<vx::shell::AppTableViewController::Section>{});
    EXPECT_EQ(screen.numberOfSections(table), 0);
    // One section is counted per entry, including the empty second one. The base supplies only
    // counts, so the table makes no cells.
    screen.setSectionArray(std::vector<vx::shell::AppTableViewController::Section>{{1, 2, 3}, {}});
    table.setDataSource(&screen);
    table.reloadData();
    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRows(0), 3);
    EXPECT_TRUE(table.visibleCells().empty()); // the base supplies no cells
}
