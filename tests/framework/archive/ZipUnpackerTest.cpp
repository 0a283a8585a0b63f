/*
 * Tests ZipUnpacker::unzipFileAtPath, which unpacks an archive into a folder, taking an overwrite
 * flag, an optional password, an optional Error out-parameter and an optional progress. The
 * archives come from UZipFileArchive, Info-ZIP and Python. The checks cover error reporting, names
 * in a legacy Chinese encoding, CRC damage, backslash separators, kept files, progress sums and
 * modification times. Cancellation comes through ArchiveCancellation::setCheck, which the unpacker
 * consults both between entries and while an entry is being read.
 */
#include "ArchiveTestSupport.hpp"

#include "framework/archive/UZipFileArchive.hpp"
#include "framework/archive/ZipFile.hpp"
#include "framework/archive/ZipUnpacker.hpp"

#include <gmock/gmock.h>

#include <ctime>

namespace vx::test {
namespace {

// Counts progress calls and sums their byte counts, for checking both how often and how much was
// reported.
class CountingProgress : public IActionProgress {
public:
    void progressFinished(std::uint32_t bytes) override {
        ++calls;
        total += bytes;
    }
    unsigned answeredOperations() const override { return ProgressFinished; }
    int calls = 0;
    std::uint64_t total = 0;
};

class ZipUnpackerTest : public ArchiveTest {};

TEST_F(ZipUnpackerTest, MissingArchiveGivesErrorMinusOne) {
    platform::foundation::Error error;
    // A missing archive answers false and fills the Error with domain ZipUnpackerErrorDomain, code
    // -1 and a fixed description.
    EXPECT_FALSE(ZipUnpacker::unzipFileAtPath((root / "none.zip").string(), (root / "out").string(), true,
                                              std::nullopt, &error, nullptr));
    EXPECT_EQ(error.domain, "ZipUnpackerErrorDomain");
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.localizedDescription(), "failed to open zip file");
}

TEST_F(ZipUnpackerTest, OurArchivesRoundTrip) {
    writeFile(root / "docs/A/text.txt", std::string(100000, 'q'));
    writeFile(root / "docs/A/deep/rand.bin", randomBytes(70000));
    fs::create_directories(root / "docs/A/empty");
    const auto zip = (root / "a.zip").string();
    ASSERT_TRUE(
        UZipFileArchive::zipFiles({(root / "docs/A").string()}, nullptr, zip, (root / "docs").string()));
    // With only the two paths given, the remaining arguments take their defaults.
    ASSERT_TRUE(ZipUnpacker::unzipFileAtPath(zip, (root / "out").string()));
    EXPECT_TRUE(readFile(root / "out/A/text.txt") == readFile(root / "docs/A/text.txt"));
    EXPECT_TRUE(readFile(root / "out/A/deep/rand.bin") == readFile(root / "docs/A/deep/rand.bin"));
    // The empty folder, stored as its own entry, is recreated as a folder.
    EXPECT_TRUE(fs::is_directory(root / "out/A/empty"));
}

TEST_F(ZipUnpackerTest, InfoZipArchivesWithPasswordAndChineseNames) {
    // A name stored as GB 18030 bytes ("中文.txt"), as Chinese systems write them.
    const std::string gbName = "\xD6\xD0\xCE\xC4.txt";
    writeFile(root / "src" / gbName, "chinese");
    writeFile(root / "src/plain.txt", std::string(20000, 'p'));
    // The same two files are zipped twice, once locked with a password, and both times their names
    // are kept as raw bytes.
    ASSERT_EQ(run("cd '" + root.string() +
                  "/src' && LANG=C LC_ALL=C zip -q -P secret ../p.zip * && "
                  "LANG=C LC_ALL=C zip -q ../n.zip *"),
              0);

    ASSERT_TRUE(ZipUnpacker::unzipFileAtPath((root / "n.zip").string(), (root / "n").string()));
    // The unpacker turns the legacy name into UTF-8 on disk, so the file is found under its UTF-8
    // name.
    EXPECT_EQ(readFile(root / "n/中文.txt"), "chinese");

    EXPECT_TRUE(ZipUnpacker::unzipFileAtPath((root / "p.zip").string(), (root / "p").string(), true,
                                             std::string("secret"), nullptr, nullptr));
    EXPECT_TRUE(readFile(root / "p/plain.txt") == std::string(20000, 'p'));
    EXPECT_EQ(readFile(root / "p/中文.txt"), "chinese");
}

TEST_F(ZipUnpackerTest, WrongPasswordOrDamageAnswersNoAndLeavesNoFile) {
    writeFile(root / "src/plain.txt", std::string(20000, 'p'));
    ASSERT_EQ(run("cd '" + root.string() + "/src' && zip -q -P secret ../p.zip plain.txt"), 0);
    // A wrong password answers false, and no partly written plain.txt is left.
    EXPECT_FALSE(ZipUnpacker::unzipFileAtPath((root / "p.zip").string(), (root / "wrong").string(), true,
                                              std::string("guess"), nullptr, nullptr));
    EXPECT_FALSE(fs::exists(root / "wrong/plain.txt"));

    // A stored entry with one byte changed: the data read fine, only the CRC tells.
    ASSERT_EQ(python("import zipfile\n"
                     "with zipfile.ZipFile('s.zip','w',zipfile.ZIP_STORED) as z:\n"
                     "    z.writestr('good.txt','fine')\n"
                     "    z.writestr('bad.txt','A'*1000)\n"
                     "d=bytearray(open('s.zip','rb').read())\n"
                     "i=d.find(b'A'*1000)\n"
                     "d[i+500]=ord('B')\n"
                     "open('s.zip','wb').write(d)\n"),
              0);
    // The damaged entry makes the whole call answer false, and bad.txt is removed.
    EXPECT_FALSE(ZipUnpacker::unzipFileAtPath((root / "s.zip").string(), (root / "s").string()));
    EXPECT_FALSE(fs::exists(root / "s/bad.txt"));
    // good.txt comes before the damage in the archive, so it is unpacked and kept.
    EXPECT_EQ(readFile(root / "s/good.txt"), "fine");
}

TEST_F(ZipUnpackerTest, BackslashNamesOverwriteFlagAndProgress) {
    ASSERT_EQ(python("import zipfile\n"
                     "with zipfile.ZipFile('m.zip','w') as z:\n"
                     "    z.writestr(zipfile.ZipInfo('win\\\\dir\\\\a.txt'),'A'*9000,zipfile.ZIP_DEFLATED)\n"
                     "    z.writestr(zipfile.ZipInfo('keep.txt'),'new',zipfile.ZIP_STORED)\n"
                     "    z.writestr(zipfile.ZipInfo('stored.bin'),'S'*9000,zipfile.ZIP_STORED)\n"),
              0);
    writeFile(root / "out/keep.txt", "old");
    CountingProgress progress;
    // Overwrite is false, so the existing keep.txt is left as it is and reports no progress.
    ASSERT_TRUE(ZipUnpacker::unzipFileAtPath((root / "m.zip").string(), (root / "out").string(), false,
                                             std::nullopt, nullptr, &progress));
    EXPECT_TRUE(readFile(root / "out/win/dir/a.txt") == std::string(9000, 'A'));
    EXPECT_EQ(readFile(root / "out/keep.txt"), "old");
    EXPECT_TRUE(readFile(root / "out/stored.bin") == std::string(9000, 'S'));
    // Each entry written reports per 4096-byte read, packed or stored, adding up to its packed size;
    // the entry kept reports nothing.
    std::uint64_t packed = 0;
    ZipFile archive((root / "m.zip").string(), ZipFile::ZipFileModeUnzip);
    for (const auto& info : archive.listFileInZipInfos())
        packed += info.name == "keep.txt" ? 0 : info.size;
    archive.close();
    EXPECT_EQ(progress.calls, 6);
    // Progress adds up to packed bytes, not unpacked ones.
    EXPECT_EQ(progress.total, packed);
}

TEST_F(ZipUnpackerTest, EntryDateBecomesLocalModificationTime) {
    ASSERT_EQ(python("import zipfile\n"
                     "with zipfile.ZipFile('d.zip','w') as z:\n"
                     "    z.writestr(zipfile.ZipInfo('d.txt',(2012,1,1,10,30,0)),'x')\n"),
              0);
    ASSERT_TRUE(ZipUnpacker::unzipFileAtPath((root / "d.zip").string(), (root / "out").string()));
    struct stat st {};
    ASSERT_EQ(::stat((root / "out/d.txt").c_str(), &st), 0);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so these values match the entry's date fields
    // read in local time.
    EXPECT_EQ(tm.tm_year, 112);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 10);
    EXPECT_EQ(tm.tm_min, 30);
}

