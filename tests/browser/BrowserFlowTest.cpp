#include "BrowserOpsSupport.hpp"
#include "ThumbnailTestSupport.hpp"

#include "browser/AddFile.hpp"
#include "browser/FilePlaceholderController.hpp"
#include "browser/FileTransferController.hpp"
#include "browser/RenameMutipleController.hpp"
#include "common/FileManagerUtil.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/AlertView.hpp"
#include "render/IconSet.hpp"
#include "shell/KeyboardView.hpp"

using vx::FileManagerUtil;
using vx::browser::AddFile;
using vx::browser::FileManagerController;
using vx::browser::FilePlaceholderController;
using vx::browser::FileTransferController;
using vx::browser::RenameMutipleController;
using vx::platform::ui::ActionSheet;
using vx::platform::ui::AlertView;

namespace {

using FlowTest = vx::tests::BrowserScreenFixture;

// A new user's session, every step from a tap or a sheet row as the screen offers it.
TEST_F(FlowTest, OpenMakeEditRenameZipUnzipDeleteMoveAndView) {
    folder("Work");
    file("Work/manual.pdf", "%PDF-1.4");
    file("Work/locked.txt", "L");
    FileManagerUtil::saveFilePassword(doc("Work/locked.txt"), std::string("secret"));
    open();
    auto root = screen;

    // Open a folder by tap.
    tap(doc("Work"));
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    screen = std::dynamic_pointer_cast<FileManagerController>(nav->viewControllers().back());
    ASSERT_TRUE(screen);
    screen->view();
    EXPECT_EQ(screen->fullFolderPath(), doc("Work"));

    // Make a folder through the toolbar's new-folder screen.
    screen->addFolder();
    auto maker = modal<RenameMutipleController>();
    ASSERT_TRUE(maker);
    maker->view();
    maker->txtControls()[0]->tField()->setText("Archive");
    maker->save();
    EXPECT_TRUE(exists(doc("Work/Archive")));

    // Make a text file, then edit it.
    screen->edits().addFile();
    auto editor = modal<AddFile>();
    ASSERT_TRUE(editor);
    editor->filenameTxt()->setText("todo");
    editor->fileContent()->setText("buy milk");
    editor->saveCategory();
    settle();
    EXPECT_EQ(read("Work/todo.txt"), "buy milk");
    screen->setEditing(true, false);
    screen->selectedRows() = {doc("Work/todo.txt")};
    screen->edits().editFile();
    editor = modal<AddFile>();
    ASSERT_TRUE(editor);
    textRead(*editor);
    EXPECT_EQ(editor->fileContent()->text(), "buy milk");
    editor->fileContent()->setText("buy bread");
    editor->saveCategory();
    settle();
    EXPECT_EQ(read("Work/todo.txt"), "buy bread");

    // Rename it from the item sheet.
    screen->selectedRows() = {doc("Work/todo.txt")};
    screen->alertActionSheet();
    tapSheet("Rename");
    auto renamer = modal<RenameMutipleController>();
    ASSERT_TRUE(renamer);
    renamer->view();
    renamer->txtControls()[0]->tField()->setText("shopping");
    renamer->save();
    settle();
    EXPECT_EQ(read("Work/shopping.txt"), "buy bread");
    EXPECT_FALSE(exists(doc("Work/todo.txt")));

    // Zip two items with the toolbar's zip item, then unzip the archive from a tap.
    screen->setEditing(true, false);
    screen->selectedRows() = {doc("Work/shopping.txt"), doc("Work/Archive")};
    screen->toolItem(FileManagerController::kZipItem)->tap();
    settle();
    EXPECT_TRUE(exists(doc("Work/shopping.zip")));
    tap(doc("Work/shopping.zip"));
    tapSheet("UnzipToNewFolder");
    settle();
    EXPECT_EQ(read("Work/shopping/shopping.txt"), "buy bread");
    EXPECT_TRUE(exists(doc("Work/shopping/Archive")));

    // Delete a selection holding the locked file: a wrong password deletes nothing, the right one all.
    for (const char* typed : {"guess", "secret"}) {
        screen->setEditing(true, false);
        screen->selectedRows() = {doc("Work/shopping.zip"), doc("Work/locked.txt")};
        screen->toolItem(FileManagerController::kDeleteItem)->tap();
        ActionSheet::frontSheet()->tapButton(0);
        answerPassword(typed);
        AlertView::dismissAll();
        settle();
        EXPECT_EQ(exists(doc("Work/locked.txt")), std::string(typed) == "guess");
        EXPECT_EQ(exists(doc("Work/shopping.zip")), std::string(typed) == "guess");
    }

    // Move the text file into the folder through the destination picker.
    screen->setEditing(true, false);
    screen->selectedRows() = {doc("Work/shopping.txt")};
    screen->clipboard().moveToFolder();
    auto picker = modal<FileTransferController>();
    ASSERT_TRUE(picker);
    picker->view();
    auto* pickerNav = picker->navigationController();
    picker->defaultTable()->tapRow(rowIn(*picker, doc("Work")));
    auto work = std::dynamic_pointer_cast<FileTransferController>(pickerNav->viewControllers().back());
    ASSERT_TRUE(work);
    work->view();
    // Walk one level deeper to the folder made at the start.
    work->defaultTable()->tapRow(rowIn(*work, doc("Work/Archive")));
    auto target = std::dynamic_pointer_cast<FileTransferController>(pickerNav->viewControllers().back());
    ASSERT_TRUE(target);
    target->view();
    target->saveCategory();
    settle(*target);
    EXPECT_EQ(read("Work/Archive/shopping.txt"), "buy bread");
    EXPECT_FALSE(screen->modalViewController());
    EXPECT_EQ(rowNames(), (Names{"Archive", "manual.pdf", "shopping"}));

    // Open the PDF and come back.
    tap(doc("Work/manual.pdf"));
    const auto viewer = modal<FilePlaceholderController>();
    ASSERT_TRUE(viewer);
    viewer->view();
    viewer->cancelAct();
    EXPECT_FALSE(screen->modalViewController());
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(nav->viewControllers().back(), root);
}

// Saving a text file chosen in edit mode shows the saved file chosen: the screen leaves edit mode as
// a whole (its bar, its toolbar, its selection), not only its table, so what looks chosen is what the
// next action takes.
TEST_F(FlowTest, AnEditSavedFromEditModeLeavesEditModeWithTheFileChosen) {
    file("notes.txt", "first");
    file("other.txt", "x");
    open();
    screen->setEditing(true, false);
    tap(doc("notes.txt"));
    ASSERT_EQ(screen->selectedRows(), (Names{doc("notes.txt")}));
    screen->edits().editFile();
    auto editor = modal<AddFile>();
    ASSERT_TRUE(editor);
    textRead(*editor);
    editor->fileContent()->setText("second");
    editor->saveCategory();
    settle();
    EXPECT_EQ(read("notes.txt"), "second");

    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->defaultTable()->isEditing());
    EXPECT_EQ(screen->editButtonItem()->title(), vx::platform::foundation::localizedString("Edit"));
    EXPECT_EQ(screen->defaultTable()->indexPathForSelectedRow(), std::optional(rowOf(doc("notes.txt"))));
    EXPECT_TRUE(screen->selectedRows().empty());
    // A tap now opens the file, as outside edit mode.
    tap(doc("other.txt"));
    EXPECT_TRUE(screen->selectedRows().empty());
    EXPECT_TRUE(screen->modalViewController());
}

