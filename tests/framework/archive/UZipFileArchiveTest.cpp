/*
 * Exercises UZipFileArchive's two writers, zipFiles to a path and zipFilesToStream to an appending
 * sink, by building archives from a scratch tree under root and reading them back through ZipFile
 * and through the unzip, bsdtar and Python tools. Each case writes its inputs with the fixture's
 * helpers and archives them against a base folder, which decides each entry's name. It then checks
 * names, dates, levels, progress reports and what is left on disk when a job fails or is
 * cancelled. RecordingProgress collects every reported byte count, and entryNames lists an
 * archive's entries in stored order.
 */
#include "ArchiveTestSupport.hpp"

#include "framework/archive/UZipFileArchive.hpp"
#include "framework/archive/ZipException.hpp"
#include "framework/archive/ZipDate.hpp"
#include "framework/archive/ZipFile.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <functional>
#include <map>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace vx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Keeps each progressFinished count in call order, so a test can compare the exact chunk sizes the
// archiver read, not just their sum.
class RecordingProgress : public IActionProgress {
public:
    void progressFinished(std::uint32_t bytes) override { reports.push_back(bytes); }
    // Only ProgressFinished is answered, so this is the single callback these tests rely on.
    unsigned answeredOperations() const override { return ProgressFinished; }
    std::vector<std::uint32_t> reports;
};

class UZipFileArchiveTest : public ArchiveTest {
protected:
    // Reads the archive with ZipFile and returns the names in the order listFileInZipInfos gives.
    // It closes the archive before returning, so no handle stays open when a later case rewrites
    // the same path.
    std::vector<std::string> entryNames(const fs::path& zip) {
        ZipFile file(zip.string(), ZipFile::ZipFileModeUnzip);
        std::vector<std::string> names;
        for (const auto& info : file.listFileInZipInfos())
            names.push_back(info.name);
        file.close();
        return names;
    }
};

TEST_F(UZipFileArchiveTest, FolderGivesFolderEntryThenItsFilesAndStandardToolsAcceptIt) {
    writeFile(root / "docs/A/b.txt", "hello hello hello hello");
    writeFile(root / "docs/A/sub/c.bin", randomBytes(300000));
    fs::create_directories(root / "docs/A/empty");
    const auto zip = root / "out.zip";

    // The base is docs, so entry names start at A. The empty folder has no files, yet it must
    // still appear as an entry of its own.
    ASSERT_TRUE(UZipFileArchive::zipFiles({(root / "docs/A").string()}, nullptr, zip.string(),
                                          (root / "docs").string()));

    const auto names = entryNames(zip);
    // Only the first entry's place is fixed, with the folder before its files; the rest are
    // matched in any order.
    EXPECT_EQ(names.front(), "A/");
    EXPECT_THAT(names, UnorderedElementsAre("A/", "A/b.txt", "A/sub/", "A/sub/c.bin", "A/empty/"));
    // unzip -t checks every entry's CRC, and exit status 0 means all of them passed.
    EXPECT_EQ(run("unzip -tq '" + zip.string() + "' >/dev/null"), 0);
    // testzip returns the first bad entry's name or None, so the script exits 1 only when some
    // entry fails.
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile('out.zip')\nsys.exit(1 if z.testzip() else 0)\n"),
              0);
    // Extracting into a fresh folder x and comparing the 300000 random bytes checks the data
    // itself, not only its CRC.
    EXPECT_EQ(run("cd '" + root.string() + "' && mkdir x && cd x && unzip -q ../out.zip"), 0);
    EXPECT_TRUE(readFile(root / "x/A/sub/c.bin") == readFile(root / "docs/A/sub/c.bin"));
}

