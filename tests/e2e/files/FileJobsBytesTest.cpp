// The user's bytes through the browser's file jobs: paste (copy and cut, within the documents and from
// outside), zip and unzip, compared byte for byte with what was sent, with names that collide, jobs
// cancelled half way, the temporary folder emptied under them, and processes killed half way.
#include "browser/FolderListing.hpp"
#include "browser/jobs/ImportJob.hpp"
#include "browser/jobs/OutsideImport.hpp"
#include "browser/jobs/PasteJob.hpp"
#include "browser/jobs/UnzipJob.hpp"
#include "browser/jobs/ZipJob.hpp"
#include "common/FileOpertion.hpp"
#include "common/StagingFile.hpp"
#include "framework/archive/ZipFile.hpp"
#include "framework/archive/ZipWriteStream.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/TaskReply.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vx::browser::FolderListing;
using vx::browser::JobProgress;
using vx::browser::ListingRequest;
using vx::browser::OutsideImport;
using vx::browser::PasteJob;
using vx::browser::UnzipJob;
using vx::browser::ZipJob;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::ReplyOwner;
using vx::platform::foundation::WorkerThread;
using Names = std::vector<std::string>;
// A tree as its bytes: each file's relative path and content; empty folders end in "/".
using Tree = std::map<std::string, std::string>;

constexpr std::size_t MiB = 1024 * 1024;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// Text that packs to about a third.
std::string words(std::size_t size, unsigned seed) {
    static const char* const dictionary[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "eta ",
                                             "theta ", "iota ", "kappa ", "lambda ", "mu\n"};
    std::mt19937 generator(seed);
    std::string text;
    while (text.size() < size)
        text += dictionary[generator() % std::size(dictionary)];
    text.resize(size);
    return text;
}

// Read in blocks: a character at a time took most of the test's time under the sanitizers.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What is on disk below `root` (a file itself gives one entry named ""; nothing, none).
Tree treeOf(const fs::path& root) {
    Tree tree;
    if (fs::is_regular_file(fs::symlink_status(root)))
        return {{"", readBytes(root)}};
    if (!fs::is_directory(fs::symlink_status(root)))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).string();
        if (!entry.is_directory())
            tree[relative] = readBytes(entry.path());
        else if (fs::is_empty(entry.path()))
            tree[relative + "/"] = "";
    }
    return tree;
}

// Whether two trees hold the same entries with the same bytes; the first differences said briefly.
::testing::AssertionResult sameBytes(const Tree& actual, const Tree& expected) {
    std::string differences;
    for (const auto& [path, bytes] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            differences += " missing \"" + path + "\";";
        } else if (found->second != bytes) {
            const auto at = std::mismatch(bytes.begin(), bytes.end(), found->second.begin(), found->second.end());
            differences += " \"" + path + "\" has " + std::to_string(found->second.size()) + " bytes for " +
                           std::to_string(bytes.size()) + ", first difference at " +
                           std::to_string(at.first - bytes.begin()) + ";";
        }
    }
    for (const auto& [path, bytes] : actual)
        if (!expected.contains(path))
            differences += " extra \"" + path + "\";";
    if (differences.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences;
}

void writeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [relative, bytes] : tree) {
        if (relative.ends_with("/"))
            fs::create_directories(root / relative);
        else
            writeBytes(root / relative, bytes);
    }
}

// Sizes around the copy's 1 MiB chunk and the page, names that need more than ASCII, an empty file,
// an empty folder, and text that packs.
Tree sampleTree(unsigned seed) {
    return {{"empty.txt", ""},
            {"one.bin", randomBytes(1, seed)},
            {"page.bin", randomBytes(4095, seed + 1)},
            {"deep/chunk less one.bin", randomBytes(MiB - 1, seed + 2)},
            {"deep/chunk.bin", randomBytes(MiB, seed + 3)},
            {"deep/été/naïve 文件.bin", randomBytes(MiB + 1, seed + 4)},
            {"deep/empty folder/", ""},
            {"deep/words.txt", words(3 * MiB, seed + 6)},
            {"big.bin", randomBytes(3 * MiB + 123, seed + 5)}};
}

