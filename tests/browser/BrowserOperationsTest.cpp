/*
 * Drives the file browser's screen through BrowserScreenFixture, acting as a user and as the
 * desktop host would. Each test lays out files under the documents, opens the screen, and acts
 * through its controllers, sheets, alerts, toolbar and window events. It then lets queued work run
 * with settle() or loop().runUntil() and checks what is on disk, in the notice label and on
 * screen. The areas covered are zip and unzip, delete with locks and its cancellation, the busy
 * box, the new, edit and rename screens, moves through the destination picker, taps that open
 * viewers, and pastes of pictures and of other programs' files. Two fakes play the host's outside
 * clipboard and the address book, and tests that install one as the current or shared object set
 * it back to null before they end.
 */
#include "BrowserOpsSupport.hpp"
#include "support/JobWait.hpp"

#include "browser/AddFile.hpp"
#include "browser/FilePlaceholderController.hpp"
#include "browser/FileTransferController.hpp"
#include "browser/NamedItems.hpp"
#include "browser/RenameMutipleController.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/PartialMark.hpp"
#include "common/USupportFile.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/pasteboard/ExternalClipboard.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/DropEvent.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/RarFixtures.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using vx::FileManagerUtil;
using vx::browser::AddFile;
using vx::browser::FileManagerController;
using vx::browser::FilePlaceholderController;
using vx::browser::FileTransferController;
using vx::browser::RenameMutipleController;
using vx::platform::foundation::localizedString;
using vx::platform::ui::ActionSheet;
using vx::platform::ui::AlertView;

namespace fs = std::filesystem;

