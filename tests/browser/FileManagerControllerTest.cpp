/*
 * Drives the file browser screen in a fixture and checks its behaviour: toolbars and header
 * layout, the busy overlay and background jobs, the password gate and action sheets, search,
 * selection with copy, cut and paste, Bluetooth sending, the width of row dates, and the passwords
 * help page. BrowserScreenTest puts a FileManagerController into a NavigationController that is
 * the window's root. Its helpers read the shown rows back from sectionsArray as index paths, file
 * names or documents-relative paths. Background work is awaited with settle, which spins the loop
 * until the screen reports no running worker. TearDown calls settle before it drops the screen, so
 * no job of one test runs into the next.
 */
#include "BrowserTestSupport.hpp"

#include "browser/FileManagerController.hpp"
#include "browser/FileManagerController_ipad.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "contacts/PhotoLibraryImportStop.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/photos/AssetsLibrary.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "render/TextLayout.hpp"
#include "shell/BluetoothTransferDelegate.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/IAppDelegate.hpp"
#include "support/PhotoFixtures.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>

using vx::CommonUtil;
using vx::FileManagerUtil;
using vx::browser::FileManagerController;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::WorkerThread;
using vx::platform::pasteboard::Pasteboard;
using vx::platform::ui::AlertView;
using vx::platform::ui::IndexPath;
using vx::platform::ui::NavigationController;
using vx::platform::ui::SystemItemCancel;
using vx::platform::ui::SystemItemDone;
using vx::platform::ui::UserInterfaceIdiom;
using Names = std::vector<std::string>;

namespace {

class BrowserScreenTest : public vx::tests::BrowserTest {
protected:
    // The base setup runs first. The locale is then fixed so that texts compared against
    // localizedString, and the accented names in the search tests, read the same on every machine.
    void SetUp() override {
        BrowserTest::SetUp();
        ::setenv("LANG", "en_US.UTF-8", 1);
        // Starting with an empty pasteboard keeps the paste item disabled on first appearance,
        // which PasteItemFollowsThePasteboardEachTimeTheScreenAppears relies on, and stops a list
        // left by another test from being pasted.
        Pasteboard::generalPasteboard().clear();
    }
    // Workers are drained while the screen still exists, because settle asks the screen itself.
    // The screen pointer is released before nav. The navigation controller still holds the screen,
    // so the screen goes away with nav.
    void TearDown() override {
        if (screen)
            settle();
        screen.reset();
        nav.reset();
        Pasteboard::generalPasteboard().clear();
        BrowserTest::TearDown();
    }

    // Screen must derive from FileManagerController because it is stored in the fixture's screen
    // pointer. Both paths are set before view() forces the load, so loading reads them. Calling
    // open again replaces the fixture's screen and navigation controller, and the earlier pair is
    // released.
    template <class Screen = FileManagerController>
    std::shared_ptr<Screen> open(const std::string& parent = {}, const std::string& name = {}) {
        auto made = std::make_shared<Screen>();
        made->setParentpath(parent);
        made->setFolderpath(name);
        nav = std::make_shared<NavigationController>(made);
        window->setRootViewController(nav);
        made->view();
        screen = made;
        return made;
    }

    // Runs the loop until no worker of the screen is left.
    void settle() {
        // Waits at most sixty seconds. ASSERT_TRUE inside a void helper returns only from settle,
        // but it still marks the test failed. The poll afterwards runs any answer a finished
        // worker posted back to the loop, so callers see its effects.
        ASSERT_TRUE(
            loop().runUntil([this] { return !screen->hasRunningWorkers(); }, std::chrono::seconds(60)));
        loop().poll();
    }

    // Scans every section in order and returns the first row whose full path equals path. On a
    // miss it records a non-fatal failure and returns a default IndexPath, so the calling test
    // goes on and reports further mismatches.
    IndexPath rowOf(const std::string& path) const {
        const auto& sections = screen->sectionsArray();
        for (std::size_t s = 0; s < sections.size(); ++s)
            for (std::size_t r = 0; r < sections[s].size(); ++r)
                if (sections[s][r] == path)
                    return {static_cast<int>(s), static_cast<int>(r)};
        ADD_FAILURE() << "no row for " << path;
        return {};
    }

    // Flattens the sections in display order and keeps only the last path component, so two rows
    // in different folders with the same name appear twice.
    Names rowNames() const {
        Names names;
        for (const auto& section : screen->sectionsArray())
            for (const auto& path : section)
                names.push_back(CommonUtil::getFileName(path));
        return names;
    }

    // Names relative to the documents folder.
    Names relative(const std::vector<std::string>& paths) const {
        // Every path must begin with docs() followed by one separator. With docs "/h/Documents",
        // the path "/h/Documents/a/b.txt" becomes "a/b.txt". A path shorter than docs() plus one
        // makes substr throw std::out_of_range.
        Names names;
        for (const auto& path : paths)
            names.push_back(path.substr(docs().size() + 1));
        return names;
    }

    // Reads the whole file as bytes. A missing file leaves the stream failed and yields an empty
    // string, so a comparison fails instead of throwing.
    static std::string content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Expects a password alert in front whose first text field takes the password. Button 1 is the
    // confirming button in every test that calls this. The ASSERTs here end only this helper, not
    // the test.
    static void answerPassword(const std::string& text) {
        const auto alert = AlertView::frontAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->textFieldAtIndex(0));
        alert->textFieldAtIndex(0)->setText(text);
        alert->tapButton(1);
    }

    // The screen most recently made by open. TearDown uses it to decide whether to settle.
    std::shared_ptr<FileManagerController> screen;
    std::shared_ptr<NavigationController> nav;
};

// ---- Toolbars and appearance ---------------------------------------------------------------------

using ToolbarTest = BrowserScreenTest;

// Runs once as a phone and once as a tablet. On a phone the first slot holds a Done item; on a
// tablet it holds the order item.
TEST_F(ToolbarTest, PhoneAndTabletToolbarsHoldTheirItemsBetweenFlexibleSpaces) {
    struct Case {
        UserInterfaceIdiom idiom;
        bool orderButtonFirst;
    };
    for (const auto& c : {Case{UserInterfaceIdiom::Phone, false}, Case{UserInterfaceIdiom::Pad, true}}) {
        app().setUserInterfaceIdiom(c.idiom);
        open();
        const auto& plain = screen->toolNoEditArray();
        // Eleven items: five flexible spaces at the odd indices 1 to 9, and real items at 0, 2, 4,
        // 6, 8 and 10.
        ASSERT_EQ(plain.size(), 11u);
        for (std::size_t i = 1; i < plain.size(); i += 2)
            EXPECT_EQ(plain[i]->systemItem(), vx::platform::ui::SystemItemFlexibleSpace);
        EXPECT_EQ(plain[0] == screen->toolItem(FileManagerController::kOrderItem), c.orderButtonFirst);
        if (!c.orderButtonFirst) {
            EXPECT_EQ(plain[0]->systemItem(), SystemItemDone);
        }
        EXPECT_EQ(plain[6], screen->toolItem(FileManagerController::kActionItemNoEdit));
        EXPECT_EQ(plain[8], screen->toolItem(FileManagerController::kPasteItem));
        EXPECT_EQ(plain[10], screen->toolItem(FileManagerController::kAllSelectItem));

        const auto& edit = screen->toolEditArray();
        // The edit toolbar has thirteen entries. Only some even slots are pinned here; the slots
        // between are left to the screen.
        ASSERT_EQ(edit.size(), 13u);
        EXPECT_EQ(edit[0], screen->toolItem(FileManagerController::kDeleteItem));
        EXPECT_EQ(edit[2], screen->toolItem(FileManagerController::kActionItem));
        EXPECT_EQ(edit[4], screen->toolItem(FileManagerController::kZipItem));
        EXPECT_EQ(edit[10], screen->toolItem(FileManagerController::kEditItem));
        EXPECT_EQ(edit[12], screen->toolItem(FileManagerController::kAllSelectItem));
        // Kept by name although placed in neither toolbar.
        EXPECT_TRUE(screen->toolItem(FileManagerController::kUnzipItem));
        EXPECT_TRUE(screen->toolItem(FileManagerController::kEmailItem));
        // Outside edit mode the shown toolbar is exactly the plain array, and the right bar item
        // is the standard Edit item.
        EXPECT_EQ(screen->toolbarItems(), plain);
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), screen->editButtonItem());
    }
}