// Every name any entry below `folder` has, the hidden ones included.
Names rawNames(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy's unfinished part: ".<UUID>.part".
bool isStagingName(const std::string& name) {
    return name.size() == 42 && name.front() == '.' && name.ends_with(".part") && name[9] == '-' &&
           name.find_first_not_of("0123456789ABCDEF-", 1) == 37;
}

std::size_t stagingEntries(const fs::path& folder) {
    const Names names = rawNames(folder);
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), isStagingName));
}

class FileJobsBytesTest : public ::testing::Test {
protected:
    fs::path docs() const { return vx::FileOpertion::applicationDocumentsDirectory(); }
    fs::path doc(const std::string& relative) const { return docs() / relative; }
    fs::path outside() const { return home.root() / "outside"; }

    // What the browser lists in the folder, as its screen asks for it.
    Names listed(const fs::path& folder) const {
        ListingRequest request;
        request.folder = folder.string();
        request.topLevel = folder == docs();
        Names names = FolderListing::itemNames(request);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the job as a screen does, on a worker with its result posted back to the main loop;
    // `during` runs on the worker at each progress step.
    template <class Job>
    auto run(const Job& job, std::function<void(const JobProgress&)> during = {}) {
        using Result = decltype(job.run(std::declval<WorkerThread&>(), std::declval<JobProgress&>()));
        auto progress = std::make_shared<JobProgress>();
        if (during)
            progress->onChange([shown = progress.get(), during] { during(*shown); });
        std::optional<Result> result;
        auto worker = vx::platform::foundation::postTaskAndReply(
            owner.token(), [job, progress](WorkerThread& self) { return job.run(self, *progress); },
            [&result](Result answer) { result = std::move(answer); });
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(120)));
        return *result;
    }
    // Cancels the job's worker once its progress passes half of its total.
    static void cancelHalfWay(const JobProgress& progress) {
        if (progress.total() != 0 && progress.done() * 2 >= progress.total())
            WorkerThread::current()->cancel();
    }
    // Cancels it once its progress moved at all.
    static void cancelOnceUnderWay(const JobProgress& progress) {
        if (progress.done() > 0)
            WorkerThread::current()->cancel();
    }

    vx::tests::TempHome home;
    ReplyOwner owner;
};

TEST_F(FileJobsBytesTest, PastedCopiesAndCutsArriveByteForByteUnderFreeNames) {
    for (const bool isCopy : {true, false}) {
        SCOPED_TRACE(isCopy ? "copy" : "cut");
        fs::remove_all(docs());
        const Tree album = sampleTree(isCopy ? 10 : 20);
        const std::string report = randomBytes(MiB + 1, 30);
        writeTree(doc("src/album"), album);
        writeBytes(doc("src/report.txt"), report);
        // The destination holds the user's own items of those names.
        writeBytes(doc("dest/report.txt"), "mine");
        writeBytes(doc("dest/report 2.txt"), "mine too");
        writeBytes(doc("dest/album/kept.txt"), "my album");

        const auto result =
            run(PasteJob({doc("src/report.txt").string(), doc("src/album").string()}, doc("dest").string(), isCopy));

        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.failed.empty());
        EXPECT_EQ(result.added, (Names{doc("dest/report 3.txt").string(), doc("dest/album 2").string()}));
        EXPECT_TRUE(sameBytes(treeOf(doc("dest/report 3.txt")), Tree{{"", report}}));
        EXPECT_TRUE(sameBytes(treeOf(doc("dest/album 2")), album));
        EXPECT_TRUE(sameBytes(treeOf(doc("dest/report.txt")), Tree{{"", "mine"}}));
        EXPECT_TRUE(sameBytes(treeOf(doc("dest/report 2.txt")), Tree{{"", "mine too"}}));
        EXPECT_TRUE(sameBytes(treeOf(doc("dest/album")), (Tree{{"kept.txt", "my album"}})));
        EXPECT_EQ(rawNames(doc("dest")), (Names{"album", "album 2", "report 2.txt", "report 3.txt", "report.txt"}));
        if (isCopy) {
            EXPECT_TRUE(sameBytes(treeOf(doc("src/album")), album));
            EXPECT_TRUE(sameBytes(treeOf(doc("src/report.txt")), Tree{{"", report}}));
        } else {
            EXPECT_EQ(rawNames(doc("src")), Names{});
        }
    }

    // A copy into the folder the items are in is numbered after their own names.
    const auto again = run(PasteJob({doc("dest/report 3.txt").string(), doc("dest/album 2").string()},
                                    doc("dest").string(), true));
    EXPECT_EQ(again.added, (Names{doc("dest/report 3 2.txt").string(), doc("dest/album 2 2").string()}));
    EXPECT_TRUE(sameBytes(treeOf(doc("dest/report 3 2.txt")), treeOf(doc("dest/report 3.txt"))));
    EXPECT_TRUE(sameBytes(treeOf(doc("dest/album 2 2")), treeOf(doc("dest/album 2"))));
    // Never into itself.
    const auto inside = run(PasteJob({doc("dest/album").string()}, doc("dest/album").string(), true));
    EXPECT_EQ(inside.failed, Names{doc("dest/album").string()});
    EXPECT_EQ(rawNames(doc("dest/album")), Names{"kept.txt"});
}