namespace {

// Adds two helpers to the screen fixture: select() replaces the screen's selection with full
// paths, and tempLeftovers() lists what remains in the documents' System/Tmp folder.
class OperationsTest : public vx::tests::BrowserScreenFixture {
protected:
    void select(const std::vector<std::string>& relatives) {
        // Cleared first, so rows chosen by an earlier call never carry over.
        screen->selectedRows().clear();
        for (const auto& relative : relatives)
            screen->selectedRows().push_back(doc(relative));
    }
    Names tempLeftovers() const {
        Names names;
        std::error_code ec;
        // Uses the error_code form, so a missing Tmp folder gives an empty list, which counts as
        // no leftovers.
        for (const auto& entry : fs::directory_iterator(doc("System/Tmp"), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// ---- Zip and unzip -------------------------------------------------------------------------------

TEST_F(OperationsTest, ZipIsNamedAfterTheFirstItemAndUnzipNeverReplaces) {
    file("report.txt", "R");
    file("photos/a.jpg", "J");
    open();
    // The name comes from the first item, report.txt, not from photos. The second zip of the same
    // two items finds report.zip taken and takes "report 2.zip".
    for (const char* expected : {"report.zip", "report 2.zip"}) {
        select({"report.txt", "photos"});
        screen->archive().compress();
        settle();
        EXPECT_EQ(screen->archive().lastArchiveMessage(), "ZipSucceefully");
        EXPECT_TRUE(exists(doc(expected))) << expected;
    }
    struct Case {
        const char* row;
        Names added;
    };
    // Each unpack of report.zip lands beside what is there, under the next free name.
    const Case cases[] = {
        {"UnzipToNewFolder", {"report"}},
        {"UnzipToNewFolder", {"report 2"}},
        {"UnzipToCurrent", {"photos 2", "report 2.txt"}},
    };
    for (const auto& c : cases) {
        // Snapshot taken before the unpack, so `added` holds only what this unpack made.
        const Names before = onDisk();
        tap(doc("report.zip"));
        // Tapping a zip offers just these three rows.
        EXPECT_EQ(sheetTitles(), (Names{localizedString("UnzipToCurrent"),
                                        localizedString("UnzipToNewFolder"), localizedString("Cancel")}));
        // Trace: the first unpack into a new folder takes "report", and the second finds it taken
        // and takes "report 2". Unpacking into the shown folder puts report.txt and photos beside
        // their namesakes, so they come out as "report 2.txt" and "photos 2".
        tapSheet(c.row);
        settle();
        EXPECT_EQ(screen->archive().lastArchiveMessage(), "UnZipSucceefully");
        Names added;
        for (const auto& name : onDisk())
            if (std::find(before.begin(), before.end(), name) == before.end())
                added.push_back(name);
        EXPECT_EQ(added, c.added) << c.row;
    }
    // Each unpacked copy holds the zip's contents, and the report.txt that was there first is
    // never replaced.
    EXPECT_EQ(read("report/report.txt"), "R");
    EXPECT_EQ(read("report 2/photos/a.jpg"), "J");
    EXPECT_EQ(read("report 2.txt"), "R");
    EXPECT_EQ(read("report.txt"), "R");
    // Nothing is left in the temporary folder after all the runs.
    EXPECT_TRUE(tempLeftovers().empty());
}

// The busy box names what runs: a paste, a zip or an unzip, rather than "Loading...".
TEST_F(OperationsTest, TheBusyBoxSaysWhatRuns) {
    file("report.txt", "R");
    zipOf("photos.zip", {{"a.jpg", "J"}});
    folder("in");
    open();
    struct Case {
        const char* what;
        std::function<void()> start;
        const char* key;
    };
    const Case cases[] = {
        {"paste",
         [&] {
             select({"report.txt"});
             screen->clipboard().copy();
             screen->clipboard().pasteFile();
         },
         "Pasting"},
        {"zip",
         [&] {
             select({"report.txt"});
             screen->archive().compress();
         },
         "Zipping"},
        {"unzip",
         [&] {
             select({"photos.zip"});
             // Mode 1 unpacks into a new folder named after the archive, which is why photos/a.jpg
             // is checked at the end.
             screen->archive().setUnzipMode(1);
             screen->archive().decompress();
         },
         "Unzipping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked right after the start and before settle(), while the job's box is up.
        // starts_with is used because a percentage can follow the word.
        c.start();
        EXPECT_TRUE(screen->statusText().starts_with(localizedString(c.key))) << screen->statusText();
        settle();
    }
    // Shows that all three jobs ran: the paste made a second report, the zip made report.zip, and
    // the unzip made the photos folder.
    EXPECT_TRUE(exists(doc("report 2.txt")) && exists(doc("report.zip")) && exists(doc("photos/a.jpg")));
}

TEST_F(OperationsTest, DamagedArchivesFailAndLeaveNothingBehind) {
    zipOf("good.zip", {{"one.txt", std::string(4000, 'x')}, {"two.txt", "2"}});
    const std::string whole = read("good.zip");
    // The first half of a valid zip's bytes.
    file("truncated.zip", whole.substr(0, whole.size() / 2));
    file("garbage.zip", "this is no archive at all");
    // An archive with no entries at all.
    zipOf("empty.zip", {});
    vx::tests::RarEntry locked{"b.txt", "This is from b.txt"};
    // One of the two RAR entries is encrypted. This is the one case whose notice carries a reason.
    locked.encrypted = true;
    vx::tests::writeRarArchive(doc("locked.rar"), vx::tests::RarFormat::Rar4,
                               {{"a.txt", "This is from a.txt"}, locked});
    // Removed once its bytes were read, so only the damaged archives are on disk.
    fs::remove(doc("good.zip"));
    open();
    // What the notice says: why, where the reason is known.
    const struct {
        const char* archive;
        std::string notice;
    } cases[] = {
        {"truncated.zip", "Unzip failed"},
        {"garbage.zip", "Unzip failed"},
        {"empty.zip", "Unzip failed"},
        {"locked.rar", "Unzip failed\nThis RAR archive is encrypted and cannot be opened"},
    };
    for (const auto& c : cases) {
        // Each archive is tried in both unzip modes, and neither mode may add anything.
        for (int mode : {0, 1}) {
            const Names before = onDisk();
            select({c.archive});
            screen->archive().setUnzipMode(mode);
            screen->archive().decompress();
            settle();
            EXPECT_EQ(screen->archive().lastArchiveMessage(), "UnZipFailed") << c.archive << " mode " << mode;
            ASSERT_TRUE(screen->noticeLbl());
            EXPECT_EQ(screen->noticeLbl()->text(), c.notice) << c.archive << " mode " << mode;
            // The disk is exactly as it was before the attempt.
            EXPECT_EQ(onDisk(), before) << c.archive << " mode " << mode;
            EXPECT_TRUE(tempLeftovers().empty()) << c.archive;
        }
    }
}

TEST_F(OperationsTest, WrongZipPasswordAsksAgainAndTheRightOneUnpacks) {
    zipOf("secret.zip", {{"s.txt", "S"}}, std::string("pw"));
    open();
    tap(doc("secret.zip"));
    tapSheet("UnzipToNewFolder");
    // Without a password, the first try fails and asks for one.
    settle();
    EXPECT_EQ(screen->archive().lastArchiveMessage(), "UnZipFailed");
    // The wrong answer fails again and brings the same secure-text alert back. The right one
    // unpacks.
    for (const char* typed : {"wrong", "pw"}) {
        const auto alert = AlertView::frontAlert();
        ASSERT_TRUE(alert) << typed;
        EXPECT_EQ(alert->alertViewStyle(), vx::platform::ui::AlertViewStyle::SecureTextInput);
        EXPECT_EQ(alert->title(), "secret.zip");
        answerPassword(typed);
        settle();
    }
    EXPECT_EQ(screen->archive().lastArchiveMessage(), "UnZipSucceefully");
    EXPECT_EQ(read("secret/s.txt"), "S");
    // The new folder is named after the archive, without its extension.
    EXPECT_EQ(onDisk(), (Names{"secret", "secret.zip"}));
}

TEST_F(OperationsTest, RarArchivesOfferPasswordRowsAndUnpackIntoANewFolder) {
    // Holds zero bytes, so the read-back compares the data byte for byte rather than as a C
    // string.
    const std::string bytes = std::string(1000, 'r') + std::string(200, '\0');
    // Has an upper-case extension, and the tap still treats it as an archive.
    vx::tests::writeRarArchive(doc("pack.RAR"), vx::tests::RarFormat::Rar5, {{"test.bin", bytes}});
    open();
    tap(doc("pack.RAR"));
    // Five rows, against the three a zip's tap offers.
    EXPECT_EQ(sheetTitles().size(), 5u);
    tapSheet("UnzipToNewFolder");
    settle();
    EXPECT_EQ(screen->archive().lastArchiveMessage(), "UnZipSucceefully");
    EXPECT_EQ(onDisk("pack"), (Names{"test.bin"}));
    EXPECT_EQ(read("pack/test.bin"), bytes);
}

// ---- Delete --------------------------------------------------------------------------------------

TEST_F(OperationsTest, DeleteAsksEveryLockAndDeletesNothingUnlessAllWereRight) {
    file("box/a.txt", "A");
    file("box/deep/b.txt", "B");
    file("other.txt", "O");
    FileManagerUtil::saveFilePassword(doc("box/a.txt"), std::string("1"));
    FileManagerUtil::saveFilePassword(doc("box/deep/b.txt"), std::string("2"));
    open();
    struct Case {
        std::vector<std::string> answers;
        bool deleted;
    };
    // Trace of the cases: a right first answer followed by a wrong second stops the delete, and a
    // wrong first answer stops it after one question. Only two right answers delete the box, so
    // a.txt, locked with "1", is asked before deep/b.txt, locked with "2".
    for (const auto& c : {Case{{"1", "x"}, false}, Case{{"x"}, false}, Case{{"1", "2"}, true}}) {
        select({"box"});
        screen->deletion().showSheet();
        // The sheet's title is the delete question for this selection, and the destructive button
        // comes first.
        ASSERT_EQ(ActionSheet::frontSheet()->title(), vx::browser::NamedItems::deleteQuestion({doc("box")}));
        ASSERT_EQ(ActionSheet::frontSheet()->destructiveButtonIndex(), 0);
        ActionSheet::frontSheet()->tapButton(0);
        for (const auto& answer : c.answers)
            answerPassword(answer);
        // A wrong answer ends with the one-button notice.
        if (!c.deleted)
            AlertView::dismissAll();
        settle();
        // The deep file shows that a refused delete removes nothing inside the box either.
        EXPECT_EQ(exists(doc("box")), !c.deleted);
        EXPECT_EQ(exists(doc("box/deep/b.txt")), !c.deleted);
    }
    EXPECT_EQ(onDisk(), (Names{"other.txt"}));
    // Deleting the items also drops their locks.
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("box/a.txt")));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("box/deep/b.txt")));
}

TEST_F(OperationsTest, DeletingALinkKeepsWhatItPointsTo) {
    file("real/inside.txt", "I");
    // A link to a folder, placed at the top of the selection.
    fs::create_directory_symlink(doc("real"), doc("link"));
    // Inside a deleted folder too: its walk removes the link, never what the link leads to.
    file("tree/sub/deep.txt", "D");
    fs::create_directory_symlink(doc("real"), doc("tree/sub/inner-link"));
    open();
    select({"link", "tree"});
    screen->deletion().deleteNow();
    settle();
    // Both links are gone, and real keeps its file.
    EXPECT_EQ(onDisk(), (Names{"real"}));
    EXPECT_EQ(read("real/inside.txt"), "I");
}

// The busy box goes with the work it showed. A figure the job reported that still waits in the loop
// when the box stops (a cancel stops it at once) never lands in it, nor in the box of the next work.
TEST_F(OperationsTest, AFigurePostedBeforeTheBoxWentNeverShowsAfterIt) {
    file("a.txt", "A");
    open();
    // The text of the busy box.
    const auto label = [&] { return screen->activityView()->activityLabel()->text(); };
    // Posts a marker and turns the loop until the marker has run, so the loop gets at least one
    // turn after any figure already posted.
    const auto turn = [] {
        bool turned = false;
        loop().post([&turned] { turned = true; });
        ASSERT_TRUE(loop().runUntil([&turned] { return turned; }, std::chrono::seconds(30)));
    };
    std::mutex mutex;
    std::condition_variable_any wake;
    int allowed = 0;  // the main thread lets the job report its next figure
    int reported = 0; // the job's figures handed to the loop so far
    // Calls moveTo first and counts second, so once `reported` grows the figure has already been
    // handed over.
    const auto report = [&](vx::browser::JobProgress& progress, std::uint64_t done) {
        progress.moveTo(done);
        std::lock_guard lock(mutex);
        ++reported;
        wake.notify_all();
    };
    // Blocks the calling thread until the counter reaches `wanted`.
    const auto waitFor = [&](int& value, int wanted) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return value >= wanted; });
    };
    // The main thread raises `allowed` to let the job take its next step.
    const auto let = [&](int step) {
        std::lock_guard lock(mutex);
        allowed = step;
        wake.notify_all();
    };
    screen->runJob(
        "Deleting",
        [&](vx::platform::foundation::WorkerThread& self, vx::browser::JobProgress& progress) {
            // A total of 10, so 4 done shows as 40.0%.
            progress.begin(10);
            report(progress, 4);
            // Waits for the main thread before reporting the full 10.
            waitFor(allowed, 1);
            report(progress, 10);
            {
                std::unique_lock lock(mutex);
                // The predicate is always false, so only a stop request on the worker's token ends
                // this wait. The cancel below must make that request for the job to go on.
                wake.wait(lock, self.stopToken(), [] { return false; });
            }
            // After the cancel, while the next work's box is up.
            waitFor(allowed, 2);
            report(progress, 7);
            return 0;
        },
        [](int) {});
    const std::string deleting = localizedString("Deleting");
    // 4 of 10 has reached the box.
    ASSERT_TRUE(loop().runUntil([&] { return label() == deleting + " 40.0%"; }, std::chrono::seconds(30)));
    let(1);
    // The figure of 10 has now been posted, but the loop has not turned since.
    waitFor(reported, 2);
    // Cancels while that figure waits in the loop.
    screen->cancelAction();
    // The waiting figure runs now and must not land: the box stays hidden at 40.0%.
    turn();
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(screen->activityView()->alpha(), 0.0);
    EXPECT_EQ(label(), deleting + " 40.0%");
    // The next work's box goes up, starting from "Loading...".
    screen->startAnimating();
    let(2);
    // The late figure of 7 is posted while that new box is up.
    waitFor(reported, 3);
    turn();
    // The late figure does not show in the new box either.
    EXPECT_EQ(label(), localizedString("Loading..."));
    // Waits for the cancelled job to end, so it is not still running when the test finishes.
    ASSERT_TRUE(loop().runUntil([&] { return !screen->jobs().busy(); }, std::chrono::seconds(30)));
    screen->stopAnimating();
}

