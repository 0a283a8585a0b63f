/*
 * Tests FileUtil's name helpers, folder creation, sizes, listings, file contents, media types and
 * copies, each in a throwaway folder. Progress stands in for the copy listener: it records each
 * reported chunk size and can run a callback at a chosen chunk. The tests use that callback to
 * cancel the worker, shrink the source or add files mid-copy, and to inspect the destination
 * between chunks. onWorker runs a body on a WorkerThread, so WorkerThread::current() inside it
 * names a worker that can be cancelled. The copy tests count entries afterwards to show that no
 * staging file or folder survives.
 */
#include "common/FileUtil.hpp"
#include "TempFolder.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "support/TempHome.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace vx {
namespace {

using platform::foundation::WorkerThread;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

// Records each chunk and can act in the middle of a copy.
class Progress : public IActionProgress {
public:
    std::vector<std::uint32_t> chunks;
    // Called with the one-based count of chunks reported so far, after the chunk has been
    // recorded.
    std::function<void(std::size_t chunk)> onChunk;
    bool answersFinished = true;

    void progressFinished(std::uint32_t bytes) override {
        chunks.push_back(bytes);
        if (onChunk)
            onChunk(chunks.size());
    }
    // The copier asks which operations the listener answers; with answersFinished false it reports
    // no chunks at all, as the silent case shows.
    unsigned answeredOperations() const override { return answersFinished ? unsigned{ProgressFinished} : 0u; }
};

// Runs `body` on a worker thread and waits for it.
template <class Body> auto onWorker(Body body) {
    // result must be default-constructible. The reference captures stay valid because join returns
    // before result is read or goes out of scope.
    decltype(body()) result{};
    auto worker = WorkerThread::start([&](WorkerThread&) { result = body(); });
    worker->join();
    return result;
}

std::vector<std::string> sortedNames(std::vector<std::string> v) {
    // Sorting gives the listings a fixed order to compare against, so the tests do not depend on
    // walk order.
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FileUtilNames, PathParts) {
    struct Case {
        // A trailing separator is ignored for the name, and the extension is only what follows the
        // last dot, with its case kept. A leading-dot name has no extension and an empty stem; a
        // bare name has an empty directory, while a file at the root has "/".
        std::string path, name, extension, stem, directory;
    } cases[] = {
        {"/d/b.tar.gz", "b.tar.gz", "gz", "b.tar", "/d"},
        {"/d/README", "README", "", "README", "/d"},
        {"/d/sub/", "sub", "", "sub", "/d"},
        {"a.txt", "a.txt", "txt", "a", ""},
        {"/a.TXT", "a.TXT", "TXT", "a", "/"},
        {"/d/.profile", ".profile", "", "", "/d"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtil::getFileName(c.path), c.name) << c.path;
        EXPECT_EQ(FileUtil::getFileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(FileUtil::getFileNameNoExtension(c.path), c.stem) << c.path;
        EXPECT_EQ(FileUtil::getFileDirectory(c.path), c.directory) << c.path;
    }
}

TEST(FileUtilNames, DocumentsForwarders) {
    tests::TempHome home;
    const std::string documents = home.documents().string();
    EXPECT_EQ(FileUtil::documentDirectory(), documents);
    EXPECT_EQ(FileUtil::systemPath(), documents + "/System");
    // systemPath only names the folder; it does not create it.
    EXPECT_FALSE(fs::exists(FileUtil::systemPath()));
    EXPECT_EQ(FileUtil::getDocumentRelativePath(documents + "/a/b.txt"), "/a/b.txt");
}

TEST(FileUtilNames, UniqueNamesCountFromTwo) {
    tests::TempFolder dir;
    dir.write("a.txt");
    dir.write("a 2.txt");
    dir.write("photos");
    dir.folder("x.zip");
    dir.write("y.zip");
    dir.write("b.tar.gz");
    dir.write("noext");
    dir.link("dangling", "/nonexistent/target");
    // The name itself is tried first, then " 2", " 3" and so on: with a.txt and "a 2.txt" taken,
    // the answer is "a 3.txt". For a file the number goes before the last extension; for a folder
    // it goes after the whole name.
    EXPECT_EQ(FileUtil::getCreateFileName(dir.path(), "a", "txt"), dir.path("a 3.txt"));
    EXPECT_EQ(FileUtil::getCreateFileName(dir.path(), "new", "txt"), dir.path("new.txt"));
    EXPECT_EQ(FileUtil::getCreateFileName(dir.path(), "noext", ""), dir.path("noext 2"));
    EXPECT_EQ(FileUtil::getCreateFolderName(dir.path(), "photos"), dir.path("photos 2"));
    EXPECT_EQ(FileUtil::getCreateFolderName(dir.path(), "x.zip"), dir.path("x.zip 2"));
    // getCreateName decides by what already holds the name: x.zip is a folder and gets "x.zip 2",
    // while y.zip is a file and gets "y 2.zip".
    EXPECT_EQ(FileUtil::getCreateName(dir.path(), "x.zip"), dir.path("x.zip 2"));
    EXPECT_EQ(FileUtil::getCreateName(dir.path(), "y.zip"), dir.path("y 2.zip"));
    EXPECT_EQ(FileUtil::getCreateName(dir.path(), "b.tar.gz"), dir.path("b.tar 2.gz"));
    EXPECT_EQ(FileUtil::getCreateName(dir.path(), "free.txt"), dir.path("free.txt"));
    EXPECT_EQ(FileUtil::getCreateName(dir.path(), "dangling"),
              dir.path("dangling 2")); // a link is in the way too
    // A taken numbered name does not matter while the plain name is free.
    dir.write("only 2.txt");
    EXPECT_EQ(FileUtil::getCreateName(dir.path(), "only.txt"), dir.path("only.txt"));
}

TEST(FileUtilFolders, CreatesFoldersOnlyWhereNothingIs) {
    tests::TempFolder dir;
    EXPECT_TRUE(FileUtil::createFolder(dir.path("p/q/r")));
    EXPECT_TRUE(fs::is_directory(dir.path("p/q/r")));
    const auto file = dir.write("f", "keep");
    // An existing file under the name counts as success and is left as it was.
    EXPECT_TRUE(FileUtil::createFolder(file));
    EXPECT_EQ(tests::TempFolder::read(file), "keep");
    // Leading and trailing separators in the relative part are accepted, and each level is created
    // below base.
    FileUtil::creaetFoldersInPath(dir.path("base"), "/x/y/");
    EXPECT_TRUE(fs::is_directory(dir.path("base/x/y")));
}

// 150 bytes in regular files under t/, and links out of it to 1000 more that sizes must not count.
void writeSizedTree(tests::TempFolder& dir) {
    dir.write("t/a", std::string(100, 'a'));
    dir.write("t/sub/b", std::string(50, 'b'));
    dir.folder("t/empty");
    dir.write("outside/big", std::string(1000, 'x'));
    dir.link("t/link-to-outside", dir.path("outside"));
    dir.link("t/link-to-file", dir.path("outside/big"));
}

TEST(FileUtilSizes, CountRegularFilesOnly) {
    tests::TempFolder dir;
    writeSizedTree(dir);
    // Only the two regular files count, 100 + 50; the links to the 1000-byte file are not
    // followed.
    EXPECT_EQ(FileUtil::folderSize(dir.path("t")), 150u);
    EXPECT_EQ(FileUtil::getFileSize(dir.path("t/a")), 100u);
    // getFileSize reports 0 for a folder or a missing path. getFileSizeFiles adds whole folders
    // and files: 150 + 1000 + 0 = 1150.
    EXPECT_EQ(FileUtil::getFileSize(dir.path("t")), 0u);
    EXPECT_EQ(FileUtil::getFileSize(dir.path("missing")), 0u);
    EXPECT_EQ(FileUtil::getFileSizeFiles({dir.path("t"), dir.path("outside/big"), dir.path("missing")}),
              1150u);
    EXPECT_EQ(FileUtil::getFileSizeFiles({}), 0u);
    EXPECT_EQ(FileUtil::getHandleFileSize(dir.path("t/a")), 100u);
    EXPECT_EQ(FileUtil::getHandleFileSize(dir.path("missing")), 0u);
}

TEST(FileUtilListings, RecursiveListingsNeverFollowLinks) {
    tests::TempFolder dir;
    dir.write("a/x.txt");
    dir.write("a/b/y.txt");
    dir.link("a/loop", dir.path("a"));
    dir.link("a/up", "..");
    // Names are relative to the walked folder. A link is listed as an entry but not entered, so
    // the loop back to a and the relative link to its parent end the walk, and a folder comes
    // before what it holds.
    const auto listing = FileUtil::getSubFilesInFolder(dir.path("a"));
    EXPECT_THAT(sortedNames(listing), ElementsAre("b", "b/y.txt", "loop", "up", "x.txt"));
    const auto b = std::find(listing.begin(), listing.end(), "b");
    EXPECT_LT(b, std::find(listing.begin(), listing.end(), "b/y.txt"));

    const auto file = dir.write("plain.txt");
    // A plain file in the selection adds nothing; in the full-path listing, a selected link to a
    // folder adds nothing either.
    EXPECT_THAT(sortedNames(FileUtil::subpathsAtPaths({dir.path("a/b"), file})), ElementsAre("y.txt"));
    EXPECT_THAT(FileUtil::subpathsFullPathAtPaths({dir.path("a/b"), file, dir.path("a/loop")}),
                ElementsAre(dir.path("a/b/y.txt")));
    EXPECT_TRUE(FileUtil::getSubFilesInFolder(dir.path("missing")).empty());
}

// The listing and the size of a selection from one walk are what the two walks give.
TEST(FileUtilListings, OneWalkListsAndSizesASelectionAsTwoWould) {
    tests::TempFolder dir;
    writeSizedTree(dir);
    const std::vector<std::vector<std::string>> selections = {
        {dir.path("t"), dir.path("outside/big"), dir.path("missing")},
        {dir.path("t/sub"), dir.path("t/link-to-file")},
        {},
    };
    for (const auto& paths : selections) {
        // total starts at 7 to show that the size is added to it, not written over it.
        std::uint64_t total = 7;
        EXPECT_EQ(FileUtil::subpathsFullPathAtPaths(paths, total), FileUtil::subpathsFullPathAtPaths(paths));
        EXPECT_EQ(total, 7 + FileUtil::getFileSizeFiles(paths));
    }
}

TEST(FileUtilListings, CancelledWorkerGathersNothing) {
    tests::TempFolder dir;
    dir.write("a/x.txt");
    const auto gathered = onWorker([&] {
        // Cancelling before the walk starts makes it gather nothing.
        WorkerThread::current()->cancel();
        return FileUtil::subpathsAtPaths({dir.path("a")});
    });
    EXPECT_TRUE(gathered.empty());
}

TEST(FileUtilListings, OneLevelCountsAndNames) {
    tests::TempFolder dir;
    dir.write("f/a.JPG");
    dir.write("f/b.jpg");
    dir.write("f/c.png");
    dir.folder("f/sub.jpg");
    // Extensions match regardless of case. The true flag also counts matching folders, here
    // sub.jpg, and a null table matches every entry.
    const FileKindTable jpg{{"jpg", ""}};
    EXPECT_EQ(FileUtil::getFilesNumberInFolder(dir.path("f"), false, &jpg), 2u);
    EXPECT_EQ(FileUtil::getFilesNumberInFolder(dir.path("f"), true, &jpg), 3u);
    EXPECT_EQ(FileUtil::getFilesNumberInFolder(dir.path("f"), true, nullptr), 4u);
    EXPECT_EQ(FileUtil::getFilesNumberInFolder(dir.path("missing"), true, nullptr), 0u);
    std::vector<std::string> names{"kept"};
    // Names are appended, so whatever the vector held before stays.
    FileUtil::contentsOfFolder(dir.path("f"), names, &jpg);
    EXPECT_THAT(names, UnorderedElementsAre("kept", "a.JPG", "b.jpg"));
    names.clear();
    FileUtil::contentsOfFolder(dir.path("f"), names, nullptr);
    EXPECT_EQ(names.size(), 4u);
}

TEST(FileUtilContents, AppendAndEmpty) {
    tests::TempFolder dir;
    const auto path = dir.path("log");
    // Each append returns the file size afterwards; a missing parent folder gives 0 and is not
    // created.
    EXPECT_EQ(FileUtil::appendDataToFile(path, Bytes{'a', 'b'}), 2u);
    EXPECT_EQ(FileUtil::appendDataToFile(path, Bytes{'c'}), 3u);
    EXPECT_EQ(tests::TempFolder::read(path), "abc");
    EXPECT_EQ(FileUtil::appendDataToFile(dir.path("no/such/folder/f"), Bytes{'x'}), 0u);
    FileUtil::emptyFile(path);
    EXPECT_EQ(FileUtil::getFileSize(path), 0u);
    // Emptying a missing file does not create it.
    FileUtil::emptyFile(dir.path("missing"));
    EXPECT_FALSE(fs::exists(dir.path("missing")));
}

TEST(FileUtilContents, MediaTypeOfLocalFiles) {
    tests::TempFolder dir;
    // The type follows the extension: an unknown one gives the generic binary type, and a missing
    // file gives no value.
    EXPECT_EQ(FileUtil::getMimeType(dir.write("a.pdf")), "application/pdf");
    EXPECT_EQ(FileUtil::getMimeType(dir.write("a.unknownkind")), "application/octet-stream");
    EXPECT_FALSE(FileUtil::getMimeType(dir.path("missing.pdf")));
}

constexpr std::size_t MiB = 1048576;

TEST(FileUtilCopy, ReportsEveryChunk) {
    tests::TempFolder dir;
    // A 2.5 MiB file copies in chunks of at most 1 MiB, reported as 1 MiB, 1 MiB and 0.5 MiB.
    const std::string content(2 * MiB + MiB / 2, 'z');
    const auto source = dir.write("src.bin", content);
    Progress progress;
    EXPECT_TRUE(FileUtil::copyItem(source, dir.path("dst.bin"), &progress));
    EXPECT_THAT(progress.chunks, ElementsAre(MiB, MiB, MiB / 2));
    EXPECT_EQ(tests::TempFolder::read(dir.path("dst.bin")), content);

    Progress silent;
    silent.answersFinished = false;
    EXPECT_TRUE(FileUtil::copyItem(source, dir.path("dst2.bin"), &silent));
    EXPECT_TRUE(silent.chunks.empty());

    Progress none;
    // An empty file is copied without any chunk being reported.
    EXPECT_TRUE(FileUtil::copyItem(dir.write("empty"), dir.path("empty-copy"), &none));
    EXPECT_TRUE(none.chunks.empty());
    EXPECT_TRUE(fs::is_regular_file(dir.path("empty-copy")));
    // The five entries are the two sources and the three copies.
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 5u); // no temporary file left behind
}

TEST(FileUtilCopy, ReplacesOnlyAfterTheLastChunk) {
    tests::TempFolder dir;
    const std::string content(3 * MiB, 'n');
    const auto source = dir.write("src", content);
    const auto target = dir.write("dst", "old");
    Progress progress;
    std::vector<std::string> seen;
    // Each report reads the target, which still holds the old contents after every chunk. The copy
    // is written elsewhere and takes the target's place only once it is complete.
    progress.onChunk = [&](std::size_t) { seen.push_back(tests::TempFolder::read(target)); };
    EXPECT_TRUE(FileUtil::copyItem(source, target, &progress));
    EXPECT_THAT(seen, ElementsAre("old", "old", "old"));
    EXPECT_EQ(tests::TempFolder::read(target), content);
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 2u);
}