// The toolbar items that keep their state in their picture are things a finger can find: select
// all (it had no picture and no size) and the destination picker's order button, whose picture the
// picker's listing reads its direction from (it listed names backwards under "ascending").
TEST_F(FlowTest, PictureItemsOfTheToolbarsTakeAFingerAndSayWhatTheyShow) {
    file("a.txt");
    file("b.txt");
    folder("Apples");
    folder("Zebras");
    // The pictures the running program draws, so that picture buttons have their size.
    vx::render::IconSet::shared().installAsImageProvider();
    struct Uninstall {
        ~Uninstall() { vx::platform::graphics::Image::setNamedImageProvider({}); }
    } uninstall;
    open();
    const auto fingerOn = [this](const std::shared_ptr<vx::platform::ui::BarButtonItem>& item) {
        ASSERT_TRUE(item && item->customView());
        window->layoutIfNeeded();
        const auto r = item->customView()->convertRect(item->customView()->bounds(), nullptr);
        ASSERT_GT(r.width(), 0);
        window->sendTap({r.midX(), r.midY()});
    };

    fingerOn(screen->toolItem(FileManagerController::kAllSelectItem));
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->selectedRows().size(), 4u);
    EXPECT_EQ(screen->toolItem(FileManagerController::kAllSelectItem)->customView()->accessibilityLabel(),
              "Deselect All");
    fingerOn(screen->toolItem(FileManagerController::kAllSelectItem));
    EXPECT_TRUE(screen->selectedRows().empty());
    EXPECT_EQ(screen->toolItem(FileManagerController::kAllSelectItem)->customView()->accessibilityLabel(),
              "Select All");

    screen->selectedRows() = {doc("a.txt")};
    screen->clipboard().moveToFolder();
    auto picker = modal<FileTransferController>();
    ASSERT_TRUE(picker);
    picker->view();
    const auto names = [&picker] {
        Names out;
        for (const auto& section : picker->sectionsArray())
            for (const auto& path : section)
                out.push_back(vx::CommonUtil::getFileName(path));
        return out;
    };
    EXPECT_TRUE(picker->isOrderAsc());
    EXPECT_EQ(names(), (Names{"Apples", "a.txt", "b.txt", "Zebras"}));
    const auto order = std::dynamic_pointer_cast<vx::platform::ui::Control>(
        picker->toolItem(FileManagerController::kOrderItem)->customView());
    ASSERT_TRUE(order);
    order->tap();
    EXPECT_FALSE(picker->isOrderAsc());
    EXPECT_EQ(names(), (Names{"Zebras", "b.txt", "a.txt", "Apples"}));
    EXPECT_EQ(picker->toolItem(FileManagerController::kOrderItem)->customView()->accessibilityLabel(),
              "Sort Descending");
}

