// The browser's file jobs on their own: no application, window or screen, only a private home.
#include "browser/jobs/DeleteJob.hpp"
#include "browser/jobs/ImportJob.hpp"
#include "browser/jobs/PasteJob.hpp"
#include "browser/jobs/UnzipJob.hpp"
#include "browser/jobs/ZipJob.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/TaskReply.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using vx::browser::DeleteJob;
using vx::browser::ImportJob;
using vx::browser::JobProgress;
using vx::browser::PasteJob;
using vx::browser::UnzipJob;
using vx::browser::ZipJob;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::ReplyOwner;
using vx::platform::foundation::WorkerThread;
using Names = std::vector<std::string>;

// Fixture for running one file job alone: the helpers build and read files under the documents
// directory, and run() drives a job the way a screen would. `home` is declared first, so it is set
// up before any helper is called. `lastProgress` keeps the last job's progress, so tests can check
// it after run() returns.
class JobsTest : public ::testing::Test {
protected:
    // Read from FileOpertion on every call rather than stored.
    std::string docs() const { return vx::FileOpertion::applicationDocumentsDirectory(); }
    // A plain "/" join with no normalisation, so doc("tree/a") is the documents path followed by
    // "/tree/a".
    std::string doc(const std::string& relative) const { return docs() + "/" + relative; }
    // Makes any missing parent folders first, so a nested name such as "tree/a/one.txt" needs no
    // folder() call. The temporary stream closes at the end of its statement, so the bytes are on
    // disk by the time the path is returned.
    std::string file(const std::string& relative, const std::string& content = "x") const {
        const auto path = doc(relative);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // create_directories does nothing when the folder already exists, so calling this twice is
    // harmless.
    std::string folder(const std::string& relative) const {
        fs::create_directories(doc(relative));
        return doc(relative);
    }
    // symlink_status looks at a link itself, so a link whose target is gone still counts as
    // existing. The error_code form turns a missing path into false instead of an exception.
    static bool exists(const std::string& path) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }
    // Reads every byte in binary mode. A missing file gives an empty string, because the stream
    // simply fails.
    static std::string content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The names in a folder, sorted, without the documents' private working folder.
    Names listing(const std::string& path) const {
        Names names;
        // Compares full paths, so only a working folder directly inside `path` is left out.
        // directory_iterator throws if `path` is missing.
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.path() != fs::path(vx::FileOpertion::getSystemDirectory()))
                names.push_back(entry.path().filename().string());
        // Sorted because directory_iterator yields entries in no set order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the job as a screen does, on a worker with its result posted back to the main loop; with
    // `cancelAfter`, the worker is cancelled from the job's own progress once that many steps are done.
    template <class Job> auto run(const Job& job, std::optional<std::uint64_t> cancelAfter = std::nullopt) {
        using Result = decltype(job.run(std::declval<WorkerThread&>(), std::declval<JobProgress&>()));
        // Shared because the worker's task holds it while the job runs, and lastProgress keeps it
        // afterwards.
        auto progress = std::make_shared<JobProgress>();
        if (cancelAfter)
            progress->onChange([shown = progress.get(), at = *cancelAfter] {
                if (shown->done() >= at && shown->total() != 0)
                    if (auto* worker = WorkerThread::current())
                        worker->cancel();
            });
        // Empty until the reply runs on the main loop. runUntil below keeps turning the loop until
        // it is filled.
        std::optional<Result> result;
        // The job and the progress are copied into the task, which runs on a worker. The reply is
        // tied to owner's token and moves the answer into `result` on the main loop.
        auto worker = vx::platform::foundation::postTaskAndReply(
            owner.token(), [job, progress](WorkerThread& self) { return job.run(self, *progress); },
            [&result](Result answer) { result = std::move(answer); });
        // Turns the main loop for up to 60 seconds. A job that never replies fails here.
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        lastProgress = progress;
        return *result;
    }

    // Gives each test a private home of its own.
    vx::tests::TempHome home;
    // The replies posted by run() are tied to its token.
    ReplyOwner owner;
    std::shared_ptr<JobProgress> lastProgress;
};