TEST(FileUtilCopy, CancelledCopyAnswersNoAndLeavesNothing) {
    tests::TempFolder dir;
    const auto source = dir.write("src", std::string(3 * MiB, 'c'));
    const auto existing = dir.write("existing", "old");
    for (const auto& target : {dir.path("fresh"), existing}) {
        Progress progress;
        // Cancelling after the first chunk makes the copy answer false with one chunk reported. A
        // new target is never created, and an existing one keeps its contents.
        progress.onChunk = [](std::size_t) { WorkerThread::current()->cancel(); };
        EXPECT_FALSE(onWorker([&] { return FileUtil::copyItem(source, target, &progress); })) << target;
        EXPECT_EQ(progress.chunks.size(), 1u);
    }
    EXPECT_FALSE(fs::exists(dir.path("fresh")));
    EXPECT_EQ(tests::TempFolder::read(existing), "old");
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 2u);
}

TEST(FileUtilCopy, ShrinkingSourceEndsTheLoop) {
    tests::TempFolder dir;
    const auto source = dir.write("src", std::string(4 * MiB, 's'));
    const auto target = dir.write("dst", "old");
    Progress progress;
    progress.onChunk = [&](std::size_t chunk) {
        // After the first 1 MiB chunk, the source shrinks to 1 MiB + 10 bytes, short of the size
        // the copy started from. The copy fails without reporting the rest and leaves the old
        // target in place.
        if (chunk == 1)
            fs::resize_file(source, MiB + 10);
    };
    EXPECT_FALSE(FileUtil::copyItem(source, target, &progress));
    EXPECT_EQ(progress.chunks.size(), 1u);
    EXPECT_EQ(tests::TempFolder::read(target), "old");
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 2u);
}