// A delete cancelled half-way: the box goes at the cancel and keeps the figure it had, though the
// worker finishes the item it was on after it.
TEST_F(OperationsTest, ACancelledDeleteLeavesNoBoxAndNoLaterFigure) {
    // 3000 files across 30 folders make a delete long enough to be cancelled half-way.
    for (int i = 0; i < 3000; ++i)
        file("tree/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", "x");
    open();
    select({"tree"});
    screen->deletion().deleteNow();
    const auto label = [&] { return screen->activityView()->activityLabel()->text(); };
    // rfind at 0 is a prefix test: the label has started with "Deleting".
    ASSERT_TRUE(loop().runUntil([&] { return label().rfind(localizedString("Deleting"), 0) == 0; },
                                std::chrono::seconds(60)));
    screen->cancelAction();
    // The figure shown at the cancel, which must stay the last one shown.
    const std::string atCancel = label();
    settle();
    const auto& box = screen->activityView();
    // Waits for the fade to end before reading the box's shown alpha.
    ASSERT_TRUE(loop().runUntil([&] { return !vx::platform::ui::Animation::isAnimating(*box); },
                                std::chrono::seconds(30)));
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(box->presentationAlpha(), 0.0);
    EXPECT_EQ(label(), atCancel);
}

// The cancelled delete ends its last item after the next job showed its box: its end leaves that box up.
TEST_F(OperationsTest, ACancelledJobEndingLateLeavesTheNextJobsBoxUp) {
    // The first delete, of 3000 files, is cancelled. The second, of 20000, runs long enough for
    // its box to be seen while the first one's end comes in.
    for (int i = 0; i < 3000; ++i)
        file("first/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", "x");
    for (int i = 0; i < 20000; ++i)
        file("second/d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt", "x");
    open();
    const auto label = [&] { return screen->activityView()->activityLabel()->text(); };
    const auto deleting = [&] { return label().rfind(localizedString("Deleting"), 0) == 0; };
    select({"first"});
    screen->deletion().deleteNow();
    ASSERT_TRUE(loop().runUntil(deleting, std::chrono::seconds(60)));
    screen->cancelAction();
    // The cancelled job's figure, kept so the second job's first figure can be told apart from it.
    const std::string atCancel = label();
    select({"second"});
    screen->deletion().deleteNow();
    // The second worker starts once the first has ended, whose end is then already in the loop: by the
    // second's first figure it has run.
    ASSERT_TRUE(loop().runUntil([&] { return deleting() && label() != atCancel; }, std::chrono::seconds(60)));
    // On a fast machine the second delete may already be done, so the box checks only hold while
    // it still runs.
    if (exists(doc("second"))) {
        EXPECT_TRUE(screen->isSearching()) << "the box went while the second delete ran";
        EXPECT_FALSE(screen->activityView()->isHidden());
    }
    // Allows up to two minutes for the large delete to finish. Its end then takes the box down.
    ASSERT_TRUE(loop().runUntil([&] { return !exists(doc("second")); }, std::chrono::seconds(120)));
    settle();
    EXPECT_FALSE(screen->isSearching());
}

// ---- New, edit and rename ------------------------------------------------------------------------

TEST_F(OperationsTest, TextFileScreenWritesEditsAndRefusesNamesThatLeaveTheFolder) {
    folder("sub");
    // Opens the screen on "sub", so new files are made there.
    open("", "sub");
    screen->edits().addFile();
    auto editor = modal<AddFile>();
    ASSERT_TRUE(editor);
    // The name the new-file screen suggests.
    EXPECT_EQ(editor->filenameTxt()->text(), "Untitle");
    struct Case {
        std::string name;
        std::string extension;
        bool written;
    };
    // From sub, "../evil" would place the file in the documents root, and ".." is the parent
    // folder itself. The 300-character name is refused as well, so only "notes" is written.
    for (const auto& c : {Case{"../evil", "txt", false}, Case{"..", "", false},
                          Case{std::string(300, 'n'), "txt", false}, Case{"notes", "txt", true}}) {
        editor->filenameTxt()->setText(c.name);
        editor->extensionField()->setText(c.extension);
        editor->fileContent()->setText("hello");
        // Clears any alert left by the previous refusal before saving again.
        AlertView::dismissAll();
        editor->saveCategory();
        settle();
        // Only the last case writes sub/notes.txt.
        EXPECT_EQ(exists(doc("sub/notes.txt")), c.written) << c.name;
    }
    // Nothing reached the documents root, so "../evil" did not escape the folder.
    EXPECT_EQ(onDisk(), (Names{"sub"}));
    EXPECT_EQ(read("sub/notes.txt"), "hello");
    // A successful save closes the screen.
    EXPECT_FALSE(screen->modalViewController());

    // Edit under a new name: the new file whole, then the old one goes.
    screen->selectedRows() = {doc("sub/notes.txt")};
    // The edit runs on the selected file.
    screen->edits().editFile();
    editor = modal<AddFile>();
    ASSERT_TRUE(editor);
    // Waits until the file's text has been read in.
    textRead(*editor);
    EXPECT_EQ(editor->fileContent()->text(), "hello");
    editor->filenameTxt()->setText("renamed");
    editor->fileContent()->setText("bye");
    editor->saveCategory();
    settle();
    // Only the new name remains in sub.
    EXPECT_EQ(onDisk("sub"), (Names{"renamed.txt"}));
    EXPECT_EQ(read("sub/renamed.txt"), "bye");
}