// A file another program hands over may appear under the name a paste chose while the paste still
// copies (a share upload, a transfer, a drop): the paste takes the next free name and leaves it be.
TEST_F(FileJobsBytesTest, APasteNeverReplacesWhatTakesItsNameWhileItCopies) {
    const std::string big = randomBytes(4 * MiB, 40);
    writeBytes(doc("src/big.bin"), big);
    writeBytes(doc("src/album/inside.bin"), big);
    fs::create_directories(doc("dest"));
    struct Case {
        std::string item;
        fs::path theirs;      // what appears meanwhile
        std::string expected; // where the copy lands
    };
    for (const Case& c : {Case{"big.bin", "big.bin", "big 2.bin"}, Case{"album", "album/theirs.txt", "album 2"}}) {
        SCOPED_TRACE(c.item);
        bool appeared = false;
        const auto result = run(PasteJob({doc("src/" + c.item).string()}, doc("dest").string(), true),
                                [&](const JobProgress& progress) {
                                    if (progress.done() > 0 && !appeared) {
                                        appeared = true;
                                        writeBytes(doc("dest") / c.theirs, "theirs");
                                    }
                                });
        ASSERT_TRUE(appeared);
        EXPECT_EQ(result.added, Names{doc("dest/" + c.expected).string()});
        EXPECT_TRUE(result.failed.empty());
        EXPECT_TRUE(sameBytes(treeOf(doc("dest") / c.theirs), Tree{{"", "theirs"}}));
        EXPECT_TRUE(sameBytes(treeOf(doc("dest/" + c.expected)), treeOf(doc("src/" + c.item))));
    }
    EXPECT_EQ(rawNames(doc("dest")), (Names{"album", "album 2", "big 2.bin", "big.bin"}));
}

// A name of 255 bytes that is taken: the numbered name is cut to fit, as a received item's is, and
// the copy arrives whole instead of failing for a name too long.
TEST_F(FileJobsBytesTest, ACopyOfALongNameThatIsTakenArrivesUnderAFittedFreeName) {
    const std::string name = std::string(251, 'n') + ".bin";
    const std::string fitted = std::string(249, 'n') + " 2.bin";
    const std::string bytes = randomBytes(MiB + 5, 130);
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "paste");
        fs::remove_all(docs());
        fs::remove_all(outside());
        writeBytes(doc(name), "mine");
        const fs::path source = import ? outside() / name : doc("src") / name;
        writeBytes(source, bytes);
        const auto added = import ? run(vx::browser::ImportJob({source}, docs(), false)).added
                                  : run(PasteJob({source.string()}, docs().string(), true)).added;
        EXPECT_EQ(added, Names{doc(fitted).string()});
        EXPECT_TRUE(sameBytes(treeOf(doc(fitted)), Tree{{"", bytes}}));
        EXPECT_TRUE(sameBytes(treeOf(doc(name)), Tree{{"", "mine"}}));
    }
}