TEST(FileUtilCopy, FailuresAnswerNoWithoutLeftovers) {
    tests::TempFolder dir;
    EXPECT_FALSE(FileUtil::copyItem(dir.path("missing"), dir.path("dst"), nullptr));
    const auto unreadable = dir.write("secret", "x");
    fs::permissions(unreadable, fs::perms::none);
    // Permissions do not stop a privileged user, so this part runs only when the file really is
    // unreadable.
    if (::access(unreadable.c_str(), R_OK) != 0) { // root reads anything
        EXPECT_FALSE(FileUtil::copyItem(unreadable, dir.path("dst"), nullptr));
        EXPECT_FALSE(fs::exists(dir.path("dst")));
    }
    const auto source = dir.write("src", "new");
    dir.folder("folder-in-the-way/inner");
    // Even with replacing allowed, a folder under the target name blocks the copy and keeps its
    // contents.
    EXPECT_FALSE(FileUtil::copyFile(source, dir.path("folder-in-the-way"), true, false, nullptr));
    EXPECT_TRUE(fs::is_directory(dir.path("folder-in-the-way/inner")));
    const auto kept = dir.write("kept", "old");
    // Without replacing, an existing target makes the copy fail. With the fourth flag set, the
    // source bytes are added after the old ones instead, giving "oldnew".
    EXPECT_FALSE(FileUtil::copyFile(source, kept, false, false, nullptr));
    EXPECT_EQ(tests::TempFolder::read(kept), "old");
    EXPECT_TRUE(FileUtil::copyFile(source, kept, false, true, nullptr));
    EXPECT_EQ(tests::TempFolder::read(kept), "oldnew");
}