// An edited file's text is read on a worker, never on the main thread: until it shows, the text can be
// neither edited nor saved, so the file is never replaced by a text not yet read.
TEST_F(OperationsTest, AnEditedFilesTextIsReadOnAWorkerAndCannotBeSavedBeforeItShows) {
    file("notes.txt", "hello");
    open();
    // Holds the worker job named "text file" until gate.open(), so the read cannot finish before
    // the checks below.
    vx::tests::JobGate gate("text file");
    screen->selectedRows() = {doc("notes.txt")};
    screen->edits().editFile();
    auto editor = modal<AddFile>();
    ASSERT_TRUE(editor);
    // Held means the read started on a worker and is now waiting on the gate.
    ASSERT_TRUE(gate.held()) << "the file was not read on a worker";
    EXPECT_TRUE(editor->isReading());
    EXPECT_EQ(editor->fileContent()->text(), "");
    EXPECT_FALSE(editor->fileContent()->isEnabled());
    EXPECT_FALSE(editor->navigationItem().rightBarButtonItem()->isEnabled());
    // A save attempted at this point does nothing.
    editor->saveCategory();
    settle();
    // The file keeps its text.
    EXPECT_EQ(read("notes.txt"), "hello");
    gate.open();
    textRead(*editor);
    EXPECT_EQ(editor->fileContent()->text(), "hello");
    EXPECT_TRUE(editor->fileContent()->isEnabled());
    EXPECT_TRUE(editor->navigationItem().rightBarButtonItem()->isEnabled());
}

TEST_F(OperationsTest, RenameScreenSwapsNamesAndRefusesATakenName) {
    file("a.txt", "A");
    file("b.txt", "B");
    file("c.txt", "C");
    open();
    select({"a.txt", "b.txt"});
    screen->edits().renameFiles();
    auto renamer = modal<RenameMutipleController>();
    ASSERT_TRUE(renamer);
    // Loads the screen's view so its text fields exist.
    renamer->view();
    ASSERT_EQ(renamer->txtControls().size(), 2u);
    // a.txt gets "b" and b.txt gets "a". Each name is taken by the other file, yet the swap still
    // goes through.
    renamer->txtControls()[0]->tField()->setText("b");
    renamer->txtControls()[1]->tField()->setText("a");
    renamer->save();
    settle();
    EXPECT_EQ(read("a.txt"), "B");
    EXPECT_EQ(read("b.txt"), "A");
    EXPECT_FALSE(screen->modalViewController());

    struct Case {
        std::string name;
        std::string alertKey;
    };
    // "c" is taken by c.txt, "x/y" holds a separator, and a name of only spaces is refused as
    // empty.
    for (const auto& c :
         {Case{"c", "FileExists"}, Case{"x/y", "InvalidFileName"}, Case{"  ", "NameNotNull"}}) {
        select({"a.txt"});
        screen->edits().renameFiles();
        renamer = modal<RenameMutipleController>();
        ASSERT_TRUE(renamer);
        renamer->view();
        renamer->txtControls()[0]->tField()->setText(c.name);
        // find_first_not_of finds no position only for a name of spaces. The extension is then
        // cleared so the whole name is blank.
        if (c.name.find_first_not_of(' ') == std::string::npos)
            renamer->txtControls()[0]->extField()->setText("");
        renamer->save();
        settle();
        const auto alert = AlertView::frontAlert();
        ASSERT_TRUE(alert) << c.name;
        EXPECT_EQ(alert->message(), localizedString(c.alertKey)) << c.name;
        AlertView::dismissAll();
        // No refused rename touched the disk.
        EXPECT_EQ(onDisk(), (Names{"a.txt", "b.txt", "c.txt"}));
        // Closes the renamer before the next case opens a new one.
        renamer->cancelAct();
    }
}

TEST_F(OperationsTest, RenameInSearchResultsTakesTheNextFreeNameInTheItemsFolder) {
    file("deep/find me.txt", "F");
    file("deep/other.txt", "O");
    open();
    // Search results show items from other folders, here one inside deep.
    screen->setIsSearchResult(true);
    screen->setSearchArray(std::vector<std::string>{doc("deep/find me.txt")});
    screen->reloadData();
    bool finished = false;
    // Renames the found item to "other.txt", which is taken in deep. The free name is looked for
    // in the item's own folder, not in the folder the screen shows.
    screen->edits().renameItems({{doc("deep/find me.txt"), "other.txt"}},
                                [&](vx::browser::RenameOutcome outcome) {
                                    EXPECT_EQ(outcome, vx::browser::RenameOutcome::Done);
                                    finished = true;
                                });
    settle();
    EXPECT_TRUE(finished);
    // So the item becomes "other 2.txt", and the existing other.txt keeps its content.
    EXPECT_EQ(onDisk("deep"), (Names{"other 2.txt", "other.txt"}));
    EXPECT_EQ(read("deep/other.txt"), "O");
}

TEST_F(OperationsTest, NewFolderScreenMakesEveryNamedFolderAndRefusesBadNames) {
    open();
    screen->addFolder();
    auto maker = modal<RenameMutipleController>();
    ASSERT_TRUE(maker);
    maker->view();
    // "System" is refused with an alert, and no folder is made.
    maker->txtControls()[0]->tField()->setText("System");
    maker->save();
    ASSERT_TRUE(AlertView::frontAlert());
    AlertView::dismissAll();
    maker->txtControls()[0]->tField()->setText("one");
    // Pressing return in the first field adds a second field.
    maker->textFieldDidReturnWithIndexPath({0, 0});
    ASSERT_EQ(maker->txtControls().size(), 2u);
    maker->txtControls()[1]->tField()->setText("two");
    maker->save();
    // Checked without settle(): both folders exist as soon as save() returns.
    EXPECT_EQ(onDisk(), (Names{"one", "two"}));
    EXPECT_FALSE(screen->modalViewController());
}

// ---- Move through the destination picker ----------------------------------------------------------