TEST_F(UZipFileArchiveTest, EntriesCarryTheirOwnFilesTimesFilesAtLevelNine) {
    writeFile(root / "docs/A/b.txt", std::string(5000, 'x'));
    writeFile(root / "docs/A/old.txt", "from before the archives' epoch");
    // Sets both the access and the modification time to the given second; flag 0 makes utimensat
    // follow a symlink.
    const auto stamp = [](const fs::path& path, std::time_t when) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    stamp(root / "docs/A/b.txt", 1577880000);  // 2020-01-01 13:00 in Berlin
    stamp(root / "docs/A/old.txt", 0);          // 1970: before what a zip can say
    stamp(root / "docs/A", 1262304000);         // 2010-01-01 01:00 in Berlin
    const auto zip = root / "out.zip";
    ASSERT_TRUE(UZipFileArchive::zipFiles({(root / "docs/A").string()}, nullptr, zip.string(),
                                          (root / "docs").string()));
    ZipFile file(zip.string(), ZipFile::ZipFileModeUnzip);
    std::map<std::string, FileInZipInfo> byName;
    for (auto& info : file.listFileInZipInfos())
        byName.emplace(info.name, info);
    file.close();
    ASSERT_EQ(byName.size(), 3u);
    // The folder entry takes the folder's own time rather than a file's, and carries level 0.
    EXPECT_EQ(ZipClock::to_time_t(byName.at("A/").date), 1262304000);
    EXPECT_EQ(byName.at("A/").level, 0);
    EXPECT_EQ(ZipClock::to_time_t(byName.at("A/b.txt").date), 1577880000);
    // Files are written at level 9. Length is the 5000 bytes read, and size is the packed count,
    // which a run of one repeated byte brings well below 5000.
    EXPECT_EQ(byName.at("A/b.txt").level, 9);
    EXPECT_EQ(byName.at("A/b.txt").length, 5000u);
    EXPECT_LT(byName.at("A/b.txt").size, 5000u);
    // A time the zip date fields cannot hold is stored as ZipDate::date1980.
    EXPECT_EQ(byName.at("A/old.txt").date, ZipDate::date1980());
    // What a person sees: unzip's listing shows the file's own day.
    EXPECT_NE(capture("TZ=Europe/Berlin unzip -l '" + zip.string() + "'").find("2020-01-01 13:00   A/b.txt"),
              std::string::npos);
}

// Names in three scripts, as both the browser's archive and the share's streamed one write them: the
// local and central records agree for Info-ZIP's unzip (which otherwise warns of a mismatching local
// filename and garbles the names) and for libarchive.
TEST_F(UZipFileArchiveTest, NamesInThreeScriptsReadTheSameInUnzipAndBsdtar) {
    // Three names given as UTF-8 bytes, the last inside a folder whose name is also non-ASCII, so
    // a nested path is covered too.
    const std::vector<std::string> names = {"caf\xc3\xa9.txt", "\xc3\x85ngstr\xc3\xb6m.txt",
                                            "\xe4\xb8\xad\xe6\x96\x87/\xe6\x96\x87\xe6\x9c\xac.txt"};
    for (const auto& name : names)
        writeFile(root / "docs" / name, "hello " + name);
    // Streams docs with root as the base into an ofstream. The sink accepts every piece by
    // returning true, and the stream is closed when the lambda returns, before any tool reads the
    // file.
    const auto streamed = [&](const fs::path& zip) {
        std::ofstream out(zip, std::ios::binary);
        return UZipFileArchive::zipFilesToStream(
            {(root / "docs").string()}, nullptr,
            [&](std::span<const std::uint8_t> bytes) {
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                return true;
            },
            root.string());
    };
    // The file form of the same job, writing the same tree with the same base, so both archives
    // must list identical names.
    const auto file = [&](const fs::path& zip) {
        return UZipFileArchive::zipFiles({(root / "docs").string()}, nullptr, zip.string(), root.string());
    };
    const std::vector<std::pair<std::string, std::function<bool(const fs::path&)>>> writers = {
        {"file", file}, {"streamed", streamed}};
    for (const auto& [label, write] : writers) {
        SCOPED_TRACE(label);
        const auto zip = root / (label + ".zip");
        ASSERT_TRUE(write(zip));
        const std::string quoted = "'" + zip.string() + "'";
        // Stderr is merged and the exit status appended, so one captured string shows both any
        // mismatch warning and status=0.
        const std::string tested = capture("LC_ALL=C.UTF-8 unzip -t " + quoted + " 2>&1; echo status=$?");
        EXPECT_EQ(tested.find("mismatching"), std::string::npos) << tested;
        EXPECT_NE(tested.find("status=0"), std::string::npos) << tested;
        const std::string listed = capture("LC_ALL=C.UTF-8 unzip -l " + quoted);
        const std::string tarred = capture("LC_ALL=C.UTF-8 bsdtar -tvf " + quoted);
        for (const auto& name : names) {
            // The trailing space or newline in each pattern makes a match cover the whole name,
            // not a prefix of a longer one.
            EXPECT_NE(tested.find("testing: docs/" + name + " "), std::string::npos) << name << "\n" << tested;
            EXPECT_NE(listed.find("   docs/" + name + "\n"), std::string::npos) << name << "\n" << listed;
            EXPECT_NE(tarred.find(" docs/" + name + "\n"), std::string::npos) << name << "\n" << tarred;
        }
        // Each writer extracts into its own folder, so the second pass cannot read files left by
        // the first.
        const auto out = root / ("x-" + label);
        fs::create_directories(out);
        // With a UTF-8 locale, unzip writes the names to disk as the same bytes the test wrote,
        // which is what the readFile calls below look up.
        EXPECT_EQ(run("cd '" + out.string() + "' && LC_ALL=C.UTF-8 unzip -q " + quoted), 0);
        for (const auto& name : names)
            EXPECT_EQ(readFile(out / "docs" / name), "hello " + name) << name;
    }
}