TEST_F(ToolbarTest, RegisteredByTheirInterfaceFileNames) {
    // registerScreens must run before make. The tablet entry is looked up by the "~ipad" interface
    // name and must come back as the tablet subclass, keeping that nib name.
    FileManagerController::registerScreens();
    auto& registry = vx::platform::ui::ScreenRegistry::shared();
    const auto phone = registry.make("FileManagerController");
    const auto tablet = registry.make("FileManagerController~ipad");
    ASSERT_TRUE(std::dynamic_pointer_cast<FileManagerController>(phone));
    ASSERT_TRUE(std::dynamic_pointer_cast<vx::browser::FileManagerController_ipad>(tablet));
    EXPECT_EQ(tablet->nibName(), "FileManagerController~ipad");
}

TEST_F(ToolbarTest, OrderDirectionFollowsTheKindAndFlipsOnlyByTheTabletButton) {
    // The order item only exists on the tablet toolbar, so the idiom is set before open builds the
    // toolbars.
    app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    file("a.txt", "1");
    file("b.txt", "22");
    open();
    struct Case {
        int kind;
        bool ascending;
    };
    // The table expects ascending order for kinds 0 and 2 and descending for 1 and 3. Returning to
    // kind 0 at the end shows that the direction is reset by each kind change rather than carried
    // over. With kind 0 ascending, a.txt lists before b.txt.
    for (const auto& c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, false}, Case{0, true}}) {
        screen->searchSegmentView()->segment()->setSelectedSegmentIndex(c.kind);
        screen->segmentAction(*screen->searchSegmentView()->segment());
        EXPECT_EQ(screen->isOrderAsc(), c.ascending) << "kind " << c.kind;
    }
    EXPECT_EQ(rowNames(), (Names{"a.txt", "b.txt"}));
    // Each tap of the order item flips the direction and reorders the rows at once: a,b becomes
    // b,a and then a,b again.
    screen->toolItem(FileManagerController::kOrderItem)->tap();
    EXPECT_FALSE(screen->isOrderAsc());
    EXPECT_EQ(rowNames(), (Names{"b.txt", "a.txt"}));
    screen->toolItem(FileManagerController::kOrderItem)->tap();
    EXPECT_TRUE(screen->isOrderAsc());
    EXPECT_EQ(rowNames(), (Names{"a.txt", "b.txt"}));
}

TEST_F(ToolbarTest, PasteItemFollowsThePasteboardEachTimeTheScreenAppears) {
    open();
    const auto paste = screen->toolItem(FileManagerController::kPasteItem);
    // The enabled state is only re-read in viewWillAppear. An empty string on the pasteboard
    // counts as nothing to paste, the same as a cleared pasteboard.
    screen->viewWillAppear(false);
    EXPECT_FALSE(paste->isEnabled());
    Pasteboard::generalPasteboard().setString("some text");
    screen->viewWillAppear(false);
    EXPECT_TRUE(paste->isEnabled());
    Pasteboard::generalPasteboard().setString("");
    screen->viewWillAppear(false);
    EXPECT_FALSE(paste->isEnabled());
}

TEST_F(ToolbarTest, UnzipIsEnabledOnlyForArchiveSelections) {
    open();
    screen->setEditing(true, false);
    struct Case {
        Names selection;
        bool enabled;
    };
    // Every selected name must end in an archive extension, matched without regard to case (zip,
    // RAR, Cbr, ZIP). One non-archive anywhere, first or last, disables Unzip, and so does a name
    // with no extension. The paths need not exist.
    const Case cases[] = {
        {{"a.zip", "b.RAR", "c.Cbr"}, true},
        {{"a.zip", "notes.txt"}, false},
        {{"notes.txt", "a.zip"}, false},
        {{"folder"}, false},
        {{"a.ZIP"}, true},
    };
    for (const auto& c : cases) {
        screen->selectedRows().clear();
        for (const auto& name : c.selection)
            screen->selectedRows().push_back(doc(name));
        // Assigning selectedRows directly bypasses the screen's selection handling, so
        // setToolbarItems is called to recompute enabled states. In edit mode it shows the edit
        // array.
        screen->setToolbarItems();
        EXPECT_EQ(screen->toolbarItems(), screen->toolEditArray());
        EXPECT_EQ(screen->toolItem(FileManagerController::kUnzipItem)->isEnabled(), c.enabled)
            << c.selection.front();
    }
}

TEST_F(ToolbarTest, OpenInAndShareNeedOneFittingItem) {
    const auto text = file("notes.txt", "x");
    const auto picture = file("p.jpg", "x");
    const auto box = folder("box");
    open();
    struct Case {
        Names selection;
        bool openIn;
        bool share;
    };
    // Open In needs exactly one existing file of any kind. Share additionally needs that file to
    // be a picture. A folder, two items, no item or a missing file disable both.
    const Case cases[] = {
        {{text}, true, false},           {{picture}, true, true}, {{box}, false, false},
        {{text, picture}, false, false}, {{}, false, false},      {{doc("gone.txt")}, false, false},
    };
    for (const auto& c : cases) {
        screen->selectedRows() = c.selection;
        EXPECT_EQ(screen->isCanOpenIn(), c.openIn);
        EXPECT_EQ(screen->isCanShare(), c.share);
    }
}

TEST_F(ToolbarTest, TopLevelInboxSaysItCannotBeChanged) {
    folder("Inbox");
    folder("a/inbox");
    // Only an Inbox at the top level, where the parent path is empty, gets the no-permission
    // suffix in its title. A lower-case inbox inside folder a gets none.
    open("", "Inbox");
    EXPECT_EQ(screen->title(), "Inbox(" + localizedString("Nopermission") + ")");
    open("a", "inbox");
    EXPECT_EQ(screen->title().find(localizedString("Nopermission")), std::string::npos);
}

TEST_F(ToolbarTest, SearchBarStartsHiddenOnlyOnTheFirstAppearance) {
    // Thirty rows make the table taller than the view, so a content offset can take effect.
    for (int i = 0; i < 30; ++i)
        file("f" + std::to_string(i) + ".txt");
    open();
    screen->viewWillAppear(false);
    // The first appearance scrolls down by 44 points, the height above the segment row in the
    // header per PhoneHeaderWidensTheSizeSegmentAlsoAfterRotation. This hides the search field. A
    // later appearance leaves the user's offset of zero alone.
    EXPECT_EQ(screen->defaultTable()->contentOffset().y, 44);
    screen->defaultTable()->setContentOffset({0, 0});
    screen->viewWillAppear(false);
    EXPECT_EQ(screen->defaultTable()->contentOffset().y, 0);
    EXPECT_TRUE(screen->isHadLoaded());
}

TEST_F(ToolbarTest, RowsUseTheBrowserFontsAndAnswerALongPress) {
    const auto a = file("a.txt");
    open();
    auto cell = screen->defaultTable()->cellForRow(rowOf(a));
    ASSERT_TRUE(cell);
    // Titles use the bold system font at size 14, and details use the plain system font at the
    // same size.
    EXPECT_EQ(cell->textLabel()->font(), vx::platform::ui::Font::boldSystemFont(14));
    EXPECT_EQ(cell->detailTextLabel()->font(), vx::platform::ui::Font::systemFont(14));
    // After a reload the reused cell still has exactly one recognizer, so reloading does not stack
    // long-press handlers. Firing it selects that row alone.
    screen->reloadData();
    cell = screen->defaultTable()->cellForRow(rowOf(a));
    ASSERT_EQ(cell->gestureRecognizers().size(), 1u);
    cell->gestureRecognizers().front()->recognize();
    EXPECT_EQ(screen->selectedRows(), (Names{a}));
}

