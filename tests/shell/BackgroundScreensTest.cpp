/*
 * Tests the two background screens: the custom-background screen keeps one portrait/landscape
 * picture pair, and the player screen keeps a numbered list of pairs. Each test opens a screen
 * inside a navigation controller, simulates the bar-button tap and a pick in the image picker,
 * then checks several results. These are the files written under the documents folder, the stored
 * UserDefaults entries, posted notifications, the table rows and the preview's alpha. Helpers
 * build solid images and read raw bytes, and PostCounter observes one notification for its
 * lifetime. TearDown turns the photo library back on, since one test makes it unavailable.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/OtherBackgroundController.hpp"
#include "shell/PlayBackgroundController.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace vx::platform::ui;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::NotificationCenter;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;
using vx::platform::graphics::Image;
using vx::shell::BackgroundBaseController;
using vx::shell::OtherBackgroundController;
using vx::shell::PlayBackgroundController;

// Builds a width x height image of one shade with three bytes per pixel; the byte count is
// computed in size_t.
std::shared_ptr<const Image> solid(int width, int height, std::uint8_t shade) {
    return Image::fromPixels(
        width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, shade), false);
}

// Reads a whole file as bytes; a missing file gives an empty vector, because the failed stream's
// iterators compare equal at once.
std::vector<std::uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts the posts of one notification while it lives.
class PostCounter {
public:
    // Registers in the constructor and removes the token in the destructor, so the lambda
    // capturing this is never called after the counter is gone.
    explicit PostCounter(std::string_view name)
        : token_(NotificationCenter::defaultCenter().addObserver(std::string(name), nullptr,
                                                                 [this](const auto&) { ++posts; })) {}
    ~PostCounter() { NotificationCenter::defaultCenter().removeObserver(token_); }
    int posts = 0;

private:
    vx::platform::foundation::ObserverToken token_;
};

class BackgroundScreensTest : public vx::tests::ShellTest {
protected:
    void TearDown() override {
        ImagePickerController::setSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary, true);
        ShellTest::TearDown();
    }

    // Makes the screen the navigation root and that the window's root, so it loads inside a
    // window; the fixture keeps navigation alive for the test.
    template <class Screen> std::shared_ptr<Screen> open() {
        auto screen = std::make_shared<Screen>();
        navigation = std::make_shared<NavigationController>(screen);
        window->setRootViewController(navigation);
        return screen;
    }

    // The user taps the bar button and picks a picture in the picker it shows.
    static void pick(BackgroundBaseController& screen, std::shared_ptr<const Image> image) {
        // If the picker is not shown modally the ASSERT ends only this helper, not the calling
        // test, whose later checks then fail instead.
        screen.navigationItem().rightBarButtonItem()->tap();
        ASSERT_EQ(screen.modalViewController(), screen.imagePickerController());
        screen.imagePickerController()->pickImage(std::move(image));
    }

    fs::path otherFolder() const { return vx::FileOpertion::GetOtherBackgroundDirectory(); }
    fs::path playFolder() const { return vx::FileOpertion::GetPlayBackgroundDirectory(); }

    // The custom background is one stored string; after a removal the key is gone and screens show
    // the built-in background.
    static std::optional<std::string> storedOther() {
        return UserDefaults::standardUserDefaults().stringForKey(
            std::string(vx::keys::SystemOtherBackgroundImage));
    }
    static std::vector<std::string> storedPlay() {
        // A missing list reads as empty, so tests here cannot tell no list from an empty one.
        return vx::CommonUtil::getPlayBackgroundArray().value_or(std::vector<std::string>{});
    }
    // Writes the player list straight into the defaults as an array of strings, without going
    // through a screen.
    static void storePlayList(const std::vector<std::string>& entries) {
        Value::Array list;
        for (const auto& entry : entries)
            list.emplace_back(entry);
        UserDefaults::standardUserDefaults().setObject(Value(std::move(list)),
                                                       std::string(vx::keys::SystemPlayBackgroundImage));
    }
    void writeFile(const fs::path& path, std::string_view text = "picture") {
        // Creates the parent folders first so tests can seed files in folders that do not exist
        // yet.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::shared_ptr<NavigationController> navigation;
};

TEST_F(BackgroundScreensTest, APickedPictureIsStoredInBothFormsFittedToTheScreen) {
    struct Case {
        int width, height;
        int portraitWidth, portraitHeight, landscapeWidth, landscapeHeight;
    };
    // The phone's screen is 320 x 480: anything larger either way is redrawn to exactly that size,
    // aspect not kept, and to 480 x 320 for landscape; anything else is kept as it is, twice.
    const Case cases[] = {
        {320, 480, 320, 480, 320, 480}, {100, 60, 100, 60, 100, 60},      {321, 10, 320, 480, 480, 320},
        {10, 481, 320, 480, 480, 320},  {2000, 1000, 320, 480, 480, 320},
    };
    // Each case opens a fresh screen, and the pair is always Default1.png and
    // Landscape-Default1.png. 321 x 10 is one pixel too wide yet is stretched to the full 320 x
    // 480 and 480 x 320, while 100 x 60 fits and is stored unchanged twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto screen = open<OtherBackgroundController>();
        PostCounter changes(vx::keys::MFOtherBackgroundChangeNotification);
        pick(*screen, solid(c.width, c.height, 90));
        EXPECT_FALSE(screen->modalViewController()); // the picker is closed first

        const auto portrait = Image::fromFile(otherFolder() / "Default1.png");
        const auto landscape = Image::fromFile(otherFolder() / "Landscape-Default1.png");
        ASSERT_TRUE(portrait && landscape);
        EXPECT_EQ(portrait->pixelWidth(), c.portraitWidth);
        EXPECT_EQ(portrait->pixelHeight(), c.portraitHeight);
        EXPECT_EQ(landscape->pixelWidth(), c.landscapeWidth);
        EXPECT_EQ(landscape->pixelHeight(), c.landscapeHeight);
        // JPEG data whatever the name says.
        const auto data = bytesOf(otherFolder() / "Default1.png");
        ASSERT_GE(data.size(), 2u);
        // The two bytes are the JPEG start-of-image marker, checked instead of parsing the file.
        EXPECT_EQ(data[0], 0xFF);
        EXPECT_EQ(data[1], 0xD8);
        // When nothing was resized both files come from the same image, so their bytes must match
        // exactly.
        if (c.portraitWidth == c.landscapeWidth) {
            EXPECT_EQ(data, bytesOf(otherFolder() / "Landscape-Default1.png"));
        }

        // The stored path is relative to the documents folder and starts with a slash; it is not a
        // file-system path.
        EXPECT_EQ(storedOther(), "/System/Images/OtherBackgroundImages/Default1.png");
        EXPECT_EQ(changes.posts, 1);
        // The table lists the one stored picture, and the screen already previews it at the
        // portrait width.
        ASSERT_EQ(screen->defaultTableView()->numberOfRows(0), 1);
        EXPECT_FALSE(screen->isSystemBackground());
        ASSERT_TRUE(screen->imageView()->image());
        EXPECT_EQ(screen->imageView()->image()->pixelWidth(), c.portraitWidth);
    }
}

// The transparency is saved after the pick, so the alpha checked later comes from the row tap, not
// from the pick.
TEST_F(BackgroundScreensTest, AStoredPictureRowShowsItsNameAndSizeAndPreviewsWithTheTransparency) {
    auto screen = open<OtherBackgroundController>();
    pick(*screen, solid(300, 200, 40));
    vx::CommonUtil::saveSystemTransparency(0.25);
    const auto cell = screen->defaultTableView()->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "Cell");
    EXPECT_EQ(cell->textLabel()->text(), "Default1.png");
    EXPECT_EQ(cell->textLabel()->font(), Font::boldSystemFont(15));
    // The detail text is the formatted size of the portrait file as it is on disk.
    EXPECT_EQ(cell->detailTextLabel()->text(),
              vx::CommonUtil::formattedFileSize(fs::file_size(otherFolder() / "Default1.png")));

    // The image is cleared first so the check proves the row tap loaded it again.
    screen->imageView()->setImage(nullptr);
    screen->defaultTableView()->tapRow({0, 0});
    ASSERT_TRUE(screen->imageView()->image());
    EXPECT_EQ(screen->imageView()->image()->pixelWidth(), 300);
    EXPECT_FLOAT_EQ(static_cast<float>(screen->imageView()->alpha()), 0.25f);
}

// Picking twice overwrites the same two files rather than adding a second numbered pair.
TEST_F(BackgroundScreensTest, SavingTheCustomBackgroundAgainReplacesTheOnePair) {
    auto screen = open<OtherBackgroundController>();
    pick(*screen, solid(200, 100, 30));
    pick(*screen, solid(50, 70, 200));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(otherFolder()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Sorted because directory_iterator gives no defined order.
    EXPECT_EQ(names, (std::vector<std::string>{"Default1.png", "Landscape-Default1.png"}));
    const auto portrait = Image::fromFile(otherFolder() / "Default1.png");
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->pixelWidth(), 50);
    // The portrait width of 50 shows the second pick won, and the list still holds the one path.
    EXPECT_EQ(screen->contentArray(),
              (std::vector<std::string>{"/System/Images/OtherBackgroundImages/Default1.png"}));
}

TEST_F(BackgroundScreensTest,
       RemovingTheCustomBackgroundDeletesBothFilesAndEveryScreenGoesBackToTheBuiltInOne) {
    // A second screen is loaded before the removal to show that removing the picture reaches
    // screens other than the one that deletes it.
    auto screen = open<OtherBackgroundController>();
    pick(*screen, solid(60, 60, 120));
    auto other = std::make_shared<vx::shell::AppOtherUIViewController>();
    other->view();
    EXPECT_FALSE(other->isSystemBackground());

    PostCounter changes(vx::keys::MFOtherBackgroundChangeNotification);
    // Deleting takes both the swipe and the confirmation, and both must succeed.
    ASSERT_TRUE(screen->defaultTableView()->swipeToDelete({0, 0}));
    ASSERT_TRUE(screen->defaultTableView()->confirmDelete());
    EXPECT_FALSE(fs::exists(otherFolder() / "Default1.png"));
    EXPECT_FALSE(fs::exists(otherFolder() / "Landscape-Default1.png"));
    EXPECT_FALSE(storedOther());
    EXPECT_EQ(changes.posts, 1);
    EXPECT_TRUE(other->isSystemBackground());
    EXPECT_TRUE(screen->isSystemBackground());
    // With no custom picture the list itself is absent, not just empty.
    EXPECT_FALSE(screen->contentArray());
    EXPECT_EQ(screen->defaultTableView()->numberOfRows(0), 0);
}

// The new number is the first one with no pair on disk before the pick, even if that pair is then
// dropped as stale. A pair is stale only when a non-empty stored list does not name it. For
// example, files 1 to 3 with list {1, 3} drop 2 and still add 4.
TEST_F(BackgroundScreensTest, PlayerPicturesTakeTheFirstFreeNumberAndDropStaleFiles) {
    struct Case {
        const char* name;
        std::vector<int> filesBefore;               // numbered pairs already on disk
        std::optional<std::vector<int>> listBefore; // numbers the stored list names; none: no list
        std::vector<std::string> extraList;         // further stored entries
        int expected;
        std::vector<int> deleted;
    };
    const Case cases[] = {
        {"listed pictures are kept", {1, 2}, std::vector<int>{1, 2}, {}, 3, {}},
        {"a file the list does not name is stale", {1}, std::vector<int>{}, {"/elsewhere.png"}, 2, {1}},
        {"stale in the middle", {1, 2, 3}, std::vector<int>{1, 3}, {}, 4, {2}},
        {"no list: files skipped, never deleted", {1, 2}, std::nullopt, {}, 3, {}},
        {"empty list: files skipped, never deleted", {1}, std::vector<int>{}, {}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no folder and no stored list so earlier cases cannot leak into it.
        fs::remove_all(playFolder());
        UserDefaults::standardUserDefaults().removeObjectForKey(
            std::string(vx::keys::SystemPlayBackgroundImage));
        for (int n : c.filesBefore) {
            writeFile(playFolder() / PlayBackgroundController::portraitName(n));
            writeFile(playFolder() / PlayBackgroundController::landscapeName(n));
        }
        // nullopt leaves the key unset, which the screen treats differently from an empty stored
        // list.
        if (c.listBefore) {
            std::vector<std::string> list;
            for (int n : *c.listBefore)
                list.push_back("/System/Images/PlayBackgroundImages/" +
                               PlayBackgroundController::portraitName(n));
            list.insert(list.end(), c.extraList.begin(), c.extraList.end());
            storePlayList(list);
        }
        // The expected list is this one with the new entry appended, so existing entries, even
        // ones outside the folder, are neither reordered nor removed.
        const auto before = storedPlay();

        auto screen = open<PlayBackgroundController>();
        pick(*screen, solid(40, 40, 70));

        const fs::path added = playFolder() / PlayBackgroundController::portraitName(c.expected);
        EXPECT_TRUE(Image::fromFile(added));
        EXPECT_TRUE(Image::fromFile(playFolder() / PlayBackgroundController::landscapeName(c.expected)));
        auto expectedList = before;
        expectedList.push_back("/System/Images/PlayBackgroundImages/" +
                               PlayBackgroundController::portraitName(c.expected));
        EXPECT_EQ(storedPlay(), expectedList);
        // Both files of a pair are checked, since they must go or stay together.
        for (int n : c.filesBefore) {
            const bool gone = std::find(c.deleted.begin(), c.deleted.end(), n) != c.deleted.end();
            EXPECT_EQ(fs::exists(playFolder() / PlayBackgroundController::portraitName(n)), !gone) << n;
            EXPECT_EQ(fs::exists(playFolder() / PlayBackgroundController::landscapeName(n)), !gone) << n;
        }
    }
}

// The player is notified only when its list goes from empty to one picture or from one picture to
// empty, not on every change.
TEST_F(BackgroundScreensTest, ThePlayerHearsOfItsListOnlyWhenItStartsOrStopsBeingEmpty) {
    auto screen = open<PlayBackgroundController>();
    PostCounter changes(vx::keys::MFPlayBackgroundChangeNotification);
    pick(*screen, solid(40, 40, 10));
    EXPECT_EQ(changes.posts, 1); // the first picture
    pick(*screen, solid(40, 40, 20));
    EXPECT_EQ(changes.posts, 1);
    ASSERT_EQ(screen->defaultTableView()->numberOfRows(0), 2);

    // Deleting one of two: no post; the files of that picture go, the other stays.
    ASSERT_TRUE(screen->defaultTableView()->swipeToDelete({0, 0}));
    ASSERT_TRUE(screen->defaultTableView()->confirmDelete());
    EXPECT_EQ(changes.posts, 1);
    EXPECT_FALSE(fs::exists(playFolder() / "Default1.png"));
    EXPECT_FALSE(fs::exists(playFolder() / "Landscape-Default1.png"));
    // Row 0 was Default1, so the remaining entry is Default2.
    EXPECT_EQ(storedPlay(), (std::vector<std::string>{"/System/Images/PlayBackgroundImages/Default2.png"}));

    // Deleting the only one posts.
    ASSERT_TRUE(screen->defaultTableView()->swipeToDelete({0, 0}));
    ASSERT_TRUE(screen->defaultTableView()->confirmDelete());
    EXPECT_EQ(changes.posts, 2);
    EXPECT_TRUE(storedPlay().empty());
    EXPECT_EQ(screen->defaultTableView()->numberOfRows(0), 0);
}

// Only the end of a touch stores the value. Each of the three lift events stores its value and
// sets the alpha of both screens' image views, including the one that is not in the window.
TEST_F(BackgroundScreensTest, LiftingTheTransparencySliderStoresItAndEveryScreenFollows) {
    auto screen = open<OtherBackgroundController>();
    pick(*screen, solid(50, 50, 60));
    auto other = std::make_shared<vx::shell::AppUIViewController>();
    other->view();
    // The bar is the table's header, 320 x 40 on the phone.
    const auto bar = screen->transparencyView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(screen->defaultTableView()->tableHeaderView(), bar);
    EXPECT_EQ(bar->frame(), Rect(0, 0, 320, 40));
    const auto slider = bar->progress();
    EXPECT_EQ(slider->value(), 1.0f); // nothing stored yet: opaque

    slider->slideTo(0.3f); // still dragging: nothing stored
    EXPECT_FALSE(
        UserDefaults::standardUserDefaults().stringForKey(std::string(vx::keys::SYSTEM_TRANSPARENCY)));

    for (unsigned lift : {ControlEventTouchUpInside, ControlEventTouchUpOutside, ControlEventTouchDragExit}) {
        // A different value per event shows that each event stored its own value rather than a
        // leftover one.
        const float value = lift == ControlEventTouchUpInside    ? 0.3f
                            : lift == ControlEventTouchUpOutside ? 0.6f
                                                                 : 0.45f;
        slider->slideTo(value);
        slider->sendActionsForControlEvents(lift);
        char text[32];
        // The value is stored as a string in %f form, so 0.3f becomes "0.300000"; formatting the
        // same float the same way keeps the rounding identical.
        std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
        EXPECT_EQ(
            UserDefaults::standardUserDefaults().stringForKey(std::string(vx::keys::SYSTEM_TRANSPARENCY)),
            text);
        EXPECT_FLOAT_EQ(static_cast<float>(other->imageView()->alpha()), value);
        EXPECT_FLOAT_EQ(static_cast<float>(screen->imageView()->alpha()), value);
    }

    // A new bar starts at the stored value.
    vx::shell::TransparencyView again(Rect(0, 0, 320, 40));
    // 0.45 is the last value stored, from the drag-exit case.
    EXPECT_FLOAT_EQ(again.progress()->value(), 0.45f);
}

TEST_F(BackgroundScreensTest, APreviewedPictureFollowsTheSliderEvenOverTheBuiltInBackground) {
    // The player's pictures are not the screens' background: this screen shows the built-in one, whose
    // alpha stays 1, until a row is previewed.
    auto screen = open<PlayBackgroundController>();
    pick(*screen, solid(50, 50, 60));
    EXPECT_TRUE(screen->isSystemBackground());
    const auto slider = screen->transparencyView()->progress();
    slider->slideTo(0.5f);
    // A tap is also a touch end, so 0.5 is stored, yet the built-in background's alpha stays
    // exactly 1.
    slider->tap();
    EXPECT_EQ(screen->imageView()->alpha(), 1.0);
    screen->defaultTableView()->tapRow({0, 0});
    slider->slideTo(0.2f);
    slider->tap();
    // Once a row is previewed, the slider sets that preview's alpha.
    EXPECT_FLOAT_EQ(static_cast<float>(screen->imageView()->alpha()), 0.2f);
}

// Cancelling writes nothing, not even the picture folder.
TEST_F(BackgroundScreensTest, ThePickerOnlyClosesOnCancelAndIsNotOfferedWithoutALibrary) {
    auto screen = open<OtherBackgroundController>();
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->title(), localizedString("PhotoLibrary"));
    screen->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(screen->modalViewController());
    EXPECT_EQ(screen->imagePickerController()->sourceType(), ImagePickerControllerSourceType::PhotoLibrary);
    screen->imagePickerController()->cancel();
    EXPECT_FALSE(screen->modalViewController());
    EXPECT_FALSE(fs::exists(otherFolder()));
    EXPECT_FALSE(storedOther());

    // With no photo library the bar-button tap presents nothing; TearDown turns the library back
    // on for later tests.
    ImagePickerController::setSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary, false);
    screen->navigationItem().rightBarButtonItem()->tap();
    EXPECT_FALSE(screen->modalViewController());
}

// On the pad idiom the picker sits in a popover anchored at the bar button instead of being modal,
// and a pick closes the popover.
TEST_F(BackgroundScreensTest, OnTheTabletThePickerIsAPopoverAtTheBarButton) {
    app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    auto screen = open<PlayBackgroundController>();
    const auto popover = screen->popover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->contentViewController(), screen->imagePickerController());
    screen->navigationItem().rightBarButtonItem()->tap();
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->anchorItem(), screen->navigationItem().rightBarButtonItem().get());
    EXPECT_FALSE(screen->modalViewController());
    // 900 x 900 is larger than the tablet's screen, so the portrait is redrawn to 768 x 1024.
    screen->imagePickerController()->pickImage(solid(900, 900, 5));
    EXPECT_FALSE(popover->isPopoverVisible());
    // The tablet's screen is 768 x 1024.
    const auto portrait = Image::fromFile(playFolder() / "Default1.png");
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->pixelWidth(), 768);
    EXPECT_EQ(portrait->pixelHeight(), 1024);
}

// Bytes that are not an image close the picker and raise an alert with text from the string table;
// nothing is written or stored.
TEST_F(BackgroundScreensTest, APictureThatCannotBeReadIsRefusedWithAMessage) {
    auto screen = open<OtherBackgroundController>();
    screen->navigationItem().rightBarButtonItem()->tap();
    screen->imagePickerController()->pickImageData({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    EXPECT_FALSE(screen->modalViewController());
    const auto alert = AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localizedString("PictureUnreadable"));
    EXPECT_NE(alert->message(), "PictureUnreadable"); // the text is in the table
    EXPECT_FALSE(fs::exists(otherFolder() / "Default1.png"));
    EXPECT_FALSE(storedOther());
    EXPECT_EQ(screen->defaultTableView()->numberOfRows(0), 0);
}

TEST_F(BackgroundScreensTest, APictureThatCannotBeWrittenIsNotStored) {
    struct Case {
        // Each case blocks one write, either with a folder where a file must go or with a regular
        // file where the picture folder must be.
        const char* blocked; // a folder sits where this file must go; "": the picture folder is a file
        bool play;
    };
    const Case cases[] = {
        {"Default1.png", false},
        {"Landscape-Default1.png", false},
        {"", false},
        {"Landscape-Default1.png", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.blocked) + (c.play ? " (player)" : " (custom)"));
        // Alerts from the previous case are dismissed so frontAlert finds this case's alert.
        AlertView::dismissAll();
        fs::remove_all(otherFolder());
        fs::remove_all(playFolder());
        const fs::path folder = c.play ? playFolder() : otherFolder();
        // The blocking folder holds a file, so it is not empty and cannot be opened as a file; an
        // empty name makes the picture folder itself a file.
        const fs::path blocker = *c.blocked ? folder / c.blocked / "inside" : folder;
        if (*c.blocked)
            fs::create_directories(blocker);
        else
            writeFile(blocker, "not a folder");
        std::shared_ptr<BackgroundBaseController> screen;
        if (c.play)
            screen = open<PlayBackgroundController>();
        else
            screen = open<OtherBackgroundController>();
        pick(*screen, solid(30, 30, 99));
        const auto alert = AlertView::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), localizedString("PictureNotSaved"));
        // Both stores stay empty whichever screen failed.
        EXPECT_FALSE(storedOther());
        EXPECT_TRUE(storedPlay().empty());
        // The blocker is left in place.
        EXPECT_TRUE(fs::exists(blocker));
        if (c.play) { // half a picture is not left behind
            EXPECT_FALSE(fs::is_regular_file(folder / "Default1.png"));
        }
        fs::remove_all(folder);
    }
}

// Stored paths that lead outside their picture folder still show as rows and can be deleted, but
// deleting only forgets them: no file is removed and no preview loads.
TEST_F(BackgroundScreensTest, StoredNamesOutsideTheirFolderAreForgottenButNothingThereIsDeleted) {
    ASSERT_TRUE(solid(4, 4, 50)->writeToFile(home.documents() / "Notes.png"));
    writeFile(home.documents() / "Landscape-Notes.png", "mine too");
    writeFile(home.root() / "outside.png", "not the application's");
    // The cases are a name at the documents root, a name that climbs out of it with .., and one
    // that starts in the folder and climbs back out.
    const std::string entries[] = {"/Notes.png", "/../outside.png",
                                   "/System/Images/OtherBackgroundImages/../../../Notes.png"};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry);
        UserDefaults::standardUserDefaults().setString(entry,
                                                       std::string(vx::keys::SystemOtherBackgroundImage));
        auto other = open<OtherBackgroundController>();
        ASSERT_EQ(other->defaultTableView()->numberOfRows(0), 1);
        other->defaultTableView()->tapRow({0, 0}); // no preview of a file elsewhere
        EXPECT_FALSE(other->imageView()->image());
        ASSERT_TRUE(other->defaultTableView()->swipeToDelete({0, 0}));
        ASSERT_TRUE(other->defaultTableView()->confirmDelete());
        EXPECT_FALSE(storedOther());

        // The same entry as a player list item is also dropped without touching any file.
        storePlayList({entry});
        auto play = open<PlayBackgroundController>();
        ASSERT_TRUE(play->defaultTableView()->swipeToDelete({0, 0}));
        ASSERT_TRUE(play->defaultTableView()->confirmDelete());
        EXPECT_TRUE(storedPlay().empty());

        // The landscape file next to Notes.png also survives, so the landscape name taken from an
        // outside entry is not deleted either.
        EXPECT_TRUE(fs::exists(home.documents() / "Notes.png"));
        EXPECT_TRUE(fs::exists(home.documents() / "Landscape-Notes.png"));
        EXPECT_TRUE(fs::exists(home.root() / "outside.png"));
    }

    // The shared helpers refuse a name that leads out of the documents folder, too.
    writeFile(home.root() / "Landscape-outside.png", "kept");
    // The removal helpers are called directly with a climbing path, and both files at the home
    // root must survive.
    vx::shell::CommonUtil::removeOtherBackgroundImage("/../outside.png");
    vx::shell::CommonUtil::removePlayBackgroundImage("/../outside.png");
    EXPECT_TRUE(fs::exists(home.root() / "outside.png"));
    EXPECT_TRUE(fs::exists(home.root() / "Landscape-outside.png"));
    // seen.png is a readable image, so an empty result can only come from the path, not from a bad
    // file.
    ASSERT_TRUE(Image::fromPixels(2, 2, std::vector<std::uint8_t>(12, 1), false)
                    ->writeToFile(home.root() / "seen.png"));
    UserDefaults::standardUserDefaults().setString("/../seen.png",
                                                   std::string(vx::keys::SystemOtherBackgroundImage));
    bool isSystem = true;
    EXPECT_FALSE(vx::shell::CommonUtil::getOtherBackgroundImagePath(&isSystem));
}

// registerScreens adds makers under the class names; unregistering them afterwards keeps them out
// of later tests that use the shared registry.
TEST_F(BackgroundScreensTest, TheScreensAreMadeByTheirInterfaceFileNames) {
    OtherBackgroundController::registerScreens();
    PlayBackgroundController::registerScreens();
    auto& registry = ScreenRegistry::shared();
    EXPECT_TRUE(
        std::dynamic_pointer_cast<OtherBackgroundController>(registry.make("OtherBackgroundController")));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<PlayBackgroundController>(registry.make("PlayBackgroundController")));
    registry.unregisterScreen("OtherBackgroundController");
    registry.unregisterScreen("PlayBackgroundController");
}

TEST_F(BackgroundScreensTest, UnloadingDropsTheListThePickerAndTheTable) {
    auto screen = std::make_shared<OtherBackgroundController>();
    screen->view();
    ASSERT_TRUE(screen->imagePickerController());
    // The screen is never placed in a window, so a memory warning unloads its view and releases
    // the table, the picker and the list with it.
    app().receiveMemoryWarning(); // not in a window: unloaded
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_FALSE(screen->defaultTableView());
    EXPECT_FALSE(screen->imagePickerController());
    EXPECT_FALSE(screen->contentArray());
    // Loading the view again rebuilds the picker.
    screen->view(); // and made again
    EXPECT_TRUE(screen->imagePickerController());
}

} // namespace