TEST_F(JobsTest, DeleteRemovesTreesInsideTheDocumentsOnlyAndCountsEveryItem) {
    file("tree/a/one.txt");
    file("tree/a/two.txt");
    file("tree/three.txt");
    file("single.txt");
    file("kept.txt");
    // Sits one level above the documents, so it lies outside them. The job must leave it alone
    // without reporting it as a failure.
    const fs::path outside = fs::path(docs()).parent_path() / "outside.txt";
    std::ofstream(outside) << "o";
    const auto result = run(DeleteJob({doc("tree"), doc("single.txt"), outside.string()}));
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(listing(docs()), (Names{"kept.txt"}));
    EXPECT_TRUE(exists(outside.string()));
    // Copied and sorted because only the set of removed items is checked, not their order.
    Names removed = result.removed;
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (Names{doc("single.txt"), doc("tree")}));
    // a, one, two, three inside the tree, then the two items themselves.
    EXPECT_EQ(lastProgress->total(), 6u);
    // Every counted item reported its step.
    EXPECT_EQ(lastProgress->done(), lastProgress->total());
}

TEST_F(JobsTest, CancelledDeleteStopsBetweenItemsAndReportsNoFailure) {
    // Enough files that the tree's walk is still running when the cancel after the first step
    // lands.
    for (int i = 0; i < 200; ++i)
        file("tree/f" + std::to_string(i) + ".txt");
    const auto result = run(DeleteJob({doc("tree")}), 1);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failed.empty());
    // The tree was the only item and its removal did not finish, so nothing is listed as removed
    // and the tree is still on disk.
    EXPECT_TRUE(result.removed.empty());
    EXPECT_TRUE(exists(doc("tree")));
    EXPECT_LT(lastProgress->done(), lastProgress->total());
}

TEST_F(JobsTest, ZipMakesANamedArchiveThatUnzipsBackIntoTheFolderOrANewOne) {
    file("photos/a.txt", "alpha");
    file("photos/deep/b.txt", "beta");
    const auto zipped = run(ZipJob({doc("photos")}, docs()));
    EXPECT_EQ(zipped.message, ZipJob::kSucceeded);
    EXPECT_EQ(zipped.archive, doc("photos.zip"));
    EXPECT_EQ(lastProgress->done(), lastProgress->total());
    // Worked: "alpha" is 5 bytes and "beta" is 4, giving 9.
    EXPECT_EQ(lastProgress->total(), 9u); // the files' bytes

    struct Case {
        bool intoNewFolder;
        std::string placed;
    };
    // "photos" is taken, so the new folder becomes "photos 2". The second unpack puts the
    // archive's top folder "photos" straight into the documents, where "photos" and "photos 2" are
    // both taken, so it becomes "photos 3".
    for (const Case& c : {Case{true, "photos 2"}, Case{false, "photos 3"}}) {
        SCOPED_TRACE(c.intoNewFolder ? "new folder" : "shown folder");
        // The third option is left empty in both cases.
        const auto unzipped = run(UnzipJob({zipped.archive}, {docs(), c.intoNewFolder, std::nullopt}));
        EXPECT_EQ(unzipped.message, UnzipJob::kSucceeded);
        EXPECT_FALSE(unzipped.cancelled);
        EXPECT_EQ(unzipped.firstPlaced, doc(c.placed));
        // Unpacked into a new folder, the archive's own top folder sits inside it.
        const std::string top = c.intoNewFolder ? doc(c.placed + "/photos") : doc(c.placed);
        EXPECT_EQ(content(top + "/a.txt"), "alpha");
        EXPECT_EQ(content(top + "/deep/b.txt"), "beta");
    }
}

TEST_F(JobsTest, UnzipOfADamagedArchiveFailsInWordsAndLeavesNothing) {
    // Named .zip, but its bytes are no archive. notes.txt is passed too, and the whole run still
    // reports kFailed.
    file("broken.zip", "PK\x03\x04 this is not an archive");
    file("notes.txt", "n");
    const auto result = run(UnzipJob({doc("broken.zip"), doc("notes.txt")}, {docs(), true, std::nullopt}));
    EXPECT_EQ(result.message, UnzipJob::kFailed);
    EXPECT_TRUE(result.firstPlaced.empty());
    // A damaged archive is not mistaken for one that needs a password.
    EXPECT_TRUE(result.needPassword.empty());
    EXPECT_EQ(listing(docs()), (Names{"broken.zip", "notes.txt"}));
    // Nothing unpacked stays behind in the temporary directory either.
    EXPECT_TRUE(fs::is_empty(vx::FileOpertion::getTempDirectory()));
}