TEST_F(ToolbarTest, PhoneHeaderWidensTheSizeSegmentAlsoAfterRotation) {
    struct Case {
        UserInterfaceIdiom idiom;
        double width;
        double expected;
    };
    // The header is built 200 wide and then resized, so these values come from the layout after a
    // width change, as after a rotation. On a phone segment 3 is 100 wide at 320 and 140 at 480.
    // On a tablet it reports 0.
    for (const auto& c : {Case{UserInterfaceIdiom::Phone, 320, 100},
                          Case{UserInterfaceIdiom::Phone, 480, 140}, Case{UserInterfaceIdiom::Pad, 320, 0}}) {
        app().setUserInterfaceIdiom(c.idiom);
        vx::browser::SearchSegmentView header({0, 0, 200, 84}, true);
        header.setFrame({0, 0, c.width, 84});
        EXPECT_EQ(header.segment()->widthForSegment(3), c.expected) << c.width;
        EXPECT_EQ(header.segment()->frame().origin.y, 44);
        // The field follows the width inside the rounded well, right of its magnifier.
        EXPECT_EQ(header.searchBar()->frame().origin.x, 36);
        // The search field starts at x 36 and ends 14 points short of the header width. At 320 it
        // spans 36 to 306.
        EXPECT_EQ(header.searchBar()->frame().maxX(), c.width - 14);
    }
}

TEST_F(ToolbarTest, LeavingTheScreenClosesItsActionSheet) {
    file("a.txt");
    open();
    screen->selectedRows() = {doc("a.txt")};
    // An action sheet is only offered for a selection, so one row is chosen first.
    screen->alertActionSheet();
    const auto sheet = screen->sheets().menu().sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    // releaseObjectsFileManager must both hide the sheet and drop the menu's reference to it.
    screen->releaseObjectsFileManager();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(screen->sheets().menu().sheet());
}

// ---- Worker and busy overlay ---------------------------------------------------------------------

class WorkerTest : public BrowserScreenTest {
protected:
    // `body` as the screen's job, under the busy box; its answer does nothing.
    void startWork(std::function<void(WorkerThread&)> body) {
        // The job has an empty name, and its worker runs body and always reports true. The empty
        // answer keeps the job's result from changing the screen.
        screen->runJob(
            {},
            [body](WorkerThread& worker, vx::browser::JobProgress&) {
                body(worker);
                return true;
            },
            [](bool) {});
    }
};

// The first job blocks until it is cancelled, and then blocks again until the test releases it.
// The second job records whether the first had finished when it began. This proves that a new job
// cancels the running one and waits for it to return instead of running beside it.
TEST_F(WorkerTest, NewWorkerCancelsTheRunningOneAndStartsOnlyAfterItReturned) {
    open();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::condition_variable_any gate;
    bool release = false;
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> firstCancelled{false};
    std::atomic<bool> firstEnded{false};
    std::atomic<bool> secondStarted{false};
    std::atomic<bool> secondSawFirstEnded{false};
    startWork([&](WorkerThread& self) {
        firstStarted = true;
        std::unique_lock lock(mutex);
        // The predicate is never true, so only a stop request on the worker's token ends this
        // wait.
        wake.wait(lock, self.stopToken(), [] { return false; });
        firstCancelled = true;
        // Still finishing its item after the cancel.
        gate.wait(lock, [&] { return release; });
        firstEnded = true;
    });
    ASSERT_TRUE(loop().runUntil([&] { return firstStarted.load(); }));
    startWork([&](WorkerThread&) {
        secondStarted = true;
        secondSawFirstEnded = firstEnded.load();
    });
    // While the second job is queued behind the cancelled first one, the slot still reports
    // running.
    EXPECT_TRUE(screen->jobs().isRunning());
    ASSERT_TRUE(loop().runUntil([&] { return firstCancelled.load(); }));
    // The first job has seen its cancel but is held at the gate, so the second must not have
    // begun.
    EXPECT_FALSE(secondStarted);
    {
        // release is set under the mutex that the waiter holds while checking it, so the notify
        // that follows cannot be missed between its check and its sleep.
        std::lock_guard lock(mutex);
        release = true;
    }
    gate.notify_all();
    settle();
    EXPECT_TRUE(secondStarted);
    EXPECT_TRUE(secondSawFirstEnded);
}

TEST_F(WorkerTest, OverlayTwiceLeavesTheRightItemItHadBefore) {
    open();
    const auto edit = screen->navigationItem().rightBarButtonItem();
    for (int round = 0; round < 2; ++round) {
        // Each start shows the overlay: the search flag is set, the right item becomes a Cancel
        // item, and the toolbar stops taking touches.
        screen->startAnimating();
        EXPECT_TRUE(screen->isSearching());
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), screen->listOrCancelButton());
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->systemItem(), SystemItemCancel);
        EXPECT_FALSE(screen->toolbarTakesTouches());
        // The second start is not counted. One stop ends the overlay and restores the Edit item
        // saved by the first start, and a further stop changes nothing. The same holds on the
        // second round.
        screen->startAnimating();
        screen->stopAnimating();
        EXPECT_FALSE(screen->isSearching());
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), edit);
        EXPECT_TRUE(screen->toolbarTakesTouches());
        screen->stopAnimating();
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), edit);
    }
    // Nothing saved: the standard Edit item comes back.
    screen->navigationItem().setRightBarButtonItem(nullptr);
    screen->setEditItemOrCancelItem();
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), screen->editButtonItem());
}

TEST_F(WorkerTest, CancelButtonStopsTheWorkerAndTheOverlay) {
    open();
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> started{false};
    std::mutex mutex;
    std::condition_variable_any wake;
    startWork([&](WorkerThread& self) {
        started = true;
        std::unique_lock lock(mutex);
        wake.wait(lock, self.stopToken(), [] { return false; });
        sawCancel = self.isCancelled();
    });
    // The overlay is up as soon as the job's worker runs.
    ASSERT_TRUE(loop().runUntil([&] { return started.load(); }));
    EXPECT_TRUE(screen->isSearching());
    // Tapping the Cancel item ends the overlay and frees the job slot at once, before the worker
    // has returned. settle then waits for the worker, which sees itself cancelled.
    screen->navigationItem().rightBarButtonItem()->tap();
    EXPECT_FALSE(screen->isSearching());
    EXPECT_FALSE(screen->jobs().isRunning());
    settle();
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), screen->editButtonItem());
}

TEST_F(WorkerTest, CancelAlsoStopsAPhotoLibraryImport) {
    // Wired as the application wires it at start-up.
    FileManagerController::setBackgroundImport(&vx::PhotoLibraryImportStop::shared());
    auto& importer = vx::UAudioCommonUtil::currentAudioCommonUtil();
    // Imports go to an assets library rooted under the home folder, and setIsCopy makes the
    // importer keep the source files.
    importer.setLibrary(vx::platform::photos::AssetsLibrary::create(home.root() / "Media"));
    importer.setIsCopy(true);
    std::vector<std::string> pictures;
    for (int i = 0; i < 5; ++i) {
        pictures.push_back(doc("P/" + std::to_string(i) + ".png"));
        // Five tiny 4 by 4 pictures. Cancelling on the first reported file must leave some of them
        // unsaved.
        ASSERT_TRUE(vx::tests::writePicture(pictures.back(), 4, 4));
    }
    open();
    std::atomic<int> ends{0};
    vx::platform::foundation::ScopedObserver ended(
        "PhotoImportFinishedNotification", nullptr,
        [&](const vx::platform::foundation::Notification&) { ++ends; });
    // The import reports its first file on the main thread; the user taps Cancel there.
    startWork([&](WorkerThread&) {
        // The progress callback runs on the main thread and taps the overlay's Cancel while it is
        // still shown. Through the hook, this cancel also reaches the photo import.
        vx::UAudioCommonUtil::importFilesToLibrary(pictures, [this](const std::string&) {
            if (screen->isSearching())
                screen->navigationItem().rightBarButtonItem()->tap();
        });
    });
    // The import posts its finished notification even when cancelled. Up to two minutes are
    // allowed for it.
    ASSERT_TRUE(loop().runUntil([&] { return ends.load() > 0; }, std::chrono::seconds(120)));
    settle();
    std::size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.root() / "Media" / "Saved Photos"))
        saved += entry.is_regular_file() ? 1 : 0;
    // Fewer saved files than sources shows that the cancel stopped the import early, and the
    // importer must no longer report itself busy.
    EXPECT_LT(saved, pictures.size());
    EXPECT_FALSE(vx::UAudioCommonUtil::isCurrentBusy());
    EXPECT_FALSE(screen->isSearching());
    importer.setLibrary(nullptr);
    FileManagerController::setBackgroundImport(nullptr);
}