TEST_F(OperationsTest, MoveThroughThePickerCarriesTheLockOnlyAfterTheMove) {
    file("m.txt", "M");
    folder("dest");
    // The file is locked, so the move asks for its password first.
    FileManagerUtil::saveFilePassword(doc("m.txt"), std::string("pw"));
    open();
    screen->setEditing(true, false);
    select({"m.txt"});
    screen->clipboard().moveToFolder();
    answerPassword("pw");
    auto picker = modal<FileTransferController>();
    ASSERT_TRUE(picker);
    picker->view();
    // The picker's prompt says the items are cut from the root.
    EXPECT_EQ(picker->navigationItem().prompt(),
              localizedString("Cut") + " " + localizedString("From") + " /");
    // Tapping dest pushes a picker for that folder.
    picker->defaultTable()->tapRow(rowIn(*picker, doc("dest")));
    auto* pickerNav = picker->navigationController();
    ASSERT_TRUE(pickerNav);
    // The last controller on the picker's stack is the one showing dest.
    auto inner = std::dynamic_pointer_cast<FileTransferController>(pickerNav->viewControllers().back());
    ASSERT_TRUE(inner);
    inner->view();
    // Moves the item into the folder the inner picker shows.
    inner->saveCategory();
    settle(*inner);
    EXPECT_EQ(onDisk(), (Names{"dest"}));
    EXPECT_EQ(read("dest/m.txt"), "M");
    // The lock now belongs to the moved file and is gone from the old path.
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("dest/m.txt"), "pw"));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("m.txt")));
    EXPECT_FALSE(screen->modalViewController());
}

// The picker closes itself when its paste ends, from inside the paste's own last step: with nothing
// else holding it, it goes then, and the step must not touch it afterwards.
TEST_F(OperationsTest, APickerHeldByNothingButItsStackCopiesThenGoes) {
    file("c.txt", "C");
    folder("dest");
    open();
    screen->setEditing(true, false);
    select({"c.txt"});
    screen->clipboard().copyToFolder();
    // Only a weak reference outlives the block, so the picker's stack is all that holds the
    // picker.
    std::weak_ptr<FileTransferController> gone;
    {
        auto picker = modal<FileTransferController>();
        ASSERT_TRUE(picker);
        picker->view();
        picker->defaultTable()->tapRow(rowIn(*picker, doc("dest")));
        auto inner = std::dynamic_pointer_cast<FileTransferController>(
            picker->navigationController()->viewControllers().back());
        ASSERT_TRUE(inner);
        inner->view();
        inner->saveCategory();
        // The local shared pointers end with the block.
        gone = inner;
    }
    // The picker goes once its paste has ended.
    ASSERT_TRUE(loop().runUntil([&] { return gone.expired(); }, std::chrono::seconds(60)));
    EXPECT_EQ(read("dest/c.txt"), "C");
    // A copy leaves the source in place.
    EXPECT_EQ(read("c.txt"), "C");
    EXPECT_FALSE(screen->modalViewController());
}

// ---- Sheets and taps ------------------------------------------------------------------------------

TEST_F(OperationsTest, ItemSheetOffersTheRowsTheSelectionAllows) {
    file("a.zip", "z");
    file("b.ZIP", "z");
    file("c.vcf", "v");
    file("p.JPG", "j");
    folder("dir");
    open();
    struct Case {
        std::vector<std::string> selection;
        bool editing;
        Names keys;
    };
    // Trace: with editing off and two archives, of either extension case, the sheet adds Delete
    // and UnZip. A .vcf adds the address-book and Open In rows, and a .JPG adds Open In and the
    // photo library. Mixed kinds, or a folder, get only the common rows.
    const Case cases[] = {
        {{"a.zip", "b.ZIP"}, false, {"Delete", "Copy", "Cut", "Email", "Rename", "UnZip", "Cancel"}},
        {{"c.vcf"},
         true,
         {"Copy", "Cut", "Email", "Rename", "Import into address book", "Open In...", "Cancel"}},
        {{"a.zip", "c.vcf"}, true, {"Copy", "Cut", "Email", "Rename", "Cancel"}},
        {{"p.JPG"}, true, {"Copy", "Cut", "Email", "Rename", "Open In...", "ImportToPhotoLibrary", "Cancel"}},
        {{"dir"}, true, {"Copy", "Cut", "Email", "Rename", "Cancel"}},
        {{"dir", "p.JPG"}, true, {"Copy", "Cut", "Email", "Rename", "Cancel"}},
    };
    for (const auto& c : cases) {
        screen->setEditing(c.editing, false);
        select(c.selection);
        screen->alertActionSheet();
        Names expected;
        for (const auto& key : c.keys)
            expected.push_back(localizedString(key));
        EXPECT_EQ(sheetTitles(), expected) << c.selection.front();
        // Closes the sheet before the next case.
        ActionSheet::dismissAll();
    }
}

TEST_F(OperationsTest, TapsOpenFoldersPushedAndFilesInTheirViewers) {
    folder("Sub");
    file("book.EPUB", "e");
    file("doc.pdf", "p");
    file("notes.txt", "n");
    file("song.mp3", "m");
    file("pic.png", "i");
    open();
    // Tapping a folder pushes a browser for it.
    tap(doc("Sub"));
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    const auto pushed = std::dynamic_pointer_cast<FileManagerController>(nav->viewControllers().back());
    ASSERT_TRUE(pushed);
    // Paths are relative to the documents: "Sub", with an empty parent.
    EXPECT_EQ(pushed->folderpath(), "Sub");
    EXPECT_EQ(pushed->parentpath(), "");
    nav->popViewControllerAnimated(false);

    struct Case {
        const char* file;
        const char* viewer;
    };
    // The viewer follows the extension, upper-case extensions included.
    for (const auto& c :
         {Case{"book.EPUB", "EpubChapterController"}, Case{"doc.pdf", "PDFViewScrollController"},
          Case{"notes.txt", "WebViewPreviewController"}, Case{"song.mp3", "UMoviePlayer"},
          Case{"pic.png", "ImageViewScrollController"}}) {
        tap(doc(c.file));
        const auto viewer = modal<FilePlaceholderController>();
        ASSERT_TRUE(viewer) << c.file;
        EXPECT_EQ(viewer->viewerName(), c.viewer);
        EXPECT_EQ(viewer->path(), doc(c.file));
        // Closes the viewer before the next tap.
        screen->dismissModalViewControllerAnimated(false);
    }
    // Only the picture counts among the folder's images.
    EXPECT_EQ(screen->preview().fileNames(vx::USupportFile::imageExtension()), (Names{"pic.png"}));
}

// A received item's partial copy is no file of its kind yet: a tap says so and how much arrived,
// rather than opening a viewer that cannot show it. A file of the user's that merely ends in .part
// opens as any other.
TEST_F(OperationsTest, APartialCopyOpensAsWordsThatSayItIsIncomplete) {
    file("film.mp4.part", std::string(1000, 'f'));
    file("notes.part", "mine");
    {
        // The mark is written through a descriptor opened on the partial file.
        const int fd = ::open(doc("film.mp4.part").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // The notice below is built from 1000, the bytes on disk, and 300000, which this mark
        // carries.
        const bool marked = vx::writePartialMark(fd, {vx::PartialMark::identity("sender", "", "/film.mp4", "film.mp4"),
                                                      300000, 1, "film.mp4"});
        ::close(fd);
        // Where the file system cannot keep the mark, the test is skipped.
        if (!marked)
            GTEST_SKIP() << "this file system keeps no extended attributes";
    }
    open();
    tap(doc("film.mp4.part"));
    // No viewer opens for the marked file, and the notice takes its place.
    EXPECT_FALSE(screen->modalViewController());
    ASSERT_TRUE(screen->noticeLbl());
    EXPECT_EQ(screen->noticeLbl()->text(), vx::partialWords({1000, 300000}));
    // notes.part carries no mark, so it opens as text.
    tap(doc("notes.part"));
    const auto viewer = modal<FilePlaceholderController>();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->viewerName(), "WebViewPreviewController");
}