TEST_F(FileJobsBytesTest, ImportedCopiesAndCutsFromOutsideArriveByteForByte) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        fs::remove_all(outside());
        fs::remove_all(docs());
        const Tree album = sampleTree(cut ? 50 : 60);
        const std::string photo = randomBytes(2 * MiB + 7, 70);
        writeTree(outside() / "album", album);
        writeBytes(outside() / "photo.jpg", photo);
        writeBytes(doc("photo.jpg"), "mine");
        writeBytes(doc("album/kept.txt"), "my album");

        const auto result = run(vx::browser::ImportJob({outside() / "photo.jpg", outside() / "album"}, docs(), cut));

        EXPECT_TRUE(result.failed.empty());
        EXPECT_EQ(result.added, (Names{doc("photo 2.jpg").string(), doc("album 2").string()}));
        EXPECT_TRUE(sameBytes(treeOf(doc("photo 2.jpg")), Tree{{"", photo}}));
        EXPECT_TRUE(sameBytes(treeOf(doc("album 2")), album));
        EXPECT_TRUE(sameBytes(treeOf(doc("photo.jpg")), Tree{{"", "mine"}}));
        EXPECT_TRUE(sameBytes(treeOf(doc("album")), (Tree{{"kept.txt", "my album"}})));
        EXPECT_EQ(fs::exists(outside() / "album"), !cut);
        EXPECT_EQ(listed(docs()), (Names{"album", "album 2", "photo 2.jpg", "photo.jpg"}));
        EXPECT_EQ(stagingEntries(docs()), 0u);
    }
}

TEST_F(FileJobsBytesTest, AZippedFolderUnzipsBackByteForByte) {
    const Tree album = sampleTree(80);
    writeTree(doc("album"), album);
    writeBytes(doc("notes.txt"), randomBytes(70000, 81));
    // The user's own archive of that name stays as it is.
    writeBytes(doc("album.zip"), "my archive");

    const auto zipped = run(ZipJob({doc("album").string(), doc("notes.txt").string()}, docs().string()));
    ASSERT_EQ(zipped.message, ZipJob::kSucceeded);
    EXPECT_EQ(zipped.archive, doc("album 2.zip").string());
    EXPECT_TRUE(sameBytes(treeOf(doc("album.zip")), Tree{{"", "my archive"}}));

    struct Case {
        bool intoNewFolder;
        std::string album; // where the album lands
        std::string notes;
    };
    for (const Case& c : {Case{true, "album 2/album", "album 2/notes.txt"}, Case{false, "album 3", "notes 2.txt"}}) {
        SCOPED_TRACE(c.intoNewFolder ? "into a new folder" : "into the shown folder");
        const auto unzipped = run(UnzipJob({zipped.archive}, {docs().string(), c.intoNewFolder, std::nullopt}));
        EXPECT_EQ(unzipped.message, UnzipJob::kSucceeded);
        EXPECT_TRUE(sameBytes(treeOf(doc(c.album)), album));
        EXPECT_TRUE(sameBytes(treeOf(doc(c.notes)), Tree{{"", readBytes(doc("notes.txt"))}}));
    }
    EXPECT_TRUE(sameBytes(treeOf(doc("album")), album));
    EXPECT_EQ(stagingEntries(docs()), 0u);
}

