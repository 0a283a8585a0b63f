/*
 * Tests for FTPUtil and HistoryUtil storage: server records and transfer settings in the user
 * defaults store, history files in per-server and cloud-drive folders, and the sweep that prunes
 * expired history. Each test runs in a fresh TempHome. Reads made through stored() reload the
 * defaults, so a check sees what was written to the settings file rather than an in-memory copy.
 * The suite pins the time zone to UTC so that folder and file names built from kServerWritten
 * match the literal paths in the tests.
 */
#include "transfer/FTPUtil.hpp"
#include "transfer/HistoryUtil.hpp"

#include "../support/TempHome.hpp"
#include "common/FileOpertion.hpp"
#include "platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace vx {
namespace {

namespace fs = std::filesystem;
using Value = FTPUtil::Value;
using platform::foundation::UserDefaults;
using namespace std::chrono_literals;

// 2026-12-08 05:42:02 UTC.
const FTPUtil::Date kServerWritten = FTPUtil::Date{} + 1'796'708'522s;

// Takes the vector by value and returns it sorted, so listings whose order the filesystem does not
// fix can be compared with a literal list.
std::vector<std::string> sortedEntries(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class ServerHistoryTest : public ::testing::Test {
protected:
    // Runs once before any test. setenv followed by tzset makes local-time formatting in the code
    // under test use UTC, so the history names it builds match the expected paths.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // What another reader of the settings file would see.
    static std::optional<Value> stored(std::string_view key) {
        // Dropping the shared instance before reading forces a fresh load, so a value held only in
        // memory by the code under test cannot satisfy the check.
        UserDefaults::resetStandardUserDefaults();
        return UserDefaults::standardUserDefaults().objectForKey(std::string(key));
    }
    // A temporary home per test, so no settings or history are left over from another test.
    tests::TempHome home;
};

// Saving under a name that is already present is refused and keeps the first record. Removing the
// last record deletes the servers key itself rather than leaving an empty dictionary.
TEST_F(ServerHistoryTest, ServerRecordsAreAddedOnceAndTheLastRemovalDropsTheKey) {
    const Value office(Value::Dictionary{{"host", Value("ftp.example.test")}});
    EXPECT_FALSE(FTPUtil::getFTPServersHash());
    EXPECT_FALSE(FTPUtil::removeFTPServerInfo("office"));

    EXPECT_TRUE(FTPUtil::saveFTPServerInfo(office, "office"));
    EXPECT_FALSE(FTPUtil::saveFTPServerInfo(Value("other"), "office"));
    EXPECT_TRUE(FTPUtil::saveFTPServerInfo(Value("home record"), "home"));
    EXPECT_EQ(FTPUtil::getFTPServerInfo("office"), office);
    EXPECT_FALSE(FTPUtil::getFTPServerInfo("nowhere"));
    ASSERT_TRUE(stored(FTPUtil::kServersKey));
    EXPECT_EQ(stored(FTPUtil::kServersKey)->asDictionary().size(), 2u);

    EXPECT_TRUE(FTPUtil::removeFTPServerInfo("office"));
    EXPECT_FALSE(FTPUtil::removeFTPServerInfo("office"));
    EXPECT_TRUE(FTPUtil::removeFTPServerInfo("home"));
    EXPECT_FALSE(stored(FTPUtil::kServersKey));
}

// With nothing stored, both types read as 0, both prompts as true and the proxy as absent. Each
// save is then read back through its getter, and for the upload type also straight from the store.
TEST_F(ServerHistoryTest, TransferSettingsHaveTheirDefaultsAndPersist) {
    EXPECT_EQ(FTPUtil::getFTPTransferUploadType(), 0);
    EXPECT_EQ(FTPUtil::getFTPTransferDownloadType(), 0);
    EXPECT_TRUE(FTPUtil::getFtpUploadPrompt());
    EXPECT_TRUE(FTPUtil::getFtpDownloadPrompt());
    EXPECT_FALSE(FTPUtil::getFtpProxy());

    FTPUtil::saveFTPTransferUpload(3);
    FTPUtil::saveFTPTransferDownload(5);
    FTPUtil::saveFtpUploadPrompt(false);
    FTPUtil::saveFtpDownloadloadPrompt(false);
    FTPUtil::saveFtpProxy(Value(Value::Array{Value("proxy"), Value(8080)}));
    EXPECT_EQ(stored(FTPUtil::kUploadTypeKey), Value(3));
    EXPECT_EQ(FTPUtil::getFTPTransferUploadType(), 3);
    EXPECT_EQ(FTPUtil::getFTPTransferDownloadType(), 5);
    EXPECT_FALSE(FTPUtil::getFtpUploadPrompt());
    EXPECT_FALSE(FTPUtil::getFtpDownloadPrompt());
    EXPECT_EQ(FTPUtil::getFtpProxy(), Value(Value::Array{Value("proxy"), Value(8080)}));
}

// The first call to getRemoveDate finds no stored date, writes one no later than now, and later
// calls return that stored value.
TEST_F(ServerHistoryTest, TheRemoveDateIsStoredOnFirstRead) {
    EXPECT_FALSE(stored(FTPUtil::kRemoveDateKey));
    const auto first = FTPUtil::getRemoveDate();
    ASSERT_TRUE(stored(FTPUtil::kRemoveDateKey));
    EXPECT_EQ(FTPUtil::getRemoveDate(), stored(FTPUtil::kRemoveDateKey)->asDate());
    EXPECT_LE(first, std::chrono::system_clock::now());
}

TEST_F(ServerHistoryTest, ListingEntriesGiveNameTypeAndA64BitTotal) {
    // 5 << 30 does not fit in 32 bits, so two such entries summing to 10 << 30 show that the total
    // is kept in 64 bits. The bare entry adds nothing to the total, and its missing type reads as
    // 0.
    const Value::Dictionary big{{std::string(FTPUtil::kResourceName), Value("disk.img")},
                                {std::string(FTPUtil::kResourceType), Value(8)},
                                {std::string(FTPUtil::kResourceSize), Value(std::int64_t{5} << 30)}};
    const Value::Dictionary bare{{std::string(FTPUtil::kResourceName), Value("notes")}};
    EXPECT_EQ(FTPUtil::getItemName(big), "disk.img");
    EXPECT_EQ(FTPUtil::getItemType(big), 8);
    EXPECT_EQ(FTPUtil::getItemType(bare), 0);
    EXPECT_EQ(FTPUtil::totalFileSize({Value(big), Value(bare), Value(big)}), std::uint64_t{10} << 30);
}

TEST_F(ServerHistoryTest, ServerHistoryIsFiledByServerNameAndRemovedByServer) {
    const Value::Dictionary header{{std::string(FTPUtil::kDisplayName), Value("Office")}};
    const Value::Array items{Value("first"), Value("second")};
    FTPUtil::saveFTPHistory(header, items, kServerWritten);
    // A display name that starts with a parent-directory step must not escape the history root;
    // the listing below shows it filed as a plain Escape folder.
    FTPUtil::saveFTPHistory({{std::string(FTPUtil::kDisplayName), Value("../Escape")}}, {}, kServerWritten);

    // Expected layout: the server's name, then a day folder, then a file named with the day and
    // time of kServerWritten, all in UTC.
    const auto file =
        fs::path(FTPUtil::FTPHistoryDirectory()) / "Office/2026-12-08/2026-12-08 05:42:02.plist";
    EXPECT_EQ(fs::path(FTPUtil::FTPHistoryDirectory()),
              fs::path(FileOpertion::getSystemDirectory()) / "FTP" / "History");
    EXPECT_EQ(sortedEntries(FTPUtil::getFTPHistoryList()), (std::vector<std::string>{"Escape", "Office"}));
    EXPECT_EQ(FTPUtil::getFTPHistoryListByHost("Office"), std::vector<std::string>{file.string()});
    const auto read = FTPUtil::getFTPHistoryByFullPath(file.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at(std::string(FTPUtil::kHistoryList)), Value(items));

    // Removal by an unknown name or by .. returns false. Removing Office deletes only that
    // server's folder, leaving Escape and the history root in place.
    EXPECT_FALSE(FTPUtil::removeFTPHistoryByHost("Nobody"));
    EXPECT_FALSE(FTPUtil::removeFTPHistoryByHost(".."));
    EXPECT_TRUE(FTPUtil::removeFTPHistoryByHost("Office"));
    EXPECT_EQ(FTPUtil::getFTPHistoryList(), std::vector<std::string>{"Escape"});
    EXPECT_TRUE(fs::is_directory(FTPUtil::FTPHistoryDirectory()));
}

TEST_F(ServerHistoryTest, TheSweepDropsUnknownServersAndOldOrUndatedEntries) {
    const fs::path root = FTPUtil::FTPHistoryDirectory();
    FTPUtil::saveFTPServerInfo(Value("record"), "Known");
    struct Case {
        const char* entry;
        bool kept;
    };
    // Measured from kServerWritten: a known server's day folders from today and seven days back
    // stay, while the one eighteen days back goes. Names that are not a bare day, and every folder
    // of a server without a saved record, are removed as well.
    const Case cases[] = {
        {"Known/2026-12-08", true},    // today
        {"Known/2026-12-01", true},    // seven days back
        {"Known/2026-11-20", false},   // eighteen days back
        {"Known/notes", false},        // no date
        {"Known/2026-12-08x", false},  // no day folder
        {"Unknown/2026-12-08", false}, // no server record
    };
    for (const auto& c : cases)
        fs::create_directories(root / c.entry);
    FTPUtil::removeExpiresHistory(kServerWritten);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(root / c.entry), c.kept) << c.entry;
    // The unknown server loses its whole folder, not just its day entry.
    EXPECT_FALSE(fs::exists(root / "Unknown"));
}

TEST_F(ServerHistoryTest, CloudDriveHistoryLiesInTheSupportFolderAndStaysThere) {
    const Value::Dictionary header{{std::string(HistoryUtil::kServerPath), Value("/remote")},
                                   {std::string(HistoryUtil::kActionType), Value(3)}};
    const Value::Array items{Value(Value::Dictionary{{std::string(HistoryUtil::kIsSuccess), Value(true)}})};
    EXPECT_TRUE(HistoryUtil::saveHistory(header, items, HistoryUtil::kCloudDrive, kServerWritten));
    // A folder argument that climbs out with .. is refused.
    EXPECT_FALSE(HistoryUtil::saveHistory(header, items, "../Documents", kServerWritten));

    const fs::path folder = fs::path(FileOpertion::getSupportSystemDirectory()) / "CloudDrive" / "History";
    const auto file = folder / "2026-12-08 05:42:02.plist";
    // The two stray files show the listing rule: .DS_Store is skipped, but notes.txt is returned
    // even though it is not a history plist.
    std::ofstream(folder / ".DS_Store") << "x";
    std::ofstream(folder / "notes.txt") << "x";
    EXPECT_EQ(sortedEntries(HistoryUtil::getCloudDriveHistoryFiles()),
              sortedEntries({file.string(), (folder / "notes.txt").string()}));
    const auto read = HistoryUtil::getHistoryContentsByFullPath(file.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at(std::string(HistoryUtil::kHistoryListInfo)), Value(items));
    EXPECT_EQ(read->at(std::string(HistoryUtil::kServerPath)), Value("/remote"));

    const auto outside = home.documents() / "keep.plist";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << "<plist version=\"1.0\"><dict/></plist>";
    // A file outside the history folder, a path that climbs out of it with .., and an empty path
    // are each refused by both read and remove. The outside file survives all of these attempts.
    for (const auto& path : {outside.string(), (folder / "../../keep.plist").string(), std::string()}) {
        EXPECT_FALSE(HistoryUtil::getHistoryContentsByFullPath(path)) << path;
        EXPECT_FALSE(HistoryUtil::removeCloudDriveHistoryByPlist(path)) << path;
    }
    EXPECT_TRUE(fs::exists(outside));

    // Removing one file succeeds once and then returns false for the same path.
    // removeCloudDriveHistoryAll then leaves the list empty.
    EXPECT_TRUE(HistoryUtil::removeCloudDriveHistoryByPlist(file.string()));
    EXPECT_FALSE(HistoryUtil::removeCloudDriveHistoryByPlist(file.string()));
    EXPECT_TRUE(HistoryUtil::removeCloudDriveHistoryAll());
    EXPECT_TRUE(HistoryUtil::getCloudDriveHistoryList().empty());
}

} // namespace
} // namespace vx