// Another program may put a file under the name while the bytes are copied: a copy that may not
// replace leaves that file be rather than renaming its own over it.
TEST(FileUtilCopy, WithoutOverwriteAFileThatAppearsMeanwhileIsKept) {
    tests::TempFolder dir;
    const auto source = dir.write("src", std::string(3 * MiB, 's'));
    const auto target = dir.path("dst");
    Progress progress;
    progress.onChunk = [&](std::size_t chunk) {
        // The other writer's file appears after the first chunk, while the copy is still being
        // staged.
        if (chunk == 1)
            dir.write("dst", "theirs");
    };
    EXPECT_FALSE(FileUtil::copyFile(source, target, false, false, &progress));
    EXPECT_EQ(tests::TempFolder::read(target), "theirs");
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 2u) << "no staging file is left";
}

TEST(FileUtilCopy, ReplacingALinkReplacesTheLinkNotItsTarget) {
    tests::TempFolder dir;
    const auto target = dir.write("target", "precious");
    const auto link = dir.link("link", target);
    // The link is replaced by a regular file with the new contents; the file it pointed at keeps
    // its own.
    EXPECT_TRUE(FileUtil::copyItem(dir.write("src", "new"), link, nullptr));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(tests::TempFolder::read(link), "new");
    EXPECT_EQ(tests::TempFolder::read(target), "precious");
}