TEST_F(OperationsTest, LockedFolderOpensOnlyAfterItsPassword) {
    folder("vault");
    FileManagerUtil::saveFilePassword(doc("vault"), std::string("k"));
    open();
    // The tap only asks for the password; nothing is pushed yet.
    tap(doc("vault"));
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    answerPassword("no");
    // A wrong password ends with a notice, and the folder stays closed.
    AlertView::dismissAll();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    tap(doc("vault"));
    // The right password opens it.
    answerPassword("k");
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(OperationsTest, PreviewStepsPassOverFolders) {
    file("a.txt");
    folder("b folder");
    file("c.txt");
    open();
    // The folder sits between the two files.
    ASSERT_EQ(rowNames(), (Names{"a.txt", "b folder", "c.txt"}));
    std::optional<vx::platform::ui::IndexPath> at = rowOf(doc("a.txt"));
    EXPECT_FALSE(screen->preview().isCanGoBack(at));
    EXPECT_TRUE(screen->preview().isCanGoForward(at));
    // Going forward from a.txt skips the folder and lands on c.txt, moving `at` along with it.
    EXPECT_EQ(screen->preview().webViewPreviewForward(at), doc("c.txt"));
    EXPECT_EQ(at, rowOf(doc("c.txt")));
    // c.txt is the last file, so there is no further step.
    EXPECT_FALSE(screen->preview().isCanGoForward(at));
    EXPECT_TRUE(screen->preview().isCanGoBack(at));
    EXPECT_EQ(screen->preview().webViewPreviewBack(at), doc("a.txt"));
    EXPECT_EQ(at, rowOf(doc("a.txt")));
}

} // namespace