TEST_F(WorkerTest, EditModeEndsWhenAnOperationBringsTheScreenBack) {
    file("a.txt");
    open();
    screen->setEditing(true, false);
    // A plain appearance keeps edit mode.
    screen->viewWillAppear(false);
    EXPECT_TRUE(screen->isEditing());
    // With the action flag set, the next appearance ends edit mode and clears the flag, so only
    // the first return after an operation does this.
    screen->setIsAction(true);
    screen->viewWillAppear(false);
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->isAction());
}

TEST_F(WorkerTest, ProgressTextNamesTheOperationAndItsShare) {
    open();
    struct Case {
        std::string flag;
        std::uint64_t current;
        std::uint64_t total;
        std::string text;
    };
    // Progress text is the operation's flag, or Loading... when the flag is empty. It gets a share
    // only when the total is non-zero, rounded to a whole percent and shown with one decimal. So 1
    // of 3 gives 33.0%, 2 of 3 gives 67.0% rather than 66.7%, and 3 of 3 gives 100.0%.
    const Case cases[] = {
        {"", 0, 0, localizedString("Loading...")},
        {"", 1, 3, localizedString("Loading...") + " 33.0%"},
        {"Deleting", 2, 3, localizedString("Deleting") + " 67.0%"},
        {"Deleting", 0, 0, localizedString("Deleting")},
        {"", 3, 3, localizedString("Loading...") + " 100.0%"},
    };
    for (const auto& c : cases) {
        screen->setActionFlag(c.flag);
        // The current size is reset before each case so the finished count alone sets the share.
        screen->setCurrentSize(0);
        screen->setTotalSize(c.total);
        screen->progressFinished(static_cast<std::uint32_t>(c.current));
        EXPECT_EQ(screen->statusText(), c.text);
    }
    // progressUpdateCurrentSize adds to the current size; from zero, one step gives 1.
    screen->progressUpdateCurrentSize(1);
    EXPECT_EQ(screen->currentSize(), 1u);
}

// The screen goes without waiting for its job: the job is cancelled, and its answer never comes.
TEST_F(WorkerTest, ClosingTheScreenCancelsItsJobWhoseAnswerNeverComes) {
    open();
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    bool answered = false;
    std::mutex mutex;
    std::condition_variable_any wake;
    screen->runJob(
        {},
        [&](WorkerThread& self, vx::browser::JobProgress&) {
            started = true;
            std::unique_lock lock(mutex);
            wake.wait(lock, self.stopToken(), [] { return false; });
            ended = true;
            return true;
        },
        [&](bool) { answered = true; });
    ASSERT_TRUE(loop().runUntil([&] { return started.load(); }));
    nav.reset();
    window->setRootViewController(nullptr);
    const std::weak_ptr<FileManagerController> weak = screen;
    screen.reset();
    // The running job must not hold the screen strongly, or the weak pointer would still be alive
    // here.
    EXPECT_TRUE(weak.expired());
    // Dropping the screen must cancel the job, which is the only way this worker's wait ends.
    ASSERT_TRUE(loop().runUntil([&] { return ended.load(); }, std::chrono::seconds(30)));
    // Whatever the loop holds for the job by now has run.
    for (int turn = 0; turn < 3; ++turn)
        loop().poll();
    // The answer closure would set answered. It must not run after the screen is gone.
    EXPECT_FALSE(answered);
}