// A folder of a 255-byte name zips under its name cut to fit, numbered when that is taken, and
// unpacks back byte for byte; the user's archive of the fitted name stays as it is.
TEST_F(FileJobsBytesTest, AFolderWithALongNameZipsUnderAFittedNameAndUnzipsBack) {
    const std::string folder(255, 'f');
    const std::string fitted = std::string(251, 'f') + ".zip";
    const Tree album = sampleTree(140);
    writeTree(doc(folder), album);
    struct Case {
        bool fittedTaken;
        std::string archive;
    };
    for (const Case& c : {Case{false, fitted}, Case{true, std::string(249, 'f') + " 2.zip"}}) {
        SCOPED_TRACE(c.fittedTaken ? "the fitted name taken" : "the fitted name free");
        fs::remove(doc(fitted));
        if (c.fittedTaken)
            writeBytes(doc(fitted), "my archive");
        const auto zipped = run(ZipJob({doc(folder).string()}, docs().string()));
        ASSERT_EQ(zipped.message, ZipJob::kSucceeded);
        EXPECT_EQ(zipped.archive, doc(c.archive).string());
        if (c.fittedTaken) {
            EXPECT_TRUE(sameBytes(treeOf(doc(fitted)), Tree{{"", "my archive"}}));
        }

        const auto unzipped = run(UnzipJob({zipped.archive}, {docs().string(), true, std::nullopt}));
        EXPECT_EQ(unzipped.message, UnzipJob::kSucceeded);
        const fs::path unpacked = doc(c.archive.substr(0, c.archive.size() - 4));
        EXPECT_TRUE(sameBytes(treeOf(unpacked / folder), album));
        fs::remove_all(unpacked);
        fs::remove(zipped.archive);
    }
    EXPECT_TRUE(sameBytes(treeOf(doc(folder)), album));
    EXPECT_EQ(stagingEntries(docs()), 0u);
}

// Unpacking follows the bytes written however the entries were packed: stored, grown (bytes that
// do not compress) or packed, the figure shown rises through the job to about the whole.
TEST_F(FileJobsBytesTest, UnzipProgressRisesWithTheBytesWrittenHoweverEntriesArePacked) {
    struct Case {
        std::string what;
        std::int32_t level;
        std::string (*bytes)(std::size_t size, unsigned seed);
    };
    const std::vector<Case> cases = {
        {"stored", 0, words},
        {"grown", 9, randomBytes},
        {"packed", 9, words},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(docs());
        fs::create_directories(doc("dest"));
        Tree parts;
        {
            vx::ZipFile zip(doc("parts.zip").string(), vx::ZipFile::ZipFileModeCreate);
            for (unsigned i = 0; i < 4; ++i) {
                const std::string name = "part " + std::to_string(i) + ".bin";
                parts[name] = c.bytes(MiB + i, 150 + i);
                auto entry = zip.writeFileInZipWithName(name, c.level);
                entry->writeData(parts[name].data(), parts[name].size());
                entry->finishedWriting();
            }
            zip.close();
        }
        const std::uint64_t size = fs::file_size(doc("parts.zip"));
        std::vector<std::uint64_t> seen;
        const auto unzipped = run(UnzipJob({doc("parts.zip").string()}, {doc("dest").string(), false, std::nullopt}),
                                  [&seen](const JobProgress& progress) { seen.push_back(progress.done()); });
        EXPECT_EQ(unzipped.message, UnzipJob::kSucceeded);
        EXPECT_TRUE(sameBytes(treeOf(doc("dest")), parts));
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GE(std::set<std::uint64_t>(seen.begin(), seen.end()).size(), 50u) << "steps of the figure";
        EXPECT_GE(seen.back() * 100 / size, 95u) << seen.back() << " of " << size;
    }
}

// Going to the background (a minimised window) and starting or stopping the share empty the
// temporary folder; a zip or unzip running meanwhile still ends whole.
TEST_F(FileJobsBytesTest, ZipAndUnzipEndWholeWhenTheTemporaryFolderIsEmptiedUnderThem) {
    const Tree album = sampleTree(90);
    writeTree(doc("album"), album);
    const auto emptyTemporaryFolderOnce = [emptied = std::make_shared<bool>(false)](const JobProgress& progress) {
        if (progress.done() > 0 && !*emptied) {
            *emptied = true;
            vx::FileOpertion::removeTempDirectory();
        }
    };
    const auto zipped = run(ZipJob({doc("album").string()}, docs().string()), emptyTemporaryFolderOnce);
    ASSERT_EQ(zipped.message, ZipJob::kSucceeded);
    ASSERT_EQ(zipped.archive, doc("album.zip").string());

    const auto unzipped =
        run(UnzipJob({zipped.archive}, {docs().string(), false, std::nullopt}), emptyTemporaryFolderOnce);
    EXPECT_EQ(unzipped.message, UnzipJob::kSucceeded);
    EXPECT_TRUE(sameBytes(treeOf(doc("album 2")), album));
}