TEST_F(ZipUnpackerTest, CancellingBetweenEntriesKeepsTheFirstOnes) {
    ASSERT_EQ(python("import zipfile\n"
                     "with zipfile.ZipFile('c.zip','w') as z:\n"
                     "    for n in 'abc': z.writestr(n+'.txt',n*10)\n"),
              0);
    const auto out = root / "out";
    // The check turns true once a.txt exists, so the unpacker stops before the second entry.
    ArchiveCancellation::setCheck([&] { return fs::exists(out / "a.txt"); });
    // A cancelled unpack still answers true.
    EXPECT_TRUE(ZipUnpacker::unzipFileAtPath((root / "c.zip").string(), out.string()));
    EXPECT_EQ(readFile(out / "a.txt"), std::string(10, 'a'));
    EXPECT_FALSE(fs::exists(out / "b.txt"));
    EXPECT_FALSE(fs::exists(out / "c.txt"));
}

TEST_F(ZipUnpackerTest, CancellingInsideAnEntryRemovesItsPartialFile) {
    std::string text;
    // Numbers separated by spaces compress, but not so far that the entry fits in one read, so
    // progress fires while data remains.
    for (int i = 0; text.size() < 300000; ++i)
        text += std::to_string(i * 7919) + " ";
    writeFile(root / "src/big.bin", text);
    ASSERT_EQ(run("cd '" + root.string() + "/src' && zip -q ../b.zip big.bin"), 0);
    struct CancelOnProgress : IActionProgress {
        // The first progress report flips the flag, and the check registered below sees it in the
        // middle of the entry.
        void progressFinished(std::uint32_t) override { cancelled = true; }
        bool cancelled = false;
    } progress;
    ArchiveCancellation::setCheck([&] { return progress.cancelled; });
    ASSERT_TRUE(ZipUnpacker::unzipFileAtPath((root / "b.zip").string(), (root / "out").string(), true,
                                             std::nullopt, nullptr, &progress));
    // The entry cut off by the cancel is removed rather than left partly written.
    EXPECT_FALSE(fs::exists(root / "out/big.bin"));
}

} // namespace
} // namespace vx::test