// A job that throws answers through the failure path only; a cancelled one still answers, told so.
TEST_F(WorkerTest, AJobAnswersOnceWhetherItEndsThrowsOrIsCancelled) {
    open();
    // A standalone slot, so answers and cancel flags are observed without the screen's overlay.
    vx::browser::JobSlot slot;
    struct Answer {
        int done = 0;
        bool cancelled = false;
    };
    std::mutex mutex;
    std::condition_variable_any wake;
    Answer first;
    Answer second;
    // The first job blocks until cancelled and then returns 1. Starting the second job on the same
    // slot cancels it.
    slot.start(
        "first",
        [&](WorkerThread& self, vx::browser::JobProgress&) {
            std::unique_lock lock(mutex);
            wake.wait(lock, self.stopToken(), [] { return false; });
            return 1;
        },
        [&](int) {
            ++first.done;
            first.cancelled = slot.answerIsCancelled();
        });
    slot.start(
        "second", [](WorkerThread&, vx::browser::JobProgress&) { return 2; },
        [&](int value) {
            second.done += value;
            second.cancelled = slot.answerIsCancelled();
        });
    ASSERT_TRUE(loop().runUntil([&] { return !slot.busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(first.done, 1);
    EXPECT_TRUE(first.cancelled);
    EXPECT_EQ(second.done, 2);
    EXPECT_FALSE(second.cancelled);

    std::vector<std::string> failures;
    // The second constructor argument receives the message of an exception thrown by a job's
    // worker.
    vx::browser::JobSlot failing({}, [&](const std::string& message) { failures.push_back(message); });
    bool answered = false;
    // A throwing job goes only through the failure callback. Its answer is never called, and the
    // message arrives unchanged.
    failing.start(
        "throws",
        [](WorkerThread&, vx::browser::JobProgress&) -> int { throw std::runtime_error("disk gone"); },
        [&](int) { answered = true; });
    ASSERT_TRUE(loop().runUntil([&] { return !failing.busy(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(answered);
    EXPECT_EQ(failures, (Names{"disk gone"}));
}

// ---- Lock gate and sheets ------------------------------------------------------------------------

using GateTest = BrowserScreenTest;

// What follows a lock question runs once every locked item was answered rightly, and never after a
// Cancel or a wrong password, however far the asking had come.
TEST_F(GateTest, ThenRunsOnlyAfterEveryLockedItemWasAnswered) {
    // box holds two locked files, and a nested one is asked for after a.txt. plain.txt is not
    // locked, so a selection of it alone passes without any question.
    file("box/a.txt", "A");
    file("box/deep/b.txt", "B");
    file("plain.txt", "P");
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("box/a.txt"), std::string("1")));
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("box/deep/b.txt"), std::string("2")));
    open();
    // An answer: a password typed and OK, or "" for Cancel.
    struct Case {
        std::vector<std::string> items;
        Names answers;
        bool ran;
    };
    // Answers are given in the order the questions appear, a.txt's password then b.txt's. A Cancel
    // or a wrong password at the first or second question stops everything. Only when every locked
    // item was answered rightly does the continuation run, and then exactly once.
    const Case cases[] = {
        {{"plain.txt"}, {}, true},    {{"box", "plain.txt"}, {"1", "2"}, true},
        {{"box"}, {"1", ""}, false},  {{"box"}, {""}, false},
        {{"box"}, {"1", "x"}, false}, {{"box"}, {"x"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> items;
        for (const auto& name : c.items)
            items.push_back(doc(name));
        int runs = 0;
        // lockGate returns while its questions are still open, so the continuation can only run
        // from the answers.
        screen->gate().lockGate(items, [&runs] { ++runs; });
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // Nothing runs while a question is open.
            EXPECT_EQ(runs, 0) << c.items.front() << " answer " << i;
            const auto alert = AlertView::frontAlert();
            ASSERT_TRUE(alert) << c.items.front() << " answer " << i;
            if (c.answers[i].empty())
                alert->tapButton(alert->cancelButtonIndex());
            else
                answerPassword(c.answers[i]);
        }
        // A wrong password is told in a notice of its own.
        AlertView::dismissAll();
        EXPECT_EQ(runs, c.ran ? 1 : 0) << c.items.front() << " " << c.answers.size();
        EXPECT_FALSE(AlertView::frontAlert());
    }
}

// A sheet's buttons run their own actions whatever order they are given in and whatever they say:
// the sheet numbers a destructive button first and the cancel button last, and two buttons may read
// alike (as a translation may make them).
TEST_F(GateTest, SheetButtonsRunTheirOwnActionWhateverTheirOrderOrTitles) {
    using vx::browser::SheetMenu;
    using Style = SheetMenu::Style;
    open();
    SheetMenu menu;
    std::vector<std::string> ran;
    // Each entry records its own action name when run, so the test can see which closure a button
    // reached.
    const auto entry = [&ran](std::string title, Style style, std::string action) {
        return SheetMenu::Entry{std::move(title), style, [&ran, action] { ran.push_back(action); }};
    };
    struct Case {
        std::vector<SheetMenu::Entry> entries;
        Names actionsByButton;
    };
    // In the second case the cancel entry is given first and the destructive one third. The sheet
    // still numbers delete first and cancel last, and the two buttons titled Same each reach their
    // own action, so buttons map by index and not by title. In the third case an entry titled
    // Cancel but styled Plain stays an ordinary button.
    const Case cases[] = {
        {{entry("Copy", Style::Plain, "copy"), entry("Cut", Style::Plain, "cut"),
          entry("Cancel", Style::Cancel, "cancel")},
         {"copy", "cut", "cancel"}},
        {{entry("Cancel", Style::Cancel, "cancel"), entry("Same", Style::Plain, "cut"),
          entry("Delete", Style::Destructive, "delete"), entry("Same", Style::Plain, "copy")},
         {"delete", "cut", "copy", "cancel"}},
        {{entry("Delete", Style::Destructive, "delete"), entry("Cancel", Style::Plain, "stay")},
         {"delete", "stay"}},
    };
    for (const auto& c : cases) {
        for (std::size_t button = 0; button < c.actionsByButton.size(); ++button) {
            ran.clear();
            // The sheet is shown again for each button because a tap closes it.
            menu.showInView("t", c.entries, screen->view().get());
            const auto sheet = vx::platform::ui::ActionSheet::frontSheet();
            ASSERT_TRUE(sheet);
            ASSERT_EQ(sheet->numberOfButtons(), static_cast<int>(c.actionsByButton.size()));
            sheet->tapButton(static_cast<int>(button));
            EXPECT_EQ(ran, Names{c.actionsByButton[button]})
                << sheet->buttonTitleAtIndex(static_cast<int>(button));
            EXPECT_FALSE(sheet->isVisible());
        }
    }
    // An action that shows the next sheet runs whole, and the next sheet stays.
    menu.showInView("first",
                    {{"Next", Style::Plain,
                      [&] {
                          // The next sheet is shown from inside the first sheet's action. That
                          // action must still finish, recording next, and the closing first sheet
                          // must not take the new sheet down with it.
                          menu.showInView("second", {entry("Go", Style::Plain, "go")}, screen->view().get());
                          ran.push_back("next");
                      }}},
                    screen->view().get());
    ran.clear();
    vx::platform::ui::ActionSheet::frontSheet()->tapButton(0);
    EXPECT_EQ(ran, Names{"next"});
    ASSERT_TRUE(vx::platform::ui::ActionSheet::frontSheet());
    EXPECT_EQ(vx::platform::ui::ActionSheet::frontSheet()->title(), "second");
    vx::platform::ui::ActionSheet::frontSheet()->tapButton(0);
    EXPECT_EQ(ran, (Names{"next", "go"}));
}

// ---- Search --------------------------------------------------------------------------------------

class SearchTest : public BrowserScreenTest {
protected:
    // Starts a search, waits for its job, and returns the hits relative to the documents folder.
    // No result list yields an empty list.
    Names search(const std::string& text) {
        screen->search().start(text);
        settle();
        return relative(screen->searchArray().value_or(std::vector<std::string>{}));
    }
};

TEST_F(SearchTest, MatchesIgnoreCaseAndAccentsTopLevelItemFirst) {
    file("Report.PDF");
    file("a/report-2.txt");
    file("a/other.txt");
    file("Café menu.txt");
    file("resume.txt");
    open();
    // Matching ignores case, so rep finds Report.PDF and report-2.txt. A top-level hit lists
    // before a nested one, and the rows then show the hits.
    EXPECT_EQ(search("rep"), (Names{"Report.PDF", "a/report-2.txt"}));
    EXPECT_TRUE(screen->isSearchResult());
    EXPECT_EQ(rowNames().size(), 2u);
    // Matching also ignores accents in both directions: CAFE finds Café and RÉSUMÉ finds resume. A
    // query with no hits leaves an empty list and no rows.
    EXPECT_EQ(search("CAFE"), (Names{"Café menu.txt"}));
    EXPECT_EQ(search("RÉSUMÉ"), (Names{"resume.txt"}));
    EXPECT_EQ(search("zzz"), Names{});
    EXPECT_TRUE(rowNames().empty());
}

TEST_F(SearchTest, ClearingTheTextRestoresTheListing) {
    file("Report.PDF");
    file("a/report-2.txt");
    open();
    const Names listing = rowNames();
    ASSERT_EQ(listing.size(), 2u);
    search("rep");
    EXPECT_EQ(rowNames().size(), 2u);
    // An empty query leaves search mode and drops the result list entirely, and the rows return to
    // the earlier listing in the same order.
    search("");
    EXPECT_FALSE(screen->isSearchResult());
    EXPECT_FALSE(screen->searchArray());
    EXPECT_EQ(rowNames(), listing);
}

TEST_F(SearchTest, WorkingFolderAndLockedContentsStayHidden) {
    file("System/report-secret.txt");
    file("a/System/report-inner.txt");
    file("Reports/report-locked.txt");
    file("Reports/sub/report-deep.txt");
    file("open/report-open.txt");
    // The Reports folder is locked. It may be listed itself, but what is inside it must not be
    // searched.
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("Reports"), std::string("pw")));
    open();
    const Names found = search("report");
    // Counting one of each also proves that no hit is listed twice.
    EXPECT_EQ(std::count(found.begin(), found.end(), "Reports"), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), "open/report-open.txt"), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), "a/System/report-inner.txt"), 1);
    for (const auto& name : found) {
        // Nothing under the top-level System folder or inside the locked Reports folder may
        // appear.
        EXPECT_EQ(name.rfind("System/", 0), std::string::npos) << name;
        EXPECT_EQ(name.rfind("Reports/", 0), std::string::npos) << name;
    }
    // Inside another folder an item named System is an ordinary item.
    open("", "a");
    // Only the System folder at the top level is hidden. One inside folder a is found like any
    // other item.
    EXPECT_EQ(search("System"), (Names{"a/System"}));
}

TEST_F(SearchTest, LinksAreListedButNeverEntered) {
    file("real/match-inside.txt");
    folder("loop");
    // match-link points at real. match-back points from loop back at loop itself, so following it
    // would never end.
    std::filesystem::create_directory_symlink(doc("real"), doc("match-link"));
    std::filesystem::create_directory_symlink(doc("loop"), doc("loop/match-back"));
    open();
    Names found = search("match");
    std::sort(found.begin(), found.end());
    // Both links are listed by name but never walked into. match-inside.txt is found once, through
    // real only, and loop yields nothing under match-back.
    EXPECT_EQ(found, (Names{"loop/match-back", "match-link", "real/match-inside.txt"}));
}

TEST_F(SearchTest, ANewSearchReplacesTheRunningOneAndOnlyItsResultsShow) {
    for (int i = 0; i < 40; ++i)
        file("d" + std::to_string(i) + "/alpha" + std::to_string(i) + ".txt");
    file("beta.txt");
    open();
    // The second start replaces the first before it can finish its forty folders.
    screen->search().start("alpha");
    screen->search().start("beta");
    settle();
    // Only the hits of the last search show, and afterwards the screen is fully out of the
    // searching state: the right button is enabled and the network indicator is off.
    EXPECT_EQ(relative(*screen->searchArray()), (Names{"beta.txt"}));
    EXPECT_FALSE(screen->isCurrentSearching());
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem()->isEnabled());
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
}

TEST_F(SearchTest, RunningSearchHoldsOffOrderRightButtonAndEditMode) {
    open();
    screen->setEditing(true, false);
    // restoreSearchState(false) puts the screen into the searching state directly. Edit mode ends,
    // the right button is disabled and the network indicator shows.
    screen->search().restoreSearchState(false);
    EXPECT_TRUE(screen->isCurrentSearching());
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem()->isEnabled());
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    const int kind = screen->displayType();
    // (kind + 1) % 4 picks a different one of the four kinds. While searching the tap is ignored,
    // and after restoreSearchState(true) the same tap takes effect.
    screen->searchSegmentView()->segment()->tapSegment((kind + 1) % 4);
    EXPECT_EQ(screen->displayType(), kind);
    screen->search().restoreSearchState(true);
    EXPECT_FALSE(screen->isCurrentSearching());
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem()->isEnabled());
    screen->searchSegmentView()->segment()->tapSegment((kind + 1) % 4);
    EXPECT_EQ(screen->displayType(), (kind + 1) % 4);
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
}