// Each job cancelled half way leaves the folder as it was (nothing listed, nothing hidden), the
// originals whole; run again, it delivers every byte.
TEST_F(FileJobsBytesTest, CancelledJobsLeaveNothingAndARunAgainArrivesWhole) {
    const Tree album = sampleTree(100);
    writeTree(doc("album"), album);
    const std::string big = randomBytes(6 * MiB, 101);
    writeBytes(doc("big.bin"), big);
    writeTree(outside() / "album", album);
    ASSERT_EQ(run(ZipJob({doc("album").string()}, docs().string())).archive, doc("album.zip").string());

    const auto cancelling = [](bool cancel, void (*when)(const JobProgress&) = cancelHalfWay) {
        return cancel ? std::function<void(const JobProgress&)>(when) : nullptr;
    };
    struct Case {
        std::string what;
        std::function<bool(bool cancel)> job; // whether it reported success
        Names made;                           // what it makes in dest
        bool zipsDest = false;                // it packs the album in dest (a zip packs the shown folder's items)
    };
    const std::vector<Case> cases = {
        {"copy of a file",
         [&](bool cancel) {
             const auto r = run(PasteJob({doc("big.bin").string()}, doc("dest").string(), true), cancelling(cancel));
             return !r.cancelled && r.failed.empty();
         },
         {"big.bin"}},
        {"copy of a folder",
         [&](bool cancel) {
             const auto r = run(PasteJob({doc("album").string()}, doc("dest").string(), true), cancelling(cancel));
             return !r.cancelled && r.failed.empty();
         },
         {"album"}},
        {"zip",
         [&](bool cancel) {
             const auto r = run(ZipJob({doc("dest/album").string()}, doc("dest").string()), cancelling(cancel));
             return !r.cancelled && r.message == ZipJob::kSucceeded;
         },
         {"album", "album.zip"}, true},
        {"unzip",
         [&](bool cancel) {
             const auto r = run(UnzipJob({doc("album.zip").string()}, {doc("dest").string(), false, std::nullopt}),
                                cancelling(cancel, cancelOnceUnderWay));
             return !r.cancelled && r.message == UnzipJob::kSucceeded;
         },
         {"album"}},
        {"import of a folder",
         [&](bool cancel) {
             int walked = 0;
             const auto r = OutsideImport::copyInto({outside() / "album"}, doc("dest"),
                                                    [&] { return cancel && ++walked >= 4; });
             return r.failed.empty();
         },
         {"album"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(doc("dest"));
        fs::create_directories(doc("dest"));
        if (c.zipsDest)
            writeTree(doc("dest/album"), album);
        const Names before = rawNames(doc("dest"));
        EXPECT_FALSE(c.job(true));
        EXPECT_EQ(rawNames(doc("dest")), before) << "nothing half done is left, listed or not";
        EXPECT_TRUE(c.job(false));
        EXPECT_EQ(rawNames(doc("dest")), c.made);
        if (c.zipsDest) {
            // A zip's bytes carry dates; what it holds is what counts.
            const auto r = run(UnzipJob({doc("dest/album.zip").string()}, {doc("dest").string(), false, std::nullopt}));
            EXPECT_EQ(r.message, UnzipJob::kSucceeded);
            EXPECT_TRUE(sameBytes(treeOf(doc("dest/album 2")), album));
        } else if (c.made.front() == "big.bin") {
            EXPECT_TRUE(sameBytes(treeOf(doc("dest/big.bin")), Tree{{"", big}}));
        } else {
            EXPECT_TRUE(sameBytes(treeOf(doc("dest/album")), album));
        }
    }
    EXPECT_TRUE(sameBytes(treeOf(doc("album")), album));
    EXPECT_TRUE(sameBytes(treeOf(doc("big.bin")), Tree{{"", big}}));
}

// ---- Killed half way --------------------------------------------------------------------------

// The helper program running one job in this test's home; it stops half way when asked, and is
// killed there.
class JobProcess {
public:
    JobProcess(const fs::path& home, std::uint64_t hold, const std::string& kind, const fs::path& destination,
               const std::vector<fs::path>& items) {
        std::vector<std::string> args{VX_FILE_JOB_HELPER, home.string(), std::to_string(hold), kind,
                                      destination.string()};
        for (const auto& item : items)
            args.push_back(item.string());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~JobProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {stdin_, stdout_})
            if (fd >= 0)
                ::close(fd);
    }
    JobProcess(const JobProcess&) = delete;
    JobProcess& operator=(const JobProcess&) = delete;

    // What the process said before it ended or the deadline passed.
    std::string said(const std::string& until) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (text_.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{stdout_, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text_.append(buffer, static_cast<std::size_t>(n));
        }
        return text_;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    bool started() const { return pid_ > 0; }
    bool killed() const { return killed_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string text_;
    bool ended_ = false;
    bool killed_ = false;
};

// Entries named like a copy's unfinished part that this program did not make (a peer's, an upload's,
// an archive's from before, another program's) are the user's: no paste, zip, unzip or import into
// their folder removes them, the browser lists them, and a zip packs them. What is this program's
// own (an unfinished copy in its folder) is neither listed nor packed, copied or unpacked as an item.
TEST_F(FileJobsBytesTest, ItemsNamedLikeUnfinishedCopiesStayTheUsersAndOwnOnesGoNowhere) {
    const std::string file = ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part";
    const std::string folder = ".0123ABCD-1B2C-4D3E-8F40-5A6B7C8D9E0F.part";
    const Tree theirs = {{file, randomBytes(MiB + 3, 120)}, {folder + "/inner.bin", randomBytes(5000, 121)}};
    const Tree album = {{"a.bin", randomBytes(70000, 122)}};
    writeTree(doc("src/album"), album);
    writeTree(doc("src/album"), theirs);
    writeBytes(doc("src/report.txt"), "report");
    writeBytes(outside() / "photo.jpg", "photo");
    // A copy under way in the album: the program's own.
    const vx::StagedEntry underWay(doc("src/album/a.bin").string(), vx::StagedEntry::Kind::File);
    ASSERT_TRUE(underWay.made());
    const std::string ownName = fs::path(underWay.path()).filename().string();
    EXPECT_EQ(listed(doc("src/album")), (Names{folder, file, "a.bin"}));

    const auto zipped = run(ZipJob({doc("src/album").string()}, doc("src").string()));
    ASSERT_EQ(zipped.message, ZipJob::kSucceeded);
    const auto kept = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_TRUE(fs::is_regular_file(doc("dest") / file));
        EXPECT_TRUE(sameBytes(treeOf(doc("dest") / file), Tree{{"", theirs.at(file)}}));
        EXPECT_TRUE(
            sameBytes(treeOf(doc("dest") / folder), Tree{{"inner.bin", theirs.at(folder + "/inner.bin")}}));
        const Names names = listed(doc("dest"));
        EXPECT_EQ(std::count(names.begin(), names.end(), file), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), folder), 1);
    };
    // Each job clears what killed ones left in its folder first.
    writeTree(doc("dest"), theirs);
    run(PasteJob({doc("src/report.txt").string()}, doc("dest").string(), true));
    kept("a paste");
    writeTree(doc("dest"), theirs);
    run(vx::browser::ImportJob({outside() / "photo.jpg"}, doc("dest"), false));
    kept("an import");
    writeTree(doc("dest"), theirs);
    run(UnzipJob({zipped.archive}, {doc("dest").string(), false, std::nullopt}));
    kept("an unzip");
    writeTree(doc("dest"), theirs);
    run(ZipJob({doc("dest/report.txt").string()}, doc("dest").string()));
    kept("a zip");

    // The unpacked album: the user's entries under their names without the leading dot, the
    // program's own part of a copy nowhere.
    Tree visible = album;
    visible[file.substr(1)] = theirs.at(file);
    visible[folder.substr(1) + "/inner.bin"] = theirs.at(folder + "/inner.bin");
    EXPECT_TRUE(sameBytes(treeOf(doc("dest/album")), visible));
    // A pasted copy of the album holds the user's entries as they are, and not the copy under way.
    const auto pasted = run(PasteJob({doc("src/album").string()}, doc("dest").string(), true));
    ASSERT_EQ(pasted.added, Names{doc("dest/album 2").string()});
    Tree copied = album;
    copied.insert(theirs.begin(), theirs.end());
    EXPECT_TRUE(sameBytes(treeOf(doc("dest/album 2")), copied));
    EXPECT_FALSE(fs::exists(doc("dest/album 2") / ownName));
}