TEST(FileUtilCopy, FolderTreesMergeAndKeepLinksAsLinks) {
    tests::TempFolder dir;
    dir.write("src/a.txt", "A");
    dir.write("src/sub/b.txt", "B");
    dir.folder("src/sub/empty");
    dir.write("outside/secret", "S");
    dir.link("src/sub/to-outside", dir.path("outside"));
    dir.link("src/loop", "..");
    dir.write("dst/a.txt", "old A");
    dir.write("dst/mine.txt", "mine");
    Progress progress;
    // Merging replaces same-named files, keeps the destination's other files, copies empty folders
    // and recreates links with the same stored target instead of copying what they point at. Only
    // a.txt and b.txt are reported as chunks, two in all.
    EXPECT_TRUE(FileUtil::copyItem(dir.path("src"), dir.path("dst"), &progress));
    EXPECT_EQ(tests::TempFolder::read(dir.path("dst/a.txt")), "A");
    EXPECT_EQ(tests::TempFolder::read(dir.path("dst/sub/b.txt")), "B");
    EXPECT_EQ(tests::TempFolder::read(dir.path("dst/mine.txt")), "mine");
    EXPECT_TRUE(fs::is_directory(dir.path("dst/sub/empty")));
    EXPECT_TRUE(fs::is_symlink(dir.path("dst/sub/to-outside")));
    EXPECT_EQ(fs::read_symlink(dir.path("dst/sub/to-outside")), dir.path("outside"));
    EXPECT_TRUE(fs::is_symlink(dir.path("dst/loop")));
    EXPECT_EQ(progress.chunks.size(), 2u);
}