TEST_F(SearchTest, ScrollingToRestPutsTheKeyboardAway) {
    open();
    const auto& bar = screen->searchSegmentView()->searchBar();
    ASSERT_TRUE(bar->becomeFirstResponder());
    // The table coming to rest takes the keyboard away from the search field.
    screen->scrollViewDidEndDecelerating(*screen->defaultTable());
    EXPECT_FALSE(bar->isFirstResponder());
}

TEST_F(SearchTest, SearchBarCancelStopsTheSearchAndRestoresTheState) {
    open();
    screen->search().restoreSearchState(false);
    // Cancel works with no job running, and leaves no job behind.
    screen->searchBarCancelButtonClicked();
    EXPECT_FALSE(screen->jobs().isRunning());
    screen->search().start("x");
    // Cancel also stops a search that was just started, and the screen leaves the searching state.
    screen->searchBarCancelButtonClicked();
    settle();
    EXPECT_FALSE(screen->isCurrentSearching());
}

TEST_F(SearchTest, AddedItemsJoinAShownResultOnlyWhenTheyMatch) {
    file("report.txt");
    open();
    search("rep");
    file("report-new.txt");
    file("other.txt");
    // The first list holds added items and the second removed ones. other.txt does not match rep,
    // so the shown result stays unchanged.
    screen->search().addOrReload({doc("other.txt")}, {});
    EXPECT_EQ(relative(*screen->searchArray()), (Names{"report.txt"}));
    EXPECT_EQ(rowNames(), (Names{"report.txt"}));
    // report-new.txt matches and joins, while report.txt is taken out, in both the result list and
    // the rows.
    screen->search().addOrReload({doc("report-new.txt")}, {doc("report.txt")});
    EXPECT_EQ(relative(*screen->searchArray()), (Names{"report-new.txt"}));
    EXPECT_EQ(rowNames(), (Names{"report-new.txt"}));
}

TEST_F(SearchTest, ReloadIsDroppedWhileTheOverlayIsUp) {
    open();
    screen->startAnimating();
    file("late.txt");
    // A reload during the overlay is dropped, so late.txt does not show until a reload after the
    // overlay ends.
    screen->reloadData();
    EXPECT_TRUE(rowNames().empty());
    screen->stopAnimating();
    screen->reloadData();
    EXPECT_EQ(rowNames(), (Names{"late.txt"}));
}

// ---- Selection, copy, cut and paste --------------------------------------------------------------

class PasteTest : public BrowserScreenTest {
protected:
    // Enters edit mode, appends the named items to whatever is already selected, and copies or
    // cuts them, depending on isCopy.
    void copyItems(const Names& names, bool isCopy) {
        screen->setEditing(true, false);
        for (const auto& name : names)
            screen->selectedRows().push_back(doc(name));
        isCopy ? screen->clipboard().copy() : screen->clipboard().cut();
    }
    void pasteAndWait() {
        screen->clipboard().pasteFile();
        settle();
    }
};

TEST_F(PasteTest, CopyIntoTheSameFolderMakesNumberedCopies) {
    file("name.ext", "data");
    open();
    for (const auto& expected : {"name 2.ext", "name 3.ext"}) {
        copyItems({"name.ext"}, true);
        // Copying ends edit mode and enables the paste item.
        EXPECT_FALSE(screen->isEditing());
        EXPECT_TRUE(screen->toolItem(FileManagerController::kPasteItem)->isEnabled());
        pasteAndWait();
        EXPECT_EQ(content(doc(expected)), "data");
        // The paste reports Done, removes the copied list, and disables the paste item again.
        EXPECT_EQ(screen->clipboard().lastPasteOutcome(), FileManagerController::PasteOutcome::Done);
        // One paste consumes the list.
        EXPECT_FALSE(vx::shell::CommonUtil::getCopySystemPath(nullptr));
        EXPECT_FALSE(screen->toolItem(FileManagerController::kPasteItem)->isEnabled());
    }
    // Rows are listed as name 2.ext, name 3.ext, name.ext, so the plain name sorts after its
    // numbered copies.
    EXPECT_EQ(rowNames(), (Names{"name 2.ext", "name 3.ext", "name.ext"}));
}

TEST_F(PasteTest, CutMovesWithTheLockAndTakesTheNextFreeName) {
    file("a.txt", "A");
    const auto box = folder("box");
    file("box/a.txt", "old");
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("a.txt"), std::string("pw")));
    open();
    // Cutting a locked item asks for its password first. The cut is taken only after the right
    // answer.
    copyItems({"a.txt"}, false);
    ASSERT_TRUE(AlertView::frontAlert());
    answerPassword("pw");
    // Selecting box makes it the destination. box already holds an a.txt, so the moved file takes
    // the next free name, a 2.txt, and the old file keeps its content.
    screen->selectedRows() = {box};
    pasteAndWait();
    EXPECT_FALSE(exists(doc("a.txt")));
    EXPECT_EQ(content(doc("box/a.txt")), "old");
    EXPECT_EQ(content(doc("box/a 2.txt")), "A");
    // The lock moves with the file: the new path checks with the same password, and the old path
    // is no longer a password file.
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("box/a 2.txt"), "pw"));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("a.txt")));
}

TEST_F(PasteTest, CopyAsksEveryLockInTurnAndTheCopyKeepsThem) {
    file("safe/inner.txt", "i");
    folder("dest");
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("safe"), std::string("outer")));
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("safe/inner.txt"), std::string("inner")));
    open();
    struct Case {
        Names answers;
        bool listed;
    };
    // Questions come outer folder first, then the file inside. A wrong inner answer lists nothing,
    // and a lone inner password given at the outer question is wrong there. Only both answers in
    // turn put safe on the copy list.
    const Case cases[] = {
        {{"outer", "wrong"}, false},
        {{"inner"}, false},
        {{"outer", "inner"}, true},
    };
    for (const auto& c : cases) {
        // The pasteboard is cleared each round so a list from an earlier round cannot satisfy the
        // check.
        Pasteboard::generalPasteboard().clear();
        copyItems({"safe"}, true);
        for (const auto& answer : c.answers)
            answerPassword(answer);
        AlertView::dismissAll();
        EXPECT_EQ(vx::shell::CommonUtil::getCopySystemPath(nullptr).has_value(), c.listed)
            << c.answers.front();
        // Edit mode is left so the next copyItems starts from a fresh selection.
        screen->setEditing(false, false);
    }
    screen->selectedRows() = {doc("dest")};
    pasteAndWait();
    // The copy keeps both locks with their own passwords, and the source keeps its lock.
    EXPECT_EQ(content(doc("dest/safe/inner.txt")), "i");
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("dest/safe"), "outer"));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("dest/safe/inner.txt"), "inner"));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("safe"), "outer"));
}

TEST_F(PasteTest, DestinationIsTheSelectedFolderOrTheSelectedFilesFolder) {
    file("src.txt", "s");
    folder("dir/sub");
    file("dir/f.txt");
    open();
    struct Case {
        std::string selected;
        std::string expected;
    };
    // A selected folder is the destination, a selected file sends the paste to that file's folder,
    // and no selection means the shown folder. There src.txt already exists, so the copy becomes
    // src 2.txt. Each paste clears the selection.
    for (const auto& c :
         {Case{"dir/sub", "dir/sub/src.txt"}, Case{"dir/f.txt", "dir/src.txt"}, Case{"", "src 2.txt"}}) {
        copyItems({"src.txt"}, true);
        if (!c.selected.empty())
            screen->selectedRows() = {doc(c.selected)};
        pasteAndWait();
        EXPECT_EQ(content(doc(c.expected)), "s") << c.expected;
        EXPECT_TRUE(screen->selectedRows().empty());
    }
}