// A process killed in the middle of a paste, an import, a zip or an unzip leaves the originals whole
// and nothing the browser lists: no half file or half folder under a name, no staging file. The next
// job into that folder removes what the killed one left, and delivers every byte.
TEST_F(FileJobsBytesTest, AJobKilledHalfWayLeavesNothingListedAndTheNextOneCleansUp) {
    const Tree album = sampleTree(110);
    writeTree(doc("album"), album);
    const std::string big = randomBytes(8 * MiB, 111);
    writeBytes(doc("big.bin"), big);
    writeTree(outside() / "album", album);
    ASSERT_EQ(run(ZipJob({doc("album").string()}, docs().string())).archive, doc("album.zip").string());
    std::uint64_t albumBytes = 0;
    for (const auto& [relative, bytes] : album)
        albumBytes += bytes.size();

    struct Case {
        std::string kind;
        fs::path item;
        std::uint64_t hold; // where the process stops to be killed
        Names made;         // what dest holds once the job ran whole
    };
    const std::vector<Case> cases = {
        {"copy", doc("big.bin"), 4 * MiB, {"big.bin"}},
        {"copy", doc("album"), albumBytes / 2, {"album"}},
        {"zip", doc("dest/album"), albumBytes / 2, {"album", "album.zip"}},
        {"unzip", doc("album.zip"), 1, {"album"}},
        {"import", outside() / "album", 5, {"album"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.item.string());
        fs::remove_all(doc("dest"));
        fs::create_directories(doc("dest"));
        // A zip packs items of the folder it is made in.
        if (c.kind == "zip")
            writeTree(doc("dest/album"), album);
        const Names before = listed(doc("dest"));
        {
            JobProcess process(home.root(), c.hold, c.kind, doc("dest"), {c.item});
            ASSERT_TRUE(process.started());
            ASSERT_EQ(process.said("held"), "held\n");
            process.kill();
            ASSERT_TRUE(process.killed());
        }
        EXPECT_EQ(listed(doc("dest")), before) << "nothing half done is listed";
        EXPECT_EQ(rawNames(doc("dest")).size(), before.size() + stagingEntries(doc("dest")))
            << "only staging entries are left, under no name of the user's";
        EXPECT_TRUE(sameBytes(treeOf(doc("album")), album));
        EXPECT_TRUE(sameBytes(treeOf(doc("big.bin")), Tree{{"", big}}));

        JobProcess again(home.root(), 0, c.kind, doc("dest"), {c.item});
        ASSERT_TRUE(again.started());
        EXPECT_EQ(again.said("done"), "done\n");
        EXPECT_EQ(rawNames(doc("dest")), c.made) << "the leftover went";
        if (c.kind == "zip") {
            const auto r = run(UnzipJob({doc("dest/album.zip").string()}, {doc("dest").string(), false, std::nullopt}));
            EXPECT_EQ(r.message, UnzipJob::kSucceeded);
            EXPECT_TRUE(sameBytes(treeOf(doc("dest/album 2")), album));
        } else if (c.made.front() == "big.bin") {
            EXPECT_TRUE(sameBytes(treeOf(doc("dest/big.bin")), Tree{{"", big}}));
        } else {
            EXPECT_TRUE(sameBytes(treeOf(doc("dest/album")), album));
        }
    }
}

} // namespace
