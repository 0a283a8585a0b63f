/*
 * Checks how EpubUtil records which folder a book was unpacked into. The record is a dictionary
 * kept in the user defaults under SYSTEM_EPUB_DIRECTORY, keyed by the book's path below the
 * documents folder with a leading slash. Each test gets a fresh temporary home from the fixture
 * and fills it through unpack. It uses setRecordMember to edit a stored record directly when it
 * needs a stale, tampered or old one. Look-ups, removals and the timed purge are then checked
 * against both the stored dictionary and the files left on disk.
 */
#include "common/EpubUtil.hpp"
#include "common/CommonUtil.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "support/TempHome.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::CommonUtil;
using vx::EpubUtil;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;
using namespace std::chrono_literals;

namespace {

class EpubUtilTest : public ::testing::Test {
protected:
    // Maps a path relative to the temporary documents folder to its absolute form.
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }
    void write(const std::string& relative, const std::string& content) {
        fs::create_directories(fs::path(doc(relative)).parent_path());
        std::ofstream(doc(relative)) << content;
    }
    // A book with its unpacked folder, recorded.
    void unpack(const std::string& book, const std::string& folder) {
        // The ten bytes written here are why the recorded NSFileSize is expected to be 10.
        write(book, "book bytes");
        write(folder + "/content.opf", "<package/>");
        ASSERT_TRUE(EpubUtil::saveEpubDirectory(doc(book), doc(folder)));
    }
    void setRecordMember(const std::string& bookKey, const std::string& name, const Value& value) {
        // Dereferences the stored dictionary unchecked, so call this only after unpack has created
        // at least one record.
        auto all = *EpubUtil::getAllEpubDictionary();
        all[bookKey].mutableDictionary()[name] = value;
        UserDefaults::standardUserDefaults().setObject(Value(all), "SYSTEM_EPUB_DIRECTORY");
    }
    vx::tests::TempHome home_;
};

TEST_F(EpubUtilTest, RecordAndLookUp) {
    EXPECT_FALSE(EpubUtil::getEpubDirectory(doc("Books/a.epub")).has_value()); // nothing stored
    unpack("Books/a.epub", "System/Epub/a");
    auto record = EpubUtil::getAllEpubDictionary()->at("/Books/a.epub").asDictionary();
    EXPECT_EQ(record.at("NSFileSize"), Value(10));
    EXPECT_EQ(record.at("EPUB_RELATIVEPATH"), Value("/System/Epub/a"));
    EXPECT_TRUE(record.at("NSFileModificationDate").isDate());
    EXPECT_TRUE(record.at("EPUB_SAVE_DATE").isDate());
    EXPECT_EQ(EpubUtil::getEpubDirectory(doc("Books/a.epub")), "/System/Epub/a");

    // Unreadable book: not recorded; a missing book leaves its record in place on look-up.
    EXPECT_FALSE(EpubUtil::saveEpubDirectory(doc("Books/missing.epub"), doc("System/Epub/m")));
    fs::rename(doc("Books/a.epub"), doc("Books/a.moved"));
    EXPECT_FALSE(EpubUtil::getEpubDirectory(doc("Books/a.epub")).has_value());
    EXPECT_EQ(EpubUtil::getAllEpubDictionary()->count("/Books/a.epub"), 1u);
    // Outside paths are never recorded.
    write("Books/b.epub", "x");
    EXPECT_FALSE(EpubUtil::saveEpubDirectory(doc("Books/b.epub"), (home_.root() / "tmp/b").string()));
}

TEST_F(EpubUtilTest, ChangedSizeOrMissingFolderDropsTheRecord) {
    unpack("a.epub", "System/Epub/a");
    unpack("b.epub", "System/Epub/b");
    // Rewriting with 25 bytes makes the size differ from the recorded 10, which the look-up treats
    // as a changed book: it deletes the unpacked folder and the record.
    write("a.epub", "a longer book than before");
    EXPECT_FALSE(EpubUtil::getEpubDirectory(doc("a.epub")).has_value());
    EXPECT_FALSE(fs::exists(doc("System/Epub/a")));
    EXPECT_EQ(EpubUtil::getAllEpubDictionary()->count("/a.epub"), 0u);

    fs::remove_all(doc("System/Epub/b"));
    EXPECT_FALSE(EpubUtil::getEpubDirectory(doc("b.epub")).has_value());
    EXPECT_EQ(EpubUtil::getAllEpubDictionary()->count("/b.epub"), 0u);
}

TEST_F(EpubUtilTest, RemovingBooksAndAll) {
    unpack("a.epub", "System/Epub/a");
    unpack("b.epub", "System/Epub/b");
    CommonUtil::saveBookMarkPath(doc("a.epub"), 1, 2, Value());
    fs::remove(doc("a.epub"));
    EpubUtil::removeCacheEpubFolders();
    EXPECT_FALSE(fs::exists(doc("System/Epub/a")));
    EXPECT_TRUE(fs::exists(doc("System/Epub/b")));
    EXPECT_EQ(EpubUtil::getAllEpubDictionary()->size(), 1u);
    EXPECT_FALSE(CommonUtil::getBookMarkByPath(doc("a.epub")).has_value()); // bookmarks pruned too

    EpubUtil::removeAllEpub();
    EXPECT_FALSE(EpubUtil::getAllEpubDictionary().has_value());
    EXPECT_TRUE(fs::exists(doc("System/Epub/b")));
}

TEST_F(EpubUtilTest, TamperedRecordsDeleteNothingOutsideTheEpubFolder) {
    write("Important/keep.txt", "x");
    fs::create_directories(home_.root() / "outside");
    // Each target is a relative path a corrupted record might hold: another folder of the
    // documents, empty, the root, and two that climb out with .. steps; none may lead to a
    // deletion.
    for (const char* target : {"/Important", "", "/", "/../outside", "/System/Epub/../../Important"}) {
        unpack("a.epub", "System/Epub/a");
        setRecordMember("/a.epub", "EPUB_RELATIVEPATH", Value(target));
        setRecordMember("/a.epub", "NSFileSize", Value(1)); // forces the drop on look-up
        EXPECT_FALSE(EpubUtil::getEpubDirectory(doc("a.epub")).has_value()) << target;
        EXPECT_TRUE(fs::exists(doc("Important/keep.txt"))) << target;
        EXPECT_TRUE(fs::exists(home_.root() / "outside")) << target;
        EXPECT_TRUE(fs::exists(home_.documents())) << target;
    }
}

TEST_F(EpubUtilTest, TimedPurgeEveryFifteenDays) {
    unpack("old.epub", "System/Epub/old");
    unpack("new.epub", "System/Epub/new");
    // Twenty days back is older than the fifteen-day limit in the test's name, so this record is
    // due for purging while new.epub is not.
    auto longAgo = std::chrono::system_clock::now() - 20 * 24h;
    setRecordMember("/old.epub", "EPUB_SAVE_DATE", Value(longAgo));

    EpubUtil::removeMoreTimeCache(); // first run stores the date only
    EXPECT_EQ(EpubUtil::getAllEpubDictionary()->size(), 2u);
    // Backdating the last purge makes the next call due to run.
    EpubUtil::saveRemoveEpubDate(longAgo);
    EpubUtil::removeMoreTimeCache();
    auto all = *EpubUtil::getAllEpubDictionary();
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all.count("/new.epub"), 1u);
    EXPECT_FALSE(fs::exists(doc("System/Epub/old")));
    // After a purge the stored purge date is expected to be recent again.
    EXPECT_FALSE(CommonUtil::isMoreTime(EpubUtil::getRemoveEpubDate(), 60));
}

} // namespace