TEST_F(PasteTest, FolderIntoItselfOrItsSubfolderIsRefusedBeforeAnyChange) {
    file("top/sub/x.txt", "x");
    file("other.txt", "o");
    open();
    for (const auto& target : {"top/sub", "top"}) {
        // top is cut along with other.txt, and the destination is top itself or a folder inside
        // it.
        copyItems({"other.txt", "top"}, false);
        screen->selectedRows() = {doc(target)};
        pasteAndWait();
        // The whole paste is refused with an alert before anything moves: other.txt, which could
        // have moved, stays too. The list is kept for another try, and the overlay is not left up.
        EXPECT_EQ(screen->clipboard().lastPasteOutcome(), FileManagerController::PasteOutcome::Refused);
        const auto alert = AlertView::frontAlert();
        ASSERT_TRUE(alert);
        AlertView::dismissAll();
        EXPECT_TRUE(exists(doc("other.txt")));
        EXPECT_TRUE(exists(doc("top/sub/x.txt")));
        EXPECT_FALSE(exists(doc(std::string(target) + "/top")));
        EXPECT_FALSE(exists(doc(std::string(target) + "/other.txt")));
        // The list stays for another try.
        EXPECT_TRUE(vx::shell::CommonUtil::getCopySystemPath(nullptr));
        EXPECT_FALSE(screen->isSearching());
    }
}

TEST_F(PasteTest, ListsWithPathsOutsideTheDocumentsFolderPasteNothing) {
    const auto outside = (home.root() / "outside.txt").string();
    std::ofstream(outside) << "secret";
    open();
    // A list-shaped string naming a file outside the documents folder. Nothing is pasted from it,
    // and it is not taken as plain text either, since no Paste.txt appears.
    Pasteboard::generalPasteboard().setString(outside + ";Quelmoth;1");
    pasteAndWait();
    EXPECT_TRUE(rowNames().empty());
    EXPECT_FALSE(exists(doc("outside.txt")));
    EXPECT_FALSE(exists(doc("Paste.txt")));
}

TEST_F(PasteTest, PastedTextBecomesNumberedTextFiles) {
    open();
    // Plain text on the pasteboard becomes Paste.txt, then Paste 2.txt. After each paste the
    // pasteboard holds an empty string: the "-" fallback would show if it held no string at all.
    for (const auto& name : {"Paste.txt", "Paste 2.txt"}) {
        Pasteboard::generalPasteboard().setString("hello");
        screen->clipboard().pasteFile();
        settle();
        EXPECT_EQ(content(doc(name)), "hello");
        EXPECT_EQ(Pasteboard::generalPasteboard().string().value_or("-"), "");
    }
    // The numbered file lists before the plain one.
    EXPECT_EQ(rowNames(), (Names{"Paste 2.txt", "Paste.txt"}));
    // With nothing on the pasteboard nothing is made.
    screen->clipboard().pasteFile();
    EXPECT_EQ(rowNames().size(), 2u);
}

TEST_F(PasteTest, PasteIntoALockedFolderAsksItsPasswordFirst) {
    file("n.txt", "n");
    folder("vault");
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("vault"), std::string("pw")));
    open();
    struct Case {
        std::string typed;
        bool pasted;
    };
    for (const auto& c : {Case{"wrong", false}, Case{"pw", true}}) {
        copyItems({"n.txt"}, true);
        // Copying the unlocked n.txt asks nothing. The question only comes when the locked vault
        // is the destination.
        ASSERT_FALSE(AlertView::frontAlert());
        screen->selectedRows() = {doc("vault")};
        screen->clipboard().pasteFile();
        ASSERT_TRUE(AlertView::frontAlert());
        answerPassword(c.typed);
        settle();
        AlertView::dismissAll();
        // A wrong password leaves vault without the file, and the right one lets the paste
        // through.
        EXPECT_EQ(exists(doc("vault/n.txt")), c.pasted) << c.typed;
    }
}

TEST_F(PasteTest, MatchingPasteJoinsTheShownSearchResult) {
    file("report.txt", "r");
    file("box/other.txt", "o");
    open();
    screen->search().start("rep");
    settle();
    // other.txt does not match rep, so pasting it changes the shown result, although the file is
    // made.
    copyItems({"box/other.txt"}, true);
    pasteAndWait();
    EXPECT_EQ(rowNames(), (Names{"report.txt"}));
    EXPECT_TRUE(exists(doc("other.txt")));
    // A copy of report.txt in the same folder is report 2.txt. It matches and is appended after
    // the existing hit.
    copyItems({"report.txt"}, true);
    pasteAndWait();
    EXPECT_EQ(relative(*screen->searchArray()), (Names{"report.txt", "report 2.txt"}));
}

TEST_F(PasteTest, CancelledCopyLeavesNoPartOfTheItemAndIsNotASuccess) {
    // Two files of 3 MiB make the copy report progress before it ends, so the probe can cancel it
    // partway.
    const std::string big(3 * 1024 * 1024, 'x');
    file("tree/one.bin", big);
    file("tree/two.bin", big);
    file("later.txt", "l");
    open();
    // The job's worker cancels itself once the first chunk of a copy has been written.
    screen->jobs().setProbe([](const vx::browser::JobProgress& progress) {
        if (auto* worker = WorkerThread::current(); worker && progress.done() > 0)
            worker->cancel();
    });
    copyItems({"tree", "later.txt"}, true);
    screen->selectedRows() = {folder("dest")};
    pasteAndWait();
    // A cancelled paste reports Cancelled and not Done. Nothing half-copied of tree, and nothing
    // of the later item, is left in dest, and the source keeps its full size.
    EXPECT_EQ(screen->clipboard().lastPasteOutcome(), FileManagerController::PasteOutcome::Cancelled);
    EXPECT_FALSE(exists(doc("dest/tree")));
    EXPECT_FALSE(exists(doc("dest/later.txt")));
    EXPECT_EQ(content(doc("tree/one.bin")).size(), big.size());
    EXPECT_FALSE(screen->isSearching());
    // The overlay ends, and the folder watcher is still present after the cancel.
    EXPECT_TRUE(screen->docWatcher());
}

TEST_F(PasteTest, SelectAllThenDeselectAllKeepsEditMode) {
    file("a.txt");
    file("b.txt");
    open();
    const auto all = screen->toolItem(FileManagerController::kAllSelectItem);
    // Select All outside edit mode enters edit mode, selects every row and switches the item's
    // image to DeselectAll.png.
    all->tap();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(relative(screen->selectedRows()), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(screen->toolImageName(FileManagerController::kAllSelectItem), "DeselectAll.png");
    EXPECT_EQ(screen->toolbarItems(), screen->toolEditArray());
    // The second tap clears the selection but keeps edit mode. With nothing selected, the plain
    // toolbar shows.
    all->tap();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(screen->selectedRows().empty());
    EXPECT_EQ(screen->toolbarItems(), screen->toolNoEditArray());
    // A third tap selects again, and leaving edit mode then clears the selection and restores
    // SelectAll.png.
    all->tap();
    screen->setEditing(false, false);
    EXPECT_EQ(screen->toolImageName(FileManagerController::kAllSelectItem), "SelectAll.png");
    EXPECT_TRUE(screen->selectedRows().empty());
}

TEST_F(PasteTest, TapsAndLongPressesBuildTheSelection) {
    const auto a = file("a.txt");
    const auto b = file("b.txt");
    open();
    // Outside edit mode a long press selects that row alone. Entering edit mode starts from an
    // empty selection.
    screen->handleLongPress(rowOf(a));
    EXPECT_EQ(screen->selectedRows(), (Names{a}));
    screen->setEditing(true, false);
    EXPECT_TRUE(screen->selectedRows().empty());
    // In edit mode taps toggle rows in and out, and selection order is kept.
    screen->defaultTable()->tapRow(rowOf(a));
    screen->defaultTable()->tapRow(rowOf(b));
    EXPECT_EQ(screen->selectedRows(), (Names{a, b}));
    // A long press on a row already selected moves it to the end, so a,b becomes b,a. A tap on b
    // then removes it.
    screen->handleLongPress(rowOf(a));
    EXPECT_EQ(screen->selectedRows(), (Names{b, a}));
    screen->defaultTable()->tapRow(rowOf(b));
    EXPECT_EQ(screen->selectedRows(), (Names{a}));
    // While a search runs rows take no part.
    screen->search().restoreSearchState(false);
    screen->setEditing(true, false);
    screen->handleLongPress(rowOf(b));
    screen->defaultTable()->tapRow(rowOf(b));
    EXPECT_TRUE(screen->selectedRows().empty());
    screen->search().restoreSearchState(true);
}

// ---- Sending and choosing -------------------------------------------------------------------------

// The transfer screen as the browser reaches it through the application delegate: connected, and
// keeping what it is asked to send.
class RecordingTransfer : public vx::shell::BluetoothTransferDelegate {
public:
    // Records each list it is asked to send and reports itself connected and idle, so sending goes
    // ahead at once.
    void startUploadFiles(const std::vector<std::string>& paths) override { sent.push_back(paths); }
    bool checkBluetoothStatus() override { return true; }
    bool isBusy() const override { return false; }
    bool isConnected() const override { return true; }
    std::vector<Names> sent;
};

class SendingDelegate : public vx::platform::ui::ApplicationDelegate, public vx::shell::IAppDelegate {
public:
    void isSecurity() override {}
    void exitCurrentApplication() override {}
    // Hands the browser the recording transfer. The method name is the one the interface declares.
    vx::shell::BluetoothTransferDelegate* transferDelete() const override { return transfer; }
    RecordingTransfer* transfer = nullptr;
};

class SendTest : public BrowserScreenTest {
protected:
    void SetUp() override {
        BrowserScreenTest::SetUp();
        // The delegate's transfer must be set before the application can reach it.
        delegate.transfer = &transfer;
        app().setDelegate(&delegate);
    }
    void TearDown() override {
        // The application's pointer to the delegate is cleared before the fixture member it names
        // is destroyed.
        app().setDelegate(nullptr);
        BrowserScreenTest::TearDown();
    }
    // The chosen rows' sheet, and its Send row.
    void send() {
        // Opens the sheet for the current selection and finds Send by its localized title, since
        // its position depends on the other entries offered.
        screen->alertActionSheet();
        const auto sheet = vx::platform::ui::ActionSheet::frontSheet();
        ASSERT_TRUE(sheet);
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == localizedString("Send files via Bluetooth")) {
                sheet->tapButton(i);
                settle();
                return;
            }
        FAIL() << "the sheet offers no Send";
    }
    RecordingTransfer transfer;
    SendingDelegate delegate;
};

