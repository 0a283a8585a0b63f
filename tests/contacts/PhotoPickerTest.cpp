/*
 * Exercises the multi-image picker: albums listed from folders under a temporary Media root, an
 * album's grid of tiles, choosing by tap or select-all, the hold that opens a viewer, Done with
 * its delivery to the delegate, and the alerts for missing items, an unreadable library and
 * disabled location services. SetUp resets the shared application, shows a key window with an
 * empty root controller and points UPickPhotoUtil at a new AssetsLibrary. openPicker presents the
 * picker modally and runs the main loop until albums load. openAlbum taps an album's row and
 * returns the grid pushed onto the picker.
 */
#include "contacts/MultiAlbumPickerController.hpp"
#include "contacts/MultiAsset.hpp"
#include "contacts/MultiAssetCell.hpp"
#include "contacts/MultiAssetTablePicker.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/photos/AssetsLibrary.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/Window.hpp"
#include "shell/WebViewPreviewDataSource.hpp"
#include "support/MediaFixtures.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using vx::MultiAlbumPickerController;
using vx::MultiAsset;
using vx::MultiAssetCell;
using vx::MultiAssetTablePicker;
using vx::MultiImagePickerController;
using vx::platform::foundation::MainLoop;
using vx::platform::photos::Asset;
using vx::platform::ui::AlertView;
using vx::platform::ui::IndexPath;
using vx::platform::ui::ViewController;

// Records the outcome. Each finish replaces names with the delivered files' names in the order
// given, so a test can check delivery order.
struct RecordingDelegate : vx::MultiImagePickerControllerDelegate {
    void multiImagePickerController(MultiImagePickerController&,
                                    const std::vector<std::shared_ptr<Asset>>& assets) override {
        finished = true;
        names.clear();
        for (const auto& asset : assets)
            names.push_back(asset->path().filename().string());
    }
    void multiImagePickerControllerDidCancel(MultiImagePickerController&) override { cancelled = true; }
    bool finished = false;
    bool cancelled = false;
    std::vector<std::string> names;
};

class PhotoPicker : public ::testing::Test {
protected:
    void SetUp() override {
        // The application is process-wide, and resetting it drops windows and state left by an
        // earlier test.
        vx::platform::ui::Application::sharedApplication().reset();
        window_ = std::make_shared<vx::platform::ui::Window>(
            vx::platform::ui::Application::sharedApplication().screenBounds());
        window_->makeKeyAndVisible();
        root_ = std::make_shared<ViewController>();
        window_->setRootViewController(root_);
        // Set before any picker exists, so the picker opened later reads this test's folders.
        vx::UPickPhotoUtil::setLibrary(vx::platform::photos::AssetsLibrary::create(media()));
    }
    void TearDown() override {
        // An empty function clears any hook a test installed.
        MultiAlbumPickerController::setLocationServicesEnabled({});
        AlertView::dismissAll();
        picker_.reset();
        root_.reset();
        window_.reset();
        vx::UPickPhotoUtil::setLibrary(nullptr);
        // Runs work still queued on the main loop after the controllers are released and before
        // the application reset.
        MainLoop::main().poll();
        vx::platform::ui::Application::sharedApplication().reset();
    }
    fs::path media() const { return home_.root() / "Media"; }
    // An album of `count` pictures named p0.jpg, p1.jpg, ... whose library order is their number.
    void makeAlbum(const std::string& name, int count) {
        fs::create_directories(media() / name);
        for (int i = 0; i < count; ++i) {
            const fs::path file = media() / name / ("p" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(vx::tests::writePicture(file.string(), 20, 20));
            // In a six-picture album, ages run from 100 hours back for p0 to 95 hours back for p5,
            // so a higher number is newer.
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
        }
    }
    void openPicker() {
        picker_ = MultiImagePickerController::create(&delegate_);
        root_->presentModalViewController(picker_, false);
        albums()->view();
        // Albums load asynchronously, and without this wait assetGroups() may still be empty.
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return albums()->assetGroups().size() > 0; }));
    }
    // Owned by picker_ and valid only while picker_ is.
    MultiAlbumPickerController* albums() const { return picker_->albumPicker(); }
    // Held here: Done pops the grid off the picker's stack.
    std::shared_ptr<MultiAssetTablePicker> openAlbum(const std::string& name) {
        const auto& groups = albums()->assetGroups();
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i]->name() == name) {
                // Row i of section 0 is the album at index i of assetGroups().
                albums()->tableView()->tapRow({0, static_cast<int>(i)});
                auto grid =
                    std::dynamic_pointer_cast<MultiAssetTablePicker>(picker_->viewControllers().back());
                if (grid)
                    grid->view();
                return grid;
            }
        return nullptr;
    }
    static void tapTile(MultiAsset& tile) {
        ASSERT_FALSE(tile.gestureRecognizers().empty());
        // The first recognizer is the tap. The hold is second, as the viewer test uses it.
        tile.gestureRecognizers().front()->recognize();
    }

    vx::tests::TempHome home_;
    std::shared_ptr<vx::platform::ui::Window> window_;
    std::shared_ptr<ViewController> root_;
    RecordingDelegate delegate_;
    std::shared_ptr<MultiImagePickerController> picker_;
};