namespace {

// Writes an 8 by 6 picture to `scratch` and returns its bytes. The scratch file stays where it was
// written.
std::vector<std::uint8_t> pictureBytes(const std::string& scratch) {
    vx::tests::writePicture(scratch, 8, 6);
    std::ifstream in(scratch, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(OperationsTest, PastedPicturesAndCameraShotsBecomeNumberedJpegFiles) {
    folder("in");
    open("", "in");
    // Made in the documents root, outside "in", so it never shows in onDisk("in").
    const auto picture = pictureBytes(doc("scratch.png"));
    const std::vector<std::uint8_t> junk{'n', 'o', 't'};
    // Three images on the pasteboard, the middle one not a picture.
    vx::platform::pasteboard::Pasteboard::generalPasteboard().setImages({picture, junk, picture});
    screen->clipboard().pasteFile();
    settle();
    // The junk is passed over, so the two pictures are saved as "Picture.jpg" and "Picture 2.jpg".
    EXPECT_EQ(onDisk("in"), (Names{"Picture 2.jpg", "Picture.jpg"}));
    // Nothing is left to paste afterwards.
    EXPECT_FALSE(vx::browser::ClipboardFlow::isCanPaste());

    // Made available only while the sheet is built, so the Camera row shows.
    vx::platform::ui::ImagePickerController::setSourceTypeAvailable(
        vx::platform::ui::ImagePickerControllerSourceType::Camera, true);
    screen->sheets().showFolderSheet();
    tapSheet("Camera");
    auto camera =
        std::dynamic_pointer_cast<vx::platform::ui::ImagePickerController>(screen->modalViewController());
    // Switched off again before the assertion below, so a failed check cannot leave the camera
    // available.
    vx::platform::ui::ImagePickerController::setSourceTypeAvailable(
        vx::platform::ui::ImagePickerControllerSourceType::Camera, false);
    ASSERT_TRUE(camera);
    camera->pickImageData(picture);
    settle();
    EXPECT_FALSE(screen->modalViewController());
    // The shot takes the next free number.
    EXPECT_EQ(onDisk("in"), (Names{"Picture 2.jpg", "Picture 3.jpg", "Picture.jpg"}));
    EXPECT_TRUE(vx::platform::graphics::Image::fromFile(doc("in/Picture 3.jpg")));
}

// Another program's files or picture on the desktop's clipboard, as the desktop host offers them:
// handed over later, on the main loop.
class FakeOutsideClipboard : public vx::platform::pasteboard::ExternalClipboard {
public:
    // hasItems() reports this value, and fetchItems() refuses when it is false.
    bool offered = false;
    // What a fetch hands over.
    Items items;
    // The number of fetches accepted so far.
    int fetched = 0;
    // How many times a pasted cut emptied the clipboard.
    int emptied = 0;
    bool hasItems() const override { return offered; }
    bool fetchItems(std::function<void(Items)> received) override {
        if (!offered)
            return false;
        ++fetched;
        // Hands over a copy of `items` as they are at this call, on a later turn of the main loop
        // and never during the call itself.
        vx::platform::foundation::MainLoop::main().post([received, items = items] { received(items); });
        return true;
    }
    void cutPasted() override {
        ++emptied;
        // After a pasted cut, nothing is offered any more.
        offered = false;
    }
};

// The toolbar's Paste takes what another program copied before the application's own pasteboard, and
// is enabled by it alone; with nothing outside it pastes as before.
TEST_F(OperationsTest, ToolbarPasteTakesOtherProgramsFilesFirst) {
    FakeOutsideClipboard outside;
    vx::platform::pasteboard::ExternalClipboard::setCurrent(&outside);
    struct Reset {
        // Sets the current clipboard back to none when the test ends, even after a failed
        // assertion.
        ~Reset() { vx::platform::pasteboard::ExternalClipboard::setCurrent(nullptr); }
    } reset;
    folder("in");
    open("", "in");
    const auto paste = screen->toolItem(FileManagerController::kPasteItem);
    ASSERT_TRUE(paste);

    // The host tells of each change of what other programs offer.
    const auto offerChanged = [] {
        // Announces a change of offer the way the host does.
        vx::platform::foundation::NotificationCenter::defaultCenter().postNotification(
            std::string(vx::platform::pasteboard::ExternalClipboard::kChangedNotification));
    };
    outside.offered = true;
    offerChanged();
    EXPECT_TRUE(paste->isEnabled()) << "enabled by the outside files alone";
    vx::platform::pasteboard::Pasteboard::generalPasteboard().setString("own text");
    // With something offered outside, the tap fetches from it and leaves the own pasteboard's text
    // alone.
    paste->tap();
    EXPECT_EQ(outside.fetched, 1);
    // The offered items are empty here, so nothing arrives.
    EXPECT_EQ(onDisk("in"), Names{}) << "the own pasteboard is left alone";

    outside.offered = false;
    // Nothing is offered now, so the tap pastes the own text, which becomes Paste.txt.
    paste->tap();
    settle();
    // No further fetch is made.
    EXPECT_EQ(outside.fetched, 1);
    EXPECT_EQ(onDisk("in"), Names{"Paste.txt"});
    offerChanged();
    // Once the host tells that nothing is offered, Paste is disabled.
    EXPECT_FALSE(paste->isEnabled());
}

// Files another program cut are moved by the first paste, which empties the clipboard: a second paste
// finds nothing to take. A copy stays on the clipboard. A paste that cannot take an item says why.
TEST_F(OperationsTest, AnotherProgramsCutIsUsedOnceAndAFailedPasteSaysWhy) {
    FakeOutsideClipboard outside;
    vx::platform::pasteboard::ExternalClipboard::setCurrent(&outside);
    struct Reset {
        ~Reset() { vx::platform::pasteboard::ExternalClipboard::setCurrent(nullptr); }
    } reset;
    // Lies outside the documents, under the home's root. The folder's name has accented letters.
    const fs::path far = home.root() / "far";
    fs::create_directories(far / "Projets été");
    std::ofstream(far / "Projets été" / "plan.txt") << "plan";
    std::ofstream(far / "copied.txt") << "copied";
    folder("in");
    folder("other");
    open("", "in");
    const auto paste = screen->toolItem(FileManagerController::kPasteItem);
    ASSERT_TRUE(paste);
    // The host tells of each change of what other programs offer.
    const auto offered = [&](bool now) {
        outside.offered = now;
        vx::platform::foundation::NotificationCenter::defaultCenter().postNotification(
            std::string(vx::platform::pasteboard::ExternalClipboard::kChangedNotification));
    };

    // A paste: the files are fetched on a later turn, then copied by a job.
    const auto pasteUntil = [&](const std::function<bool()>& done) {
        paste->tap();
        EXPECT_TRUE(loop().runUntil(done, std::chrono::seconds(60)));
        settle();
    };
    offered(true);
    // The items are the file, no picture, and false, as for a copy.
    outside.items = {{far / "copied.txt"}, {}, false};
    pasteUntil([&] { return read("in/copied.txt") == "copied"; });
    // A copy leaves the clipboard as it was.
    EXPECT_EQ(outside.emptied, 0) << "a copy stays offered";
    EXPECT_TRUE(outside.offered);

    // The same layout with true: a cut of the folder.
    outside.items = {{far / "Projets été"}, {}, true};
    // The move ends by emptying the clipboard.
    pasteUntil([&] { return outside.emptied > 0; });
    EXPECT_EQ(read("in/Projets été/plan.txt"), "plan");
    EXPECT_FALSE(fs::exists(far / "Projets été")) << "a cut is moved";
    EXPECT_EQ(outside.emptied, 1) << "and used up";
    EXPECT_FALSE(outside.offered);
    // Nothing is offered any more, so this tap fetches nothing.
    paste->tap();
    settle();
    EXPECT_EQ(outside.fetched, 2) << "nothing left to paste";

    // A program that leaves its cut offered: the item is gone from where it was cut, and the notice
    // says so.
    offered(true);
    // The same cut is offered again, but its folder is no longer where it was cut. The test waits
    // until the notice has text, because the fetch and the copy run on later turns.
    pasteUntil([&] { return screen->noticeLbl() && !screen->noticeLbl()->text().empty(); });
    // The disk keeps what the earlier pastes made.
    EXPECT_EQ(onDisk("in"), (Names{"Projets été", "copied.txt"}));
    ASSERT_TRUE(screen->noticeLbl());
    EXPECT_EQ(screen->noticeLbl()->text(), "Not imported: \"Projets été\" (no longer there)");
}

} // namespace

namespace {

// The address book as the browser sees it: every file whose name holds "bad" fails.
class FakeAddressBook : public vx::browser::BrowserServices {
public:
    // Records each file's name, fails every path that contains "bad", and tells the delegate one
    // step per file.
    std::vector<std::string> vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                     vx::IActionProgress* delegate) override {
        std::vector<std::string> failed;
        for (const auto& path : paths) {
            imported.push_back(vx::CommonUtil::getFileName(path));
            if (path.find("bad") != std::string::npos)
                failed.push_back(path);
            delegate->progressFinished(1);
        }
        return failed;
    }
    std::vector<std::string> imported;
};

TEST_F(OperationsTest, AddressBookImportFromTheSheetNamesTheFilesThatFailed) {
    FakeAddressBook book;
    // Installed for the sheet's import and removed again before the checks.
    vx::browser::BrowserServices::setShared(&book);
    file("a.vcf", "A");
    file("bad.vcf", "B");
    file("c.vcf", "C");
    open();
    screen->setEditing(true, false);
    select({"a.vcf", "bad.vcf", "c.vcf"});
    screen->alertActionSheet();
    tapSheet("Import into address book");
    settle();
    vx::browser::BrowserServices::setShared(nullptr);
    // All three files reach the address book, the failing one too.
    EXPECT_EQ(book.imported, (Names{"a.vcf", "bad.vcf", "c.vcf"}));
    ASSERT_TRUE(screen->noticeLbl());
    // The notice lists the failed file's name after its heading.
    EXPECT_EQ(screen->noticeLbl()->text(), localizedString("Failure") + "\r\nbad.vcf; ");
    // The import ends editing mode, and all three rows remain.
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(screen->currentSize(), 3u);
}

} // namespace

namespace {

// Cancel comes at whatever point the job has reached: the result is whole or not there at all.
TEST_F(OperationsTest, CancelledZipAndUnzipLeaveAWholeResultOrNone) {
    // 300 files of 20000 bytes each, every one filled with a letter picked by its index, so the
    // work runs long enough for a cancel to land inside it.
    constexpr int kFiles = 300;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "many/f" + std::to_string(i) + ".txt";
        file(name, std::string(20000, static_cast<char>('a' + i % 26)));
        entries.emplace_back(name, std::string(20000, static_cast<char>('a' + i % 26)));
    }
    // The same files as a zip, for the unzip half of the test.
    zipOf("big.zip", entries);
    open();

    select({"many"});
    // Cancelled at once after the start, at whatever point the job has reached.
    screen->archive().compressNow();
    screen->cancelAction();
    settle();
    // A zip that was left must be whole: kFiles + 1 entries, 301 here.
    if (exists(doc("many.zip"))) {
        vx::ZipFile zip(doc("many.zip"), vx::ZipFile::ZipFileModeUnzip);
        EXPECT_EQ(zip.numFilesInZip(), static_cast<std::uint32_t>(kFiles + 1));
    }
    EXPECT_TRUE(tempLeftovers().empty());

    select({"big.zip"});
    screen->archive().setUnzipMode(1);
    screen->archive().decompress();
    screen->cancelAction();
    settle();
    // A new folder that was left must hold all 300 files.
    if (exists(doc("big"))) {
        EXPECT_EQ(onDisk("big/many").size(), static_cast<std::size_t>(kFiles));
    }
    EXPECT_TRUE(tempLeftovers().empty());
}

} // namespace