// A Send takes what is chosen and leaves nothing chosen behind, in sight or scrolled away: the next
// Send takes only what is chosen for it. While rows are chosen the title counts them.
TEST_F(SendTest, ASendLeavesNothingChosenAndTheTitleCountsTheChosenRows) {
    const auto folderPath = folder("album");
    const auto a = file("a.txt");
    const auto b = file("b.txt");
    open();
    const std::string listed = screen->navigationItem().title();
    // With nothing chosen the title is the browser name followed by the row count in parentheses;
    // here there are three rows.
    EXPECT_EQ(listed, localizedString("FileExplorer") + "(3)");

    // Edit mode: the folder and a file chosen, then sent.
    screen->setEditing(true, false);
    EXPECT_EQ(screen->navigationItem().title(), listed) << "nothing chosen yet";
    screen->defaultTable()->tapRow(rowOf(folderPath));
    // Each chosen row updates the count in both the navigation title and the screen title.
    EXPECT_EQ(screen->navigationItem().title(), "1 Selected");
    screen->defaultTable()->tapRow(rowOf(a));
    EXPECT_EQ(screen->navigationItem().title(), "2 Selected");
    EXPECT_EQ(screen->title(), "2 Selected");
    ASSERT_NO_FATAL_FAILURE(send());
    ASSERT_EQ(transfer.sent.size(), 1u);
    // The send takes the chosen rows in the order they were tapped. Afterwards nothing is chosen,
    // edit mode has ended, and the title is back to the count of rows.
    EXPECT_EQ(transfer.sent.back(), (Names{folderPath, a}));
    EXPECT_TRUE(screen->selectedRows().empty());
    EXPECT_FALSE(screen->isEditing()) << "sending ends the choosing";
    EXPECT_EQ(screen->navigationItem().title(), listed);

    // The next Send, of a row pressed long, takes that row alone.
    screen->handleLongPress(rowOf(b));
    ASSERT_NO_FATAL_FAILURE(send());
    ASSERT_EQ(transfer.sent.size(), 2u);
    EXPECT_EQ(transfer.sent.back(), (Names{b}));
    EXPECT_TRUE(screen->selectedRows().empty());
    EXPECT_FALSE(screen->defaultTable()->indexPathForSelectedRow()) << "the sent row is not left highlighted";

    // Edit mode again: the row chosen before the Send is not chosen any more.
    screen->setEditing(true, false);
    // Choosing b again in a new edit session sends b alone; nothing from an earlier send is
    // carried along.
    screen->defaultTable()->tapRow(rowOf(b));
    ASSERT_NO_FATAL_FAILURE(send());
    EXPECT_EQ(transfer.sent.back(), (Names{b}));
}

// ---- Dates in the rows ---------------------------------------------------------------------------

// Each row's date shows whole, measured as the painter draws it, in the width the browser has: the
// tablet's file column beside the transfers at 1024 points, and a phone; in edit mode too, where the
// rows give room to their choice circles. The year is never cut short.
TEST_F(BrowserScreenTest, EveryRowsDateShowsWholeInTheRoomItHas) {
    ::setenv("TZ", "UTC", 1);
    // Dates are rendered in UTC so the day does not shift with the machine's zone. The measurer
    // installed here is the one that draws text, and it is reset at the end.
    vx::render::TextLayout::installAsMeasurer();
    // A late date in a long month and hour: its text is as long as dates get.
    const std::chrono::sys_seconds late =
        std::chrono::sys_days{std::chrono::year{2026} / std::chrono::December / 28} + std::chrono::hours(22);
    const auto when = std::chrono::file_clock::from_sys(late);
    folder("Box");
    file("small.txt", "abc");
    // A folder and files of three sizes, so the rows carry differently long size texts next to the
    // same late date.
    file("kilo.bin", std::string(1048000, 'k'));
    file("mega.bin");
    std::filesystem::resize_file(doc("mega.bin"), 15000000);
    for (const char* name : {"Box", "small.txt", "kilo.bin", "mega.bin"})
        std::filesystem::last_write_time(doc(name), when);
    // 341 points: the file column of the tablet's window at 1024 points.
    for (const double width : {341.0, 320.0}) {
        for (const bool editing : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (editing ? " in edit mode" : ""));
            open();
            screen->view()->setFrame({0, 0, width, 480});
            screen->view()->layoutIfNeeded();
            screen->setEditing(editing, false);
            screen->defaultTable()->reloadData();
            const auto cells = screen->defaultTable()->visibleCells();
            ASSERT_EQ(cells.size(), 4u);
            for (const auto& cell : cells) {
                const auto* detail = cell->detailTextLabel();
                const std::string text = detail->text();
                EXPECT_NE(text.find("2026"), std::string::npos) << text;
                // Measured with clipping and no width limit, the whole detail text must fit the
                // label's width, and it must include the full year.
                EXPECT_LE(vx::platform::ui::TextMeasurer::measure(text, detail->font(), {},
                                                                  vx::platform::ui::LineBreakMode::Clip)
                              .width,
                          detail->frame().width())
                    << cell->textLabel()->text() << ": " << text;
            }
        }
    }
    vx::platform::ui::TextMeasurer::resetFunction();
}

// ---- The manual -----------------------------------------------------------------------------------

// The manual's page on passwords tells what the browser does with an item's password: the actions
// of a chosen item offer none to give, and a copied, moved or renamed item keeps its own.
TEST_F(BrowserScreenTest, ThePasswordPageOffersOnlyWhatTheItemsActionsHave) {
    const auto item = file("a.txt");
    open();
    screen->handleLongPress(rowOf(item));
    const auto sheet = vx::platform::ui::ActionSheet::frontSheet();
    ASSERT_TRUE(sheet);
    // No button of a chosen item's sheet mentions a password in any letter case.
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        EXPECT_EQ(vx::platform::foundation::lowerAscii(sheet->buttonTitleAtIndex(i)).find("password"),
                  std::string::npos)
            << sheet->buttonTitleAtIndex(i);
    // The help page is read from the source tree. An empty read means it was not found.
    const std::string page = content(VX_SOURCE_DIR "/resources/help/passwords.html");
    ASSERT_FALSE(page.empty());
    // The page must not promise a password action on the selected item, and it must say that
    // copied, moved and renamed items keep their passwords.
    EXPECT_EQ(page.find("from the actions of the selected item"), std::string::npos)
        << "the page promises an action the sheet does not have";
    EXPECT_NE(page.find("copied, moved or renamed item keeps its password"), std::string::npos);
}

} // namespace