// The archiver reads in chunks of 1048576 bytes. An empty file reports nothing, a file of exactly
// one chunk reports once, and one byte more adds a second report of 1.
TEST_F(UZipFileArchiveTest, ProgressReportsEveryChunkRead) {
    struct Case {
        std::size_t size;
        std::vector<std::uint32_t> reports;
    };
    const std::vector<Case> cases = {{0, {}}, {1048576, {1048576}}, {1048577, {1048576, 1}}};
    for (const auto& c : cases) {
        // Each case rewrites f.bin and out.zip, and uses a fresh progress object, so reports never
        // carry over between cases.
        writeFile(root / "docs/f.bin", std::string(c.size, 'a'));
        RecordingProgress progress;
        ASSERT_TRUE(UZipFileArchive::zipFiles({(root / "docs/f.bin").string()}, &progress,
                                              (root / "out.zip").string(), (root / "docs").string()));
        EXPECT_EQ(progress.reports, c.reports) << c.size;
        // The base is the file's own folder, so the single entry is named f.bin with no folder
        // part.
        EXPECT_THAT(entryNames(root / "out.zip"), ElementsAre("f.bin"));
    }
}

// getRelativePath strips the base only where it ends at a separator in the path, and it ignores
// letter case. It drops a trailing slash from the result and returns an empty name for a path
// outside the base or equal to it.
TEST_F(UZipFileArchiveTest, EntryNameIsCutFromTheBaseOnlyAtAComponentBoundary) {
    // The archive object is used here only to hold a base for getRelativePath; it is closed at the
    // end.
    UZipFileArchive archive((root / "names.zip").string());
    struct Case {
        std::string base, path, name;
    };
    const std::vector<Case> cases = {
        {"/home/u/Documents", "/home/u/Documents/A/b.txt", "A/b.txt"},
        {"/home/u/Documents/", "/home/u/Documents/A/", "A"},
        {"/home/u/documents", "/home/u/Documents/b.txt", "b.txt"}, // letter case ignored
        {"/home/u/Doc", "/home/u/Documents/b.txt", ""},            // not a boundary
        {"/home/u/Documents", "/home/u/Documents2/b.txt", ""},
        {"/home/u/Documents", "/elsewhere/b.txt", ""},
        {"/home/u/Documents", "/home/u/Documents", ""},
    };
    for (const auto& c : cases) {
        // Each case replaces the base before the lookup, so the cases do not depend on their
        // order.
        archive.setRelative_const(c.base);
        EXPECT_EQ(archive.getRelativePath(c.path), c.name) << c.base << " | " << c.path;
    }
    archive.close();
}

TEST_F(UZipFileArchiveTest, PathOutsideTheBaseAddsNothing) {
    writeFile(root / "elsewhere/b.txt", "x");
    fs::create_directories(root / "docs");
    // Neither a file outside the base nor a missing path adds an entry, yet zipFiles still
    // succeeds and writes an archive.
    ASSERT_TRUE(
        UZipFileArchive::zipFiles({(root / "elsewhere/b.txt").string(), (root / "docs/missing").string()},
                                  nullptr, (root / "out.zip").string(), (root / "docs").string()));
    // minizip does not open an archive without entries; Python lists it.
    EXPECT_EQ(python("import zipfile,sys\nsys.exit(len(zipfile.ZipFile('out.zip').namelist()))\n"), 0);
}