TEST_F(PhotoPicker, AlbumsListTheirCountsAndDoneDeliversChosenItemsInAlbumOrder) {
    makeAlbum("Trip", 6);
    openPicker();
    auto* list = albums()->tableView();
    // With one album folder made, the list also holds the library's own saved album.
    ASSERT_EQ(list->numberOfRows(0), 2); // "Saved Photos" and "Trip"
    bool sawTrip = false;
    for (int row = 0; row < 2; ++row)
        if (list->dataSource()->cellForRow(*list, {0, row})->textLabel()->text() == "Trip (6)")
            sawTrip = true;
    EXPECT_TRUE(sawTrip);

    auto grid = openAlbum("Trip");
    ASSERT_TRUE(grid);
    // Six tiles in two rows: four in the first row and two in the second.
    ASSERT_EQ(grid->multiAssets().size(), 6u);
    EXPECT_EQ(grid->tableView()->numberOfRows(0), 2);
    EXPECT_EQ(grid->footerText(), "6 Photos, 0 Videos");
    // The last row holds the remaining two tiles from the left.
    auto last = grid->assetsForIndexPath({0, 1});
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0], grid->multiAssets()[4]);
    auto cell = std::dynamic_pointer_cast<MultiAssetCell>(grid->cellForRow(*grid->tableView(), {0, 1}));
    ASSERT_TRUE(cell);
    // The first tile of a row starts 4 points in, matching tileX(320, 4, 0).
    EXPECT_DOUBLE_EQ(cell->rowAssets()[0]->frame().origin.x, 4);

    // Tapped out of order, twice on one tile (chosen then released): album order, released left out.
    tapTile(*grid->multiAssets()[5]);
    tapTile(*grid->multiAssets()[1]);
    tapTile(*grid->multiAssets()[3]);
    // Tile 3 is tapped twice and ends released, leaving tiles 1 and 5 chosen.
    tapTile(*grid->multiAssets()[3]);
    grid->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(delegate_.finished);
    EXPECT_EQ(delegate_.names, (std::vector<std::string>{"p1.jpg", "p5.jpg"}));
    // Done pops the grid, leaving only the album list, and dismisses the picker from root_.
    EXPECT_EQ(picker_->viewControllers().size(), 1u);
    EXPECT_FALSE(root_->modalViewController());
}

TEST_F(PhotoPicker, DoneWithNothingChosenDeliversAnEmptyList) {
    makeAlbum("Trip", 2);
    openPicker();
    auto grid = openAlbum("Trip");
    ASSERT_TRUE(grid);
    grid->doneAction();
    EXPECT_TRUE(delegate_.finished);
    EXPECT_TRUE(delegate_.names.empty());
}

TEST_F(PhotoPicker, EmptyAlbumHasNoRowsAndZeroCounts) {
    fs::create_directories(media() / "Empty");
    openPicker();
    // An empty folder still appears as an album.
    auto grid = openAlbum("Empty");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->tableView()->numberOfRows(0), 0);
    EXPECT_EQ(grid->footerText(), "0 Photos, 0 Videos");
}

TEST_F(PhotoPicker, SelectAllChoosesEveryTileAndItsSecondTapReleasesEverything) {
    // Nine tiles at four per row make three rows, and the last row holds only tile 8.
    makeAlbum("Trip", 9);
    openPicker();
    auto grid = openAlbum("Trip");
    ASSERT_TRUE(grid);
    auto item = grid->toolItem(MultiAssetTablePicker::kSelectAllKey);
    ASSERT_TRUE(item);
    EXPECT_EQ(grid->selectAllImageName(), "SelectAll.png");

    item->tap();
    EXPECT_EQ(grid->selectAllImageName(), "DeselectAll.png");
    EXPECT_TRUE(grid->isEditing());
    // Counts tiles in every row, not only in cells created so far.
    EXPECT_EQ(grid->totalSelectedAssets(), 9u); // rows never shown included
    // A row that scrolls in shows its tiles chosen.
    auto cell = std::dynamic_pointer_cast<MultiAssetCell>(grid->cellForRow(*grid->tableView(), {0, 2}));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->rowAssets()[0]->overlayView()->isHidden());

    tapTile(*grid->multiAssets()[0]);
    tapTile(*grid->multiAssets()[8]);
    EXPECT_EQ(grid->totalSelectedAssets(), 7u);
    // Releasing single tiles does not switch the image back. Only select-all's own tap does.
    EXPECT_EQ(grid->selectAllImageName(), "DeselectAll.png");

    item->tap();
    EXPECT_EQ(grid->selectAllImageName(), "SelectAll.png");
    EXPECT_EQ(grid->totalSelectedAssets(), 0u);

    // Selecting all again and then leaving editing resets the image to SelectAll.
    item->tap();
    grid->setEditing(false, false);
    EXPECT_EQ(grid->selectAllImageName(), "SelectAll.png");
}

