/*
 * Tests ZipHelper and UZipUtil: archives made with and without a password, unpacking with a
 * delegate that decides overwrites and receives error messages, and refusals for empty, missing,
 * wrongly locked and non-UTF-8 named archives. A helper is used open, act, close: CreateZipFile2,
 * addFileToZip and CloseZipFile2 to write; UnzipOpenFile, UnzipFileTo and UnzipCloseFile to read.
 * localTime builds a local time_t, so file times can be compared with what the zip's local date
 * fields hold.
 */
#include "ArchiveTestSupport.hpp"

#include "framework/archive/ZipHelper.hpp"

#include <gmock/gmock.h>

#include <ctime>
#include <utime.h>

namespace vx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::AnyOf;

class ZipHelperTest : public ArchiveTest {
protected:
    // tm_isdst of -1 lets mktime decide whether daylight saving applies to that date, so the
    // result matches the local time the zip records.
    std::time_t localTime(int year, int month, int day, int hour, int minute) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }
};

TEST_F(ZipHelperTest, ArchivesAreStandardWithAndWithoutPasswordAndKeepTheMonth) {
    writeFile(root / "src/a.txt", std::string(30000, 'a') + "end");
    const auto when = localTime(2021, 7, 15, 9, 45);
    utimbuf times{when, when};
    ASSERT_EQ(utime((root / "src/a.txt").c_str(), &times), 0);

    // The same steps run without and with a password, each writing its own archive named after the
    // password.
    for (const std::string password : {"", "s3cret"}) {
        ZipHelper helper;
        const auto zip = (root / ("h" + password + ".zip")).string();
        ASSERT_TRUE(password.empty() ? helper.CreateZipFile2(zip) : helper.CreateZipFile2(zip, password));
        ASSERT_TRUE(helper.addFileToZip((root / "src/a.txt").string(), "dir/a.txt"));
        ASSERT_TRUE(helper.CloseZipFile2());
        // With an empty password, -P '' is passed and the archive must test clean all the same.
        EXPECT_EQ(run("unzip -tq -P '" + password + "' '" + zip + "' >/dev/null"), 0) << password;
        EXPECT_TRUE(capture("unzip -p -P '" + password + "' '" + zip + "' dir/a.txt") ==
                    readFile(root / "src/a.txt"));
        // Zip months count from 1 while tm_mon counts from 0, so an off-by-one month shows up in
        // this tuple.
        EXPECT_EQ(capture("python3 -c \"import zipfile; print(zipfile.ZipFile('" + zip +
                          "').getinfo('dir/a.txt').date_time)\""),
                  "(2021, 7, 15, 9, 45, 0)\n");
    }
    // Unpacking restores the same date.
    ASSERT_TRUE(UZipUtil::UnZipFile((root / "hs3cret.zip").string(), (root / "out").string(), "s3cret"));
    struct stat st {};
    ASSERT_EQ(::stat((root / "out/dir/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, when);
}

TEST_F(ZipHelperTest, DelegateDecidesOverwritesAndHearsErrors) {
    ASSERT_EQ(python("import zipfile\n"
                     "with zipfile.ZipFile('o.zip','w') as z:\n"
                     "    z.writestr('keep.txt','new'); z.writestr('replace.txt','new')\n"),
              0);
    writeFile(root / "out/keep.txt", "old");
    writeFile(root / "out/replace.txt", "old");
    auto delegate = std::make_shared<ZipHelperDelegate>();
    std::vector<std::string> asked;
    // The delegate is asked only about files that already exist, and it allows overwriting only
    // replace.txt.
    delegate->OverWriteOperation = [&](const std::string& path) {
        asked.push_back(fs::path(path).filename().string());
        return path.ends_with("replace.txt");
    };
    ZipHelper helper;
    helper.setDelegate(delegate);
    ASSERT_TRUE(helper.UnzipOpenFile((root / "o.zip").string()));
    EXPECT_TRUE(helper.UnzipFileTo((root / "out").string(), false));
    helper.UnzipCloseFile();
    // The delegate is asked once per existing file, in the archive's entry order.
    EXPECT_THAT(asked, ElementsAre("keep.txt", "replace.txt"));
    EXPECT_EQ(readFile(root / "out/keep.txt"), "old");
    EXPECT_EQ(readFile(root / "out/replace.txt"), "new");

    // Without a delegate every existing file is replaced.
    ZipHelper plain;
    ASSERT_TRUE(plain.UnzipOpenFile((root / "o.zip").string()));
    EXPECT_TRUE(plain.UnzipFileTo((root / "out").string(), false));
    EXPECT_EQ(readFile(root / "out/keep.txt"), "new");
}

TEST_F(ZipHelperTest, EmptyMissingOrWronglyLockedArchiveAnswersNo) {
    ASSERT_EQ(python("import zipfile\nzipfile.ZipFile('e.zip','w').close()\n"), 0);
    // An archive with no entries answers false, the same as a missing one.
    EXPECT_FALSE(UZipUtil::UnZipFile((root / "e.zip").string(), (root / "out").string()));
    EXPECT_FALSE(UZipUtil::UnZipFile((root / "missing.zip").string(), (root / "out").string()));

    writeFile(root / "src/a.txt", "locked");
    ASSERT_EQ(run("cd '" + root.string() + "/src' && zip -q -P right ../p.zip a.txt"), 0);
    auto delegate = std::make_shared<ZipHelperDelegate>();
    std::vector<std::string> messages;
    delegate->ErrorMessage = [&](const std::string& m) { messages.push_back(m); };
    ZipHelper helper;
    helper.setDelegate(delegate);
    // Opening succeeds with the wrong password; the failure comes when entries are unpacked.
    ASSERT_TRUE(helper.UnzipOpenFile((root / "p.zip").string(), "wrong"));
    EXPECT_FALSE(helper.UnzipFileTo((root / "out").string(), true));
    // The old zip encryption checks a password against one byte: one wrong password in 256 passes
    // that check, and the entry then fails as it is read instead.
    EXPECT_THAT(messages, ElementsAre(AnyOf("Error occurs", "Failed to reading zip file")));
    // A failed entry leaves no file behind in the output folder.
    EXPECT_FALSE(fs::exists(root / "out/a.txt"));
}

TEST_F(ZipHelperTest, NamesThatAreNotUtf8AreNotUnpacked) {
    writeFile(root / "src/\xD6\xD0.txt", "gb");
    writeFile(root / "src/ascii.txt", "ok");
    // Under the C locale, zip stores the name's raw bytes without marking them as UTF-8.
    ASSERT_EQ(run("cd '" + root.string() + "/src' && LANG=C LC_ALL=C zip -q ../g.zip *"), 0);
    // The whole unpack still succeeds; only the entry whose name is not valid UTF-8 is skipped.
    EXPECT_TRUE(UZipUtil::UnZipFile((root / "g.zip").string(), (root / "out").string()));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "out"))
        names.push_back(e.path().filename().string());
    EXPECT_THAT(names, ElementsAre("ascii.txt"));
}

} // namespace
} // namespace vx::test