namespace {

TEST_F(OperationsTest, MoveOfAFolderIntoItselfIsRefusedBeforeAnyChange) {
    file("A/sub/x.txt", "X");
    file("A/y.txt", "Y");
    open();
    screen->setEditing(true, false);
    select({"A"});
    screen->clipboard().moveToFolder();
    auto picker = modal<FileTransferController>();
    ASSERT_TRUE(picker);
    picker->view();
    // Enters A in the picker and then A/sub, so the destination lies inside the item being moved.
    picker->defaultTable()->tapRow(rowIn(*picker, doc("A")));
    auto inA = std::dynamic_pointer_cast<FileTransferController>(
        picker->navigationController()->viewControllers().back());
    ASSERT_TRUE(inA);
    inA->view();
    inA->defaultTable()->tapRow(rowIn(*inA, doc("A/sub")));
    auto inSub = std::dynamic_pointer_cast<FileTransferController>(
        picker->navigationController()->viewControllers().back());
    ASSERT_TRUE(inSub);
    inSub->view();
    inSub->saveCategory();
    settle(*inSub);
    const auto alert = AlertView::frontAlert();
    ASSERT_TRUE(alert);
    // The message's %@ is filled with the item's name.
    std::string expected = localizedString("CanNotReplace");
    if (const auto at = expected.find("%@"); at != std::string::npos)
        expected.replace(at, 2, "A");
    EXPECT_EQ(alert->message(), expected);
    AlertView::dismissAll();
    // Nothing moved.
    EXPECT_EQ(onDisk(), (Names{"A"}));
    EXPECT_EQ(onDisk("A"), (Names{"sub", "y.txt"}));
    EXPECT_EQ(read("A/sub/x.txt"), "X");
}

TEST_F(OperationsTest, SwipeDeleteAsksALockedItemFirstAndNeverShowsTheSheet) {
    file("open.txt", "O");
    file("locked.txt", "L");
    FileManagerUtil::saveFilePassword(doc("locked.txt"), std::string("k"));
    open();
    const auto swipe = [&](const char* name) {
        screen->commitEditingStyle(*screen->defaultTable(),
                                   vx::platform::ui::TableViewCellEditingStyle::Delete, rowOf(doc(name)));
    };
    // An unlocked item is deleted at once, with no sheet.
    swipe("open.txt");
    settle();
    EXPECT_FALSE(ActionSheet::frontSheet());
    EXPECT_EQ(onDisk(), (Names{"locked.txt"}));
    swipe("locked.txt");
    // A locked item waits for its password, and nothing is deleted before it is given.
    EXPECT_EQ(onDisk(), (Names{"locked.txt"}));
    answerPassword("k");
    settle();
    EXPECT_TRUE(onDisk().empty());
}

} // namespace

namespace {

TEST_F(OperationsTest, EditedFileFallsBackToGb18030ForAChineseSpeakingUser) {
    // "中文" in GB 18030: not valid UTF-8.
    file("zh.txt", std::string("\xD6\xD0\xCE\xC4"));
    open();
    struct Case {
        const char* locale;
        std::string shown;
    };
    // setenv may change the text getenv returned, so that text is copied into `before` first.
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    // Under the zh_CN locale the bytes are read as GB 18030 and shown in UTF-8. Under en_US they
    // are not, and nothing is shown.
    for (const auto& c : {Case{"zh_CN.UTF-8", "\xE4\xB8\xAD\xE6\x96\x87"}, Case{"en_US.UTF-8", ""}}) {
        ::setenv("LC_ALL", c.locale, 1);
        screen->selectedRows() = {doc("zh.txt")};
        screen->edits().editFile();
        const auto editor = modal<AddFile>();
        ASSERT_TRUE(editor) << c.locale;
        textRead(*editor);
        EXPECT_EQ(editor->fileContent()->text(), c.shown) << c.locale;
        screen->dismissModalViewControllerAnimated(false);
    }
    // Puts LC_ALL back as it was, or unsets it if it was not set before.
    if (saved)
        ::setenv("LC_ALL", before.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

} // namespace

namespace {

// What other programs hand over reaches the browser as the window's events, as the desktop window
// sends them: a drop on the rows and the paste shortcut copy the items in (never moving them, a taken
// name made free, a notice naming what could not be copied), a picture is saved as a pasted one, and a
// secondary click on a row opens that row's sheet.
TEST_F(OperationsTest, DropsPastesFromOutsideAndSecondaryClicksReachTheBrowserThroughTheWindow) {
    const fs::path outside = home.root() / "outside";
    fs::create_directories(outside / "album");
    std::ofstream(outside / "a.txt") << "outside a";
    std::ofstream(outside / "album" / "b.txt") << "b";
    std::ofstream(outside / "c.txt") << "c";
    const auto a = file("in/a.txt", "own a");
    open("", "in");
    // Lays the window out so the table and its rows have frames before their centres are taken.
    window->layoutIfNeeded();
    // The middle of a view's bounds after converting them with no target view, the point the
    // window's events take.
    const auto centre = [](const vx::platform::ui::View& view) {
        const auto r = view.convertRect(view.bounds(), nullptr);
        return vx::platform::ui::Point{r.midX(), r.midY()};
    };
    ASSERT_TRUE(screen->defaultTable());
    const auto overRows = centre(*screen->defaultTable());

    // The drop holds a taken name, a folder and a missing file.
    EXPECT_TRUE(window->sendDrop({overRows, {outside / "a.txt", outside / "album", outside / "gone.txt"}}));
    settle();
    // The taken a.txt makes the dropped copy "a 2.txt".
    EXPECT_EQ(onDisk("in"), (Names{"a 2.txt", "a.txt", "album"}));
    EXPECT_EQ(read("in/a 2.txt"), "outside a");
    EXPECT_EQ(read("in/album/b.txt"), "b");
    EXPECT_TRUE(fs::exists(outside / "a.txt")) << "copied, never moved";
    // The rows show the new items too.
    EXPECT_EQ(rowNames(), (Names{"a 2.txt", "a.txt", "album"}));
    ASSERT_TRUE(screen->noticeLbl());
    EXPECT_EQ(screen->noticeLbl()->text(), "Not imported: \"gone.txt\" (no longer there)");

    FakeOutsideClipboard clipboard;
    vx::platform::pasteboard::ExternalClipboard::setCurrent(&clipboard);
    struct Reset {
        ~Reset() { vx::platform::pasteboard::ExternalClipboard::setCurrent(nullptr); }
    } reset;
    // Nothing is offered, so the window does not take the paste shortcut for the outside
    // clipboard.
    EXPECT_FALSE(window->sendOutsidePaste()) << "nothing offered: the key is the screens' own";
    clipboard.offered = true;
    // Files are on offer, so the next paste copies c.txt in.
    clipboard.items.files = {outside / "c.txt"};
    EXPECT_TRUE(window->sendOutsidePaste());
    ASSERT_TRUE(loop().runUntil([&] { return exists(doc("in/c.txt")); }, std::chrono::seconds(60)));
    settle();
    // A picture and no files: it is saved as Picture.jpg.
    clipboard.items = {{}, pictureBytes(doc("scratch.png"))};
    EXPECT_TRUE(window->sendOutsidePaste());
    ASSERT_TRUE(loop().runUntil([&] { return exists(doc("in/Picture.jpg")); }, std::chrono::seconds(60)));
    settle();
    // One fetch per accepted paste.
    EXPECT_EQ(clipboard.fetched, 2);

    // Lays out again so the rows show the new items before a row is picked.
    window->layoutIfNeeded();
    const auto row = screen->defaultTable()->cellForRow(rowOf(a));
    ASSERT_TRUE(row);
    // The click selects that row alone and opens its sheet.
    EXPECT_TRUE(window->sendSecondaryClick(centre(*row)));
    EXPECT_EQ(screen->selectedRows(), Names{a});
    EXPECT_FALSE(sheetTitles().empty()) << "the row's sheet is open";
}

} // namespace