TEST_F(PhotoPicker, ATileInAReusedRowTogglesOncePerTap) {
    makeAlbum("Trip", 4);
    openPicker();
    auto grid = openAlbum("Trip");
    ASSERT_TRUE(grid);
    auto row = grid->assetsForIndexPath({0, 0});
    // A cell built by hand for row 0, then given the same tiles twice as a reused row would be.
    auto cell = std::make_shared<MultiAssetCell>(row, "Cell", grid.get());
    cell->setAssets(row);
    cell->setAssets(row);
    for (const auto& tile : row)
        EXPECT_EQ(tile->gestureRecognizers().size(), 2u) << "one tap and one hold recogniser for its life";
    tapTile(*row[2]);
    EXPECT_TRUE(row[2]->selected());
    tapTile(*row[2]);
    EXPECT_FALSE(row[2]->selected());
}

// The photo viewer as the grid asks for it by name, recording what it is given.
struct RecordedViewer : ViewController, vx::shell::IImageViewer {
    void setDisplayType(std::int32_t) override {}
    void setFolderpath(std::string folder) override { folderpath = std::move(folder); }
    void setCurrentItem(std::string item) override { current = std::move(item); }
    void setMultiAssets(std::vector<std::string>) override {}
    void setLibraryAssets(std::vector<std::shared_ptr<Asset>> given) override { assets = std::move(given); }
    void setGroup(std::shared_ptr<vx::platform::photos::AssetsGroup> given) override {
        group = std::move(given);
    }
    std::string folderpath;
    std::string current;
    std::vector<std::shared_ptr<Asset>> assets;
    std::shared_ptr<vx::platform::photos::AssetsGroup> group;
};

TEST_F(PhotoPicker, HoldingATileOpensThePhotoViewerOverTheAlbumWithoutChoosingIt) {
    makeAlbum("Trip", 3);
    std::shared_ptr<RecordedViewer> viewer;
    auto& registry = vx::platform::ui::ScreenRegistry::shared();
    // The grid makes the viewer by this name through the shared registry. The factory keeps the
    // instance so the test can inspect what it was given.
    registry.registerScreen("ImageViewScrollController", [&](const std::string&) {
        viewer = std::make_shared<RecordedViewer>();
        return viewer;
    });
    openPicker();
    auto grid = openAlbum("Trip");
    ASSERT_TRUE(grid);
    auto row = grid->assetsForIndexPath({0, 0});
    auto cell = std::make_shared<MultiAssetCell>(row, "Cell", grid.get());
    cell->setAssets(row);
    // A hold, then the lift that ends it (which would be a tap).
    ASSERT_EQ(row[1]->gestureRecognizers().size(), 2u);
    // The second recognizer is the hold, and reaching Began opens the viewer.
    row[1]->gestureRecognizers()[1]->recognizeAt({10, 10}, vx::platform::ui::GestureState::Began);
    // The lift after a hold arrives as a tap, which must not choose the tile.
    tapTile(*row[1]);
    EXPECT_FALSE(row[1]->selected()) << "a hold chooses nothing";
    ASSERT_TRUE(viewer);
    // The viewer gets the library's assets and group instead of a folder path.
    EXPECT_TRUE(viewer->folderpath.empty());
    ASSERT_EQ(viewer->assets.size(), 3u);
    EXPECT_EQ(viewer->assets[1]->path().filename(), "p1.jpg");
    // The current item is the held tile's asset URL.
    EXPECT_EQ(viewer->current, row[1]->asset()->url());
    ASSERT_TRUE(viewer->group);
    EXPECT_EQ(viewer->group->name(), "Trip");
    // The viewer is presented modally on the grid inside a navigation controller.
    auto* shown = dynamic_cast<vx::platform::ui::NavigationController*>(grid->modalViewController().get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->topViewController(), viewer.get());
    tapTile(*row[1]);
    EXPECT_TRUE(row[1]->selected()) << "a later tap chooses as before";
    grid->dismissModalViewControllerAnimated(false);
    // Unregistered so that later users of the shared registry do not get this recorder.
    registry.unregisterScreen("ImageViewScrollController");
}