TEST_F(JobsTest, PasteCopiesOrMovesUnderFreeNamesAndNamesWhatFailed) {
    for (bool isCopy : {true, false}) {
        SCOPED_TRACE(isCopy ? "copy" : "move");
        // Clears the documents between the copy round and the move round. file() recreates the
        // folders it needs.
        fs::remove_all(docs());
        file("src/report.txt", "report");
        file("src/album/p.jpg", "jpeg");
        // Takes the name report.txt in dest, so the pasted file becomes "report 2.txt" and the
        // older one is kept.
        file("dest/report.txt", "older");
        const auto result =
            run(PasteJob({doc("src/report.txt"), doc("src/album"), doc("src/missing.txt")}, doc("dest"), isCopy));
        EXPECT_FALSE(result.cancelled);
        // Added paths follow the order in which the items were passed.
        EXPECT_EQ(result.added, (Names{doc("dest/report 2.txt"), doc("dest/album")}));
        EXPECT_EQ(result.failed, (Names{doc("src/missing.txt")}));
        EXPECT_EQ(content(doc("dest/report 2.txt")), "report");
        EXPECT_EQ(content(doc("dest/report.txt")), "older");
        EXPECT_EQ(content(doc("dest/album/p.jpg")), "jpeg");
        EXPECT_EQ(exists(doc("src/report.txt")), isCopy);
        // A move removes the two sources it found, and a copy removes none.
        EXPECT_EQ(result.removed.size(), isCopy ? 0u : 2u);
        EXPECT_EQ(lastProgress->done(), lastProgress->total());
    }
}

// A copy keeps the time each file and folder was last changed, as desktop file managers' copies do:
// the browser's own paste, and a copy of items another program hands over.
TEST_F(JobsTest, CopiesKeepTheModificationTimesOfTheirSources) {
    // 14 March 2024, 10:30 UTC, and a second later for the folders.
    const auto then =
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1710412200)));
    const fs::path outside = fs::path(docs()).parent_path() / "outside";
    // Builds the same tree under `root` after removing what was there, so each round starts from
    // fresh times.
    const auto make = [&](const fs::path& root) {
        fs::remove_all(root);
        fs::create_directories(root / "album/inner");
        std::ofstream(root / "report.txt") << "report";
        std::ofstream(root / "album/p.jpg") << "jpeg";
        std::ofstream(root / "album/inner/q.jpg") << "jpeg";
        // The files are written first and their times set afterwards. The folders' times are set
        // last, because writing files into a folder changes the folder's own time.
        for (const char* file : {"report.txt", "album/p.jpg", "album/inner/q.jpg"})
            fs::last_write_time(root / file, then);
        for (const char* dir : {"album/inner", "album"})
            fs::last_write_time(root / dir, then + std::chrono::seconds(1));
    };
    // Each case runs one kind of copy, returns the paths it added, and names the folder the copies
    // were made in.
    const struct {
        const char* name;
        std::function<Names()> copy;
        fs::path made;
    } cases[] = {
        {"the browser's paste",
         [&] {
             return run(PasteJob({doc("src/report.txt"), doc("src/album")}, doc("dest"), true)).added;
         },
         doc("dest")},
        {"an import from another program",
         [&] {
             return run(ImportJob({outside / "report.txt", outside / "album"}, doc("dest"))).added;
         },
         doc("dest")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recreated empty each round, so the copied names stay free and no " 2" suffix appears.
        fs::remove_all(doc("dest"));
        folder("dest");
        make(doc("src"));
        // Both trees are rebuilt every round, so the import's sources carry the same times as the
        // paste's.
        make(outside);
        EXPECT_EQ(c.copy(), (Names{doc("dest/report.txt"), doc("dest/album")}));
        for (const char* file : {"report.txt", "album/p.jpg", "album/inner/q.jpg"})
            EXPECT_EQ(fs::last_write_time(c.made / file), then) << file;
        for (const char* dir : {"album/inner", "album"})
            EXPECT_EQ(fs::last_write_time(c.made / dir), then + std::chrono::seconds(1)) << dir;
        EXPECT_EQ(content(doc("dest/album/inner/q.jpg")), "jpeg");
    }
}