// When the archive cannot be created, zipFiles throws a ZipException whose reason quotes the path,
// and it creates none of the missing parent folders.
TEST_F(UZipFileArchiveTest, ArchiveInMissingFolderRaisesBeforeWriting) {
    const auto zip = (root / "no/such/out.zip").string();
    try {
        UZipFileArchive::zipFiles({}, nullptr, zip, root.string());
        // Reached only if zipFiles returned instead of throwing.
        FAIL() << "no exception";
    } catch (const ZipException& e) {
        EXPECT_EQ(e.reason(), "Can't open '" + zip + "'");
        EXPECT_STREQ(e.name(), "ZipException");
    }
    EXPECT_FALSE(fs::exists(root / "no"));
}

TEST_F(UZipFileArchiveTest, UnreadableFileFailsTheJobAndRemovesThePartialArchive) {
    writeFile(root / "docs/A/a.txt", "first");
    // A socket exists but cannot be opened for reading, whoever runs the test.
    const auto socketPath = root / "docs/A/s.sock";
    // A socket bound to a path leaves a file-system entry that the directory walk finds, yet
    // opening it as a file fails.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // bind creates the socket's entry at socketPath; a test run where that fails stops here.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto zip = root / "out.zip";
    // a.txt is readable, but s.sock in the same folder fails the whole job with a ZipException
    // rather than being skipped.
    EXPECT_THROW(UZipFileArchive::zipFiles({(root / "docs/A").string()}, nullptr, zip.string(),
                                           (root / "docs").string()),
                 ZipException);
    ::close(fd);
    // The archive begun before the failure is removed, not left half written.
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(UZipFileArchiveTest, CancelledJobAnswersFalseAndLeavesNoArchive) {
    // 3 MiB is three 1048576-byte chunks, so the cancel after the first one lands while one.bin
    // still has data left to read.
    writeFile(root / "docs/one.bin", randomBytes(3 * 1048576));
    writeFile(root / "docs/two.bin", "second");
    // The worker cancels itself after the first chunk, as a cancel from the screen would land.
    struct CancelAfterFirstChunk : RecordingProgress {
        void progressFinished(std::uint32_t bytes) override {
            RecordingProgress::progressFinished(bytes);
            // The cancel flags the worker thread that runs zipFiles. The archiver sees the flag
            // before reading a second chunk, which is why exactly one report follows.
            platform::foundation::WorkerThread::current()->cancel();
        }
    } progress;
    const auto zip = root / "out.zip";
    bool result = true;
    // zipFiles runs inside a WorkerThread, so WorkerThread::current() in the callback names that
    // worker and not the test thread.
    auto worker = platform::foundation::WorkerThread::start([&](platform::foundation::WorkerThread&) {
        result =
            UZipFileArchive::zipFiles({(root / "docs/one.bin").string(), (root / "docs/two.bin").string()},
                                      &progress, zip.string(), (root / "docs").string());
    });
    // Joining first means result and progress are final before they are checked.
    worker->join();
    EXPECT_FALSE(result);
    EXPECT_EQ(progress.reports.size(), 1u);
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(UZipFileArchiveTest, WriteFailureRaisesAndRemovesThePartialArchive) {
    writeFile(root / "docs/big.bin", randomBytes(2 * 1048576));
    const auto zip = root / "out.zip";
    // In a child process: a file-size limit makes the archive's writes fail part way.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // 200000 bytes is far below the 2 MiB of random data, which barely compresses, so a write
        // fails part way through the entry.
        rlimit limit{200000, 200000};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool raised = false;
        try {
            UZipFileArchive::zipFiles({(root / "docs/big.bin").string()}, nullptr, zip.string(),
                                      (root / "docs").string());
        } catch (const ZipException&) {
            raised = true;
        }
        // _exit skips the test framework's exit handlers in the child. Status 0 means both that
        // the exception was raised and that the partial archive was removed.
        _exit(raised && !fs::exists(zip) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Passes only if the child exited normally with status 0, not on a signal or status 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(UZipFileArchiveTest, FileShorterThanItsReportedSizeEndsItsLoop) {
    // sysfs reports a page as the size of files that hold a few bytes.
    const fs::path file = "/sys/kernel/mm/transparent_hugepage/enabled";
    // Machines without this sysfs file skip the test instead of failing it.
    if (!fs::exists(file))
        GTEST_SKIP() << "no sysfs";
    const auto zip = root / "out.zip";
    // The read loop must stop at end of file, even though stat reports a whole page for this file.
    ASSERT_TRUE(
        UZipFileArchive::zipFiles({file.string()}, nullptr, zip.string(), file.parent_path().string()));
    ZipFile archive(zip.string(), ZipFile::ZipFileModeUnzip);
    const auto infos = archive.listFileInZipInfos();
    ASSERT_EQ(infos.size(), 1u);
    // The stored length is what was actually read: more than zero and less than the page stat
    // reported.
    EXPECT_LT(infos[0].length, 4096u);
    EXPECT_GT(infos[0].length, 0u);
}

} // namespace
} // namespace vx::test

namespace vx::test {
namespace {

// The streamed form of the same archive: written front to back through a sink that only appends,
// in pieces, it holds what the file form holds and the standard tools accept it.
TEST_F(UZipFileArchiveTest, AStreamedArchiveHoldsTheSameEntriesAndStandardToolsAcceptIt) {
    writeFile(root / "docs/A/b.txt", "hello hello hello hello");
    writeFile(root / "docs/A/sub/c.bin", randomBytes(300000));
    writeFile(root / "docs/A/sub/empty.txt", "");
    writeFile(root / "docs/A/\xc3\xa9t\xc3\xa9.txt", std::string(200000, 'e'));
    fs::create_directories(root / "docs/A/empty");
    writeFile(root / "docs/d.txt", "d");
    const auto zip = root / "out.zip";
    std::ofstream out(zip, std::ios::binary);
    std::size_t pieces = 0;
    RecordingProgress progress;
    // The sink appends each piece in arrival order and counts the calls; returning true keeps the
    // job going.
    ASSERT_TRUE(UZipFileArchive::zipFilesToStream(
        {(root / "docs/A").string(), (root / "docs/d.txt").string()}, &progress,
        [&](std::span<const std::uint8_t> bytes) {
            ++pieces;
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            return true;
        },
        (root / "docs").string()));
    out.close();
    // More than one piece means data reaches the sink while the archive is being built.
    EXPECT_GT(pieces, 1u) << "sent as it is made, not whole at the end";

    // An empty file, an empty folder, a non-ASCII name and a file given next to a folder all get
    // entries.
    EXPECT_THAT(entryNames(zip),
                UnorderedElementsAre("A/", "A/b.txt", "A/sub/", "A/sub/c.bin", "A/sub/empty.txt",
                                     "A/\xc3\xa9t\xc3\xa9.txt", "A/empty/", "d.txt"));
    EXPECT_EQ(run("unzip -tq '" + zip.string() + "' >/dev/null"), 0);
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile('out.zip')\nsys.exit(1 if z.testzip() else 0)\n"),
              0);
    EXPECT_EQ(run("cd '" + root.string() + "' && mkdir x && cd x && unzip -q ../out.zip"), 0);
    EXPECT_TRUE(readFile(root / "x/A/sub/c.bin") == readFile(root / "docs/A/sub/c.bin"));
    EXPECT_EQ(readFile(root / "x/A/\xc3\xa9t\xc3\xa9.txt"), std::string(200000, 'e'));
    // Progress adds up to exactly the file bytes read: 23 for b.txt, 300000, 200000 and 1. The
    // empty file and the folders add nothing.
    std::uint64_t reported = 0;
    for (auto bytes : progress.reports)
        reported += bytes;
    EXPECT_EQ(reported, 23u + 300000u + 200000u + 1u);
}

TEST_F(UZipFileArchiveTest, AStreamedArchiveStopsWhenItsReaderHasGone) {
    writeFile(root / "docs/A/c.bin", randomBytes(3000000));
    std::size_t taken = 0;
    // The sink refuses any piece that brings its total to 100000 bytes or more, and
    // zipFilesToStream answers that refusal with a ZipException.
    EXPECT_THROW(UZipFileArchive::zipFilesToStream(
                     {(root / "docs/A").string()}, nullptr,
                     [&](std::span<const std::uint8_t> bytes) {
                         taken += bytes.size();
                         return taken < 100000;
                     },
                     (root / "docs").string()),
                 ZipException);
    // Of the 3000000 random bytes, less than 300000 reach the sink, so the writer stops soon after
    // the refusal.
    EXPECT_LT(taken, 300000u) << "nothing more is made for a reader that has gone";
}

} // namespace
} // namespace vx::test