TEST_F(PhotoPicker, ItemsThatLeftTheLibraryAreSkippedAndTheUserIsTold) {
    makeAlbum("Trip", 3);
    openPicker();
    auto grid = openAlbum("Trip");
    ASSERT_TRUE(grid);
    for (const auto& tile : grid->multiAssets())
        tapTile(*tile);
    // All three tiles are chosen before p1.jpg is deleted from disk.
    fs::remove(media() / "Trip" / "p1.jpg");
    grid->doneAction();
    ASSERT_TRUE(delegate_.finished);
    // Delivery keeps album order and drops the missing file.
    EXPECT_EQ(delegate_.names, (std::vector<std::string>{"p0.jpg", "p2.jpg"}));
    EXPECT_EQ(grid->lastSkippedCount(), 1u);
    auto alert = AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("1 chosen items"), std::string::npos) << alert->message();
}

TEST_F(PhotoPicker, VideosCarryTheirDurationAndCountAsVideos) {
    fs::create_directories(media() / "Clips");
    ASSERT_TRUE(vx::tests::writePicture((media() / "Clips/a.jpg").string(), 20, 20));
    ASSERT_TRUE(vx::tests::writeVideo((media() / "Clips/b.mp4").string(), 2.5));
    // An undecodable picture still gets a tile with the placeholder.
    std::ofstream(media() / "Clips/c.jpg") << "not a picture";
    openPicker();
    auto grid = openAlbum("Clips");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->footerText(), "2 Photos, 1 Videos");
    ASSERT_EQ(grid->multiAssets().size(), 3u);
    int videos = 0;
    for (const auto& tile : grid->multiAssets()) {
        // Thumbnails load on demand, and each tile, the undecodable one included, must end with an
        // image.
        tile->loadThumbnailIfNeeded();
        EXPECT_TRUE(tile->assetImageView()->image()) << tile->asset()->path();
        if (tile->asset()->type() == Asset::Type::Video) {
            ++videos;
            auto* label = dynamic_cast<vx::platform::ui::Label*>(tile->durationLabel());
            ASSERT_TRUE(label);
            // A 2.5-second clip shows as 0:02, so the fraction is dropped rather than rounded up.
            EXPECT_EQ(label->text(), "0:02");
        } else {
            // Pictures get no duration label at all.
            EXPECT_FALSE(tile->durationLabel());
        }
    }
    EXPECT_EQ(videos, 1);
}

TEST_F(PhotoPicker, UnreadableLibraryIsRetriedOnceThenTheAlertCancelsThePicker) {
    // Media is made a file, so the library root cannot be read as a folder.
    std::ofstream(media()) << "not a folder";
    picker_ = MultiImagePickerController::create(&delegate_);
    root_->presentModalViewController(picker_, false);
    albums()->view();
    ASSERT_TRUE(MainLoop::main().runUntil([] { return AlertView::frontAlert() != nullptr; }));
    EXPECT_EQ(albums()->iLoad(), 0);
    auto alert = AlertView::frontAlert();
    EXPECT_NE(alert->message().find(" \rSettings => Location Services => "), std::string::npos)
        << alert->message();
    // The alert's first button cancels the whole picker, and the delegate hears it as a cancel.
    alert->tapButton(0);
    EXPECT_TRUE(delegate_.cancelled);
}

TEST_F(PhotoPicker, LocationServicesOffShowTheAlertWithoutReadingTheLibrary) {
    // With the hook answering false, the album list treats location services as off.
    MultiAlbumPickerController::setLocationServicesEnabled([] { return false; });
    makeAlbum("Trip", 1);
    picker_ = MultiImagePickerController::create(&delegate_);
    root_->presentModalViewController(picker_, false);
    albums()->view();
    // The alert appears during view() itself with no main-loop run, and no library is made.
    ASSERT_TRUE(AlertView::frontAlert());
    EXPECT_FALSE(albums()->library());
}

TEST(PhotoPickerRow, TilesAreSpacedEvenlyAndNeverOverlap) {
    struct Case {
        unsigned columns;
        std::vector<double> xs;
    };
    // Four columns across 320 step by 79 from x 4, and a single column starts at 122.5.
    for (const Case& c : {Case{4, {4, 83, 162, 241}}, Case{1, {122.5}}})
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_DOUBLE_EQ(MultiAssetCell::tileX(320, c.columns, i), c.xs[i]) << c.columns << " " << i;
    // For six columns only the bounds are checked: each start is non-negative and consecutive
    // starts are at least kEdge apart, so tiles of that edge never overlap.
    for (std::size_t i = 0; i + 1 < 6; ++i) {
        EXPECT_GE(MultiAssetCell::tileX(320, 6, i), 0);
        EXPECT_GE(MultiAssetCell::tileX(320, 6, i + 1) - MultiAssetCell::tileX(320, 6, i), MultiAsset::kEdge);
    }
}

} // namespace