TEST(FileUtilCopy, RefusesADestinationInsideTheSource) {
    tests::TempFolder dir;
    dir.write("src/a.txt", "A");
    dir.folder("src/sub");
    dir.link("alias", dir.path("src"));
    for (const auto& target :
         {dir.path("src/sub/copy"), dir.path("src"), dir.path("src/sub/../new"), dir.path("alias/copy")}) {
        EXPECT_FALSE(FileUtil::copyItem(dir.path("src"), target, nullptr)) << target;
    }
    EXPECT_FALSE(fs::exists(dir.path("src/sub/copy")));
    EXPECT_FALSE(fs::exists(dir.path("src/new")));
    EXPECT_TRUE(FileUtil::copyItem(dir.path("src"), dir.path("src-copy"), nullptr));
}

TEST(FileUtilCopy, CancelledFolderCopyStopsBeforeTheNextEntry) {
    struct Case {
        const char* what;
        bool destinationExists;
        std::size_t entriesLeft; // in the destination afterwards
    };
    // A new folder is copied whole or not at all; into an existing one, what was copied stays.
    for (const auto& c : {Case{"a new folder", false, 0}, Case{"a merge", true, 1}}) {
        tests::TempFolder dir;
        // Five 10-byte files give five one-chunk copies; cancelling at the first report stops the
        // copy before the second file.
        for (int i = 0; i < 5; ++i)
            dir.write("src/f" + std::to_string(i), std::string(10, 'x'));
        if (c.destinationExists)
            dir.folder("dst");
        Progress progress;
        progress.onChunk = [](std::size_t) { WorkerThread::current()->cancel(); };
        EXPECT_FALSE(onWorker([&] {
            return FileUtil::copyItem(dir.path("src"), dir.path("dst"), &progress);
        })) << c.what;
        EXPECT_EQ(progress.chunks.size(), 1u) << c.what;
        EXPECT_EQ(fs::exists(dir.path("dst")), c.destinationExists) << c.what;
        if (c.destinationExists) {
            EXPECT_EQ(tests::TempFolder::entryCount(dir.path("dst")), c.entriesLeft) << c.what;
        }
        // The new-folder case leaves only src. The merge leaves src and dst, with the one file
        // copied before cancelling.
        EXPECT_EQ(tests::TempFolder::entryCount(dir.path("")), c.destinationExists ? 2u : 1u)
            << c.what << ": nothing staged is left beside it";
    }
}

// While a folder is copied, nothing shows under its name or the names of its new subfolders until
// they are whole: a reader never takes a half-copied tree for the copy.
TEST(FileUtilCopy, AFolderShowsUnderItsNameOnlyOnceWhole) {
    tests::TempFolder dir;
    dir.write("src/a.txt", "A");
    dir.write("src/new/b.txt", "B");
    dir.write("src/new/c.txt", "C");
    dir.write("merge/old.txt", "old");
    for (const std::string target : {"dst", "merge"}) {
        Progress progress;
        std::vector<std::string> halfShown;
        // At each chunk, new/b.txt and new/c.txt must both exist or both be missing, and a fresh
        // dst must not exist yet; any break is recorded.
        progress.onChunk = [&](std::size_t) {
            const bool b = fs::exists(dir.path(target + "/new/b.txt"));
            const bool c = fs::exists(dir.path(target + "/new/c.txt"));
            if (b != c || (target == "dst" && fs::exists(dir.path(target))))
                halfShown.push_back(target);
        };
        EXPECT_TRUE(FileUtil::copyItem(dir.path("src"), dir.path(target), &progress)) << target;
        // Three chunks, one for each regular file.
        EXPECT_EQ(progress.chunks.size(), 3u) << target;
        EXPECT_TRUE(halfShown.empty()) << target;
        EXPECT_EQ(tests::TempFolder::read(dir.path(target + "/new/c.txt")), "C") << target;
    }
    EXPECT_EQ(tests::TempFolder::read(dir.path("merge/old.txt")), "old");
    // The three entries are src, dst and merge.
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path("")), 3u) << "no staging folder is left";
}

} // namespace
} // namespace vx