TEST_F(JobsTest, CancelledCopyKeepsNoPartOfTheItemItWasCopying) {
    // Each file is 3 MiB, so copying the tree takes more than one progress step and the cancel
    // after the first step lands inside it.
    const std::string big(3 * 1024 * 1024, 'x');
    file("tree/one.bin", big);
    file("tree/two.bin", big);
    file("later.txt", "l");
    folder("dest");
    const auto result = run(PasteJob({doc("tree"), doc("later.txt")}, doc("dest"), true), 1);
    EXPECT_TRUE(result.cancelled);
    // The half-copied tree is removed and later.txt is never reached, so nothing is added.
    EXPECT_TRUE(result.added.empty());
    EXPECT_EQ(listing(doc("dest")), Names{});
    // The source is untouched.
    EXPECT_EQ(content(doc("tree/one.bin")).size(), big.size());
}

TEST_F(JobsTest, ImportCopiesOutsideItemsUnderFreeNamesAndNamesWhatFailedInWords) {
    // Lies beside the documents folder, so its items come from outside the documents.
    const fs::path outside = fs::path(docs()).parent_path() / "outside";
    fs::create_directories(outside / "tree/inner");
    std::ofstream(outside / "tree/inner/b.txt") << "beta";
    std::ofstream(outside / "a.txt") << "alpha";
    // Takes the name a.txt, so the imported copy becomes "a 2.txt" while "mine" stays.
    file("a.txt", "mine");
    const auto result = run(ImportJob({outside / "a.txt", outside / "missing.txt", outside / "tree"}, docs()));
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.added, (Names{doc("a 2.txt"), doc("tree")}));
    ASSERT_EQ(result.failed.size(), 1u);
    // A failure names the item by its file name, not its full path.
    EXPECT_EQ(result.failed.front().name, "missing.txt");
    EXPECT_EQ(ImportJob::failureNotice(result.failed), "Not imported: \"missing.txt\" (no longer there)");
    EXPECT_EQ(content(doc("a.txt")), "mine");
    EXPECT_EQ(content(doc("a 2.txt")), "alpha");
    EXPECT_EQ(content(doc("tree/inner/b.txt")), "beta");
    // Counts the three items passed, not files or bytes: the tree's inner file adds no step of its
    // own.
    EXPECT_EQ(lastProgress->total(), 3u);
    EXPECT_EQ(lastProgress->done(), 3u);

    // Cancelled after the first item: what was copied stays, the rest is not touched.
    folder("later");
    // This time the tree goes first. The cancel after its step keeps that copy and stops before
    // a.txt, unlike a cancelled paste, which keeps nothing of the item it was on.
    const auto cancelled = run(ImportJob({outside / "tree", outside / "a.txt"}, doc("later")), 1);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.added, (Names{doc("later/tree")}));
    EXPECT_FALSE(exists(doc("later/a.txt")));
}

// Another program's cut of an item in our own documents moves it with its lock, as a cut here does.
TEST_F(JobsTest, AnImportedCutOfALockedItemTakesItsLockAlong) {
    const auto locked = file("locked.txt", "secret");
    folder("dest");
    ASSERT_TRUE(vx::FileManagerUtil::saveFilePassword(locked, "pin 1234"));
    // The third argument asks for a move rather than a copy, as the removed source shows.
    const auto result = run(ImportJob({locked}, doc("dest"), true));
    EXPECT_EQ(result.added, (Names{doc("dest/locked.txt")}));
    EXPECT_EQ(result.removed, (Names{locked}));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(exists(locked));
    EXPECT_EQ(content(doc("dest/locked.txt")), "secret");
    // The password is now kept under the new path, and none is left under the old one.
    EXPECT_TRUE(vx::FileManagerUtil::checkFilePassword(doc("dest/locked.txt"), "pin 1234"));
    EXPECT_FALSE(vx::FileManagerUtil::getFilePassword(locked).has_value());
}

} // namespace