// The new-text-file screen's text area ends where the keyboard begins, so what is typed at its end
// is not hidden under the keyboard; it reaches the screen's bottom again when the keyboard goes. It
// follows the keyboard through a change of field (the keyboard goes and comes back) and turns of
// the device.
TEST_F(FlowTest, TheNewFilesTextAreaEndsAtTheKeyboard) {
    open();
    screen->edits().addFile();
    const auto editor = modal<AddFile>();
    ASSERT_TRUE(editor);
    const auto& area = editor->fileContent();
    const auto inWindow = [](const vx::platform::ui::View& view) {
        return view.convertRect(view.bounds(), nullptr);
    };
    const auto keyboardTop = [&] {
        const auto* keyboard = vx::shell::keyboardView();
        return keyboard ? inWindow(*keyboard).y() : -1.0;
    };
    const auto fillsTheScreenBelowItsTop = [&] {
        EXPECT_EQ(inWindow(*area).maxY(), inWindow(*editor->view()).maxY());
        EXPECT_EQ(area->frame().width(), editor->view()->bounds().width());
    };
    fillsTheScreenBelowItsTop();
    const double top = area->frame().y();

    ASSERT_TRUE(area->becomeFirstResponder());
    ASSERT_GT(keyboardTop(), top);
    EXPECT_EQ(inWindow(*area).maxY(), keyboardTop());
    EXPECT_EQ(area->frame().y(), top);

    ASSERT_TRUE(editor->filenameTxt()->becomeFirstResponder());
    ASSERT_TRUE(area->becomeFirstResponder());
    EXPECT_EQ(inWindow(*area).maxY(), keyboardTop());

    // Turned: on the phone in landscape the keyboard leaves no room below the area's top.
    auto& app = vx::platform::ui::Application::sharedApplication();
    app.rotateTo(vx::platform::ui::InterfaceOrientation::LandscapeLeft, 0);
    EXPECT_TRUE(inWindow(*area).isEmpty() || inWindow(*area).maxY() <= keyboardTop());
    EXPECT_EQ(area->frame().width(), editor->view()->bounds().width());
    app.rotateTo(vx::platform::ui::InterfaceOrientation::Portrait, 0);
    EXPECT_EQ(inWindow(*area).maxY(), keyboardTop());
    EXPECT_EQ(area->frame().width(), editor->view()->bounds().width());

    ASSERT_TRUE(area->resignFirstResponder());
    ASSERT_EQ(vx::shell::keyboardView(), nullptr);
    fillsTheScreenBelowItsTop();
    EXPECT_EQ(area->frame().y(), top);
}

// An item opened, or a selection sent to the folder picker, while a row thumbnail is being made:
// the handler returns at once, the window goes on with what was queued before it, and the screen
// goes on once the thumbnail's job has reported.
TEST_F(FlowTest, OpeningWhileAThumbnailIsMadeGoesOnAfterItsJobWithoutHoldingTheWindow) {
    vx::tests::TestPictureMaker pictures;
    folder("Work");
    file("a.png", "x");
    file("b.png", "x");
    file("notes.txt", "n");
    open();
    struct Case {
        const char* what;
        const char* picture;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        {"open a folder", "a.png", [&] { screen->opener().open(doc("Work")); },
         [&] { return nav->viewControllers().size() == 2; }},
        {"copy to a folder", "b.png",
         [&] {
             screen->selectedRows() = {doc("notes.txt")};
             screen->clipboard().copyToFolder();
         },
         [&] { return modal<FileTransferController>() != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictures.hold();
        screen->startIconDownload(rowOf(doc(c.picture)));
        pictures.waitForHeldRun();
        // Queued before the handler: it lets the job end, so a handler that waited inside would see it run.
        bool queuedRan = false;
        loop().post([&] {
            queuedRan = true;
            pictures.release();
        });
        c.act();
        EXPECT_FALSE(queuedRan) << "nothing else ran inside the handler";
        EXPECT_FALSE(c.done()) << "the screen waits for the job's report";
        ASSERT_TRUE(loop().runUntil(c.done, std::chrono::seconds(60)));
        EXPECT_TRUE(queuedRan);
        EXPECT_EQ(screen->currentActiveThread(), 0);
    }
}

} // namespace
