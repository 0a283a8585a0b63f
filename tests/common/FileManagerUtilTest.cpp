/*
 * Checks FileManagerUtil's per-item locks, a dictionary in the user defaults under
 * SYSTEM_FILE_PASSWORD. Its keys are item paths below the documents folder with a leading slash,
 * and its values are salted PasswordHash records. The tests set locks through saveFilePassword,
 * then read the raw dictionary through store and keys to see what was really written, including
 * after copies, moves, pruning, removal and concurrent writers. Later tests cover removePath's
 * refusal to leave the documents folder, the name filter ignoreFile and the hashed thumbnail cache
 * paths. Each test runs in its own temporary home held by the fixture.
 */
#include "common/FileManagerUtil.hpp"
#include "common/CommonUtil.hpp"
#include "common/PasswordHash.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "support/TempHome.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using vx::FileManagerUtil;
using vx::PasswordHash;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;

namespace {

class FileManagerUtilTest : public ::testing::Test {
protected:
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }
    void touch(const std::string& relative) {
        fs::create_directories(fs::path(doc(relative)).parent_path());
        std::ofstream(doc(relative)) << "x";
    }
    void folder(const std::string& relative) { fs::create_directories(doc(relative)); }
    // Reads the stored dictionary directly, bypassing FileManagerUtil, so the tests see exactly
    // what was persisted; empty when the key is absent.
    std::optional<Value::Dictionary> store() {
        return UserDefaults::standardUserDefaults().dictionaryForKey("SYSTEM_FILE_PASSWORD");
    }
    // Key order is not relied on: tests with more than one key compare through sorted.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        if (auto all = store())
            for (const auto& [key, value] : *all)
                out.push_back(key);
        return out;
    }
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    vx::tests::TempHome home_;
};

TEST_F(FileManagerUtilTest, SaveCheckAndRemove) {
    folder("A");
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("A")));
    EXPECT_FALSE(FileManagerUtil::getFilePassword(doc("A")).has_value());

    // ASSERT stops the test here, since every later check needs this first lock.
    ASSERT_TRUE(FileManagerUtil::saveFilePassword(doc("A"), "pin 1234"));
    EXPECT_EQ(keys(), std::vector<std::string>{"/A"});
    EXPECT_TRUE(FileManagerUtil::isPasswordFile(doc("A")));
    // What is stored is a salted record, never the password.
    std::string record = *FileManagerUtil::getFilePassword(doc("A"));
    EXPECT_TRUE(PasswordHash::isRecord(record));
    EXPECT_EQ(record.find("pin 1234"), std::string::npos);
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("A"), "pin 1234"));
    EXPECT_FALSE(FileManagerUtil::checkFilePassword(doc("A"), "pin 123"));
    // B was never locked, so not even an empty password passes for it.
    EXPECT_FALSE(FileManagerUtil::checkFilePassword(doc("B"), ""));

    // Saving again overwrites; "" or none removes.
    FileManagerUtil::saveFilePassword(doc("A"), "abcd");
    EXPECT_FALSE(FileManagerUtil::checkFilePassword(doc("A"), "pin 1234"));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("A"), "abcd"));
    FileManagerUtil::saveFilePassword(doc("A"), "");
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("A")));
    FileManagerUtil::saveFilePassword(doc("A"), "x");
    FileManagerUtil::saveFilePassword(doc("A"), std::nullopt);
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("A")));

    // Removing the last entry leaves an empty dictionary; removing again reports false.
    ASSERT_TRUE(store().has_value());
    EXPECT_TRUE(store()->empty());
    EXPECT_FALSE(FileManagerUtil::removeFilePassword(doc("A")));
}

TEST_F(FileManagerUtilTest, OutsidePathsAndTheDocumentsFolderCannotBeLocked) {
    // The documents folder itself, /etc and a folder beside the documents are each refused, and
    // nothing is stored.
    EXPECT_FALSE(FileManagerUtil::saveFilePassword(home_.documents().string(), "pw"));
    EXPECT_FALSE(FileManagerUtil::saveFilePassword("/etc", "pw"));
    EXPECT_FALSE(FileManagerUtil::saveFilePassword((home_.root() / "tmp/x").string(), "pw"));
    EXPECT_TRUE(keys().empty());
    // Nor does a stray empty key lock every outside path.
    UserDefaults::standardUserDefaults().setObject(Value(Value::Dictionary{{"", Value("pw")}}),
                                                   "SYSTEM_FILE_PASSWORD");
    EXPECT_FALSE(FileManagerUtil::saveFilePassword("/etc", "pw"));
}

TEST_F(FileManagerUtilTest, LegacyPlainValueVerifiesAndIsRehashed) {
    folder("Old");
    UserDefaults::standardUserDefaults().setObject(Value(Value::Dictionary{{"/Old", Value("legacy")}}),
                                                   "SYSTEM_FILE_PASSWORD");
    // A stored value that is not a PasswordHash record is taken as a legacy plain password: a
    // correct check replaces it with a record, a wrong one leaves it as it was.
    EXPECT_TRUE(FileManagerUtil::isPasswordFile(doc("Old")));
    EXPECT_FALSE(FileManagerUtil::checkFilePassword(doc("Old"), "wrong"));
    EXPECT_EQ(*FileManagerUtil::getFilePassword(doc("Old")), "legacy"); // a wrong answer changes nothing
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("Old"), "legacy"));
    std::string record = *FileManagerUtil::getFilePassword(doc("Old"));
    EXPECT_TRUE(PasswordHash::isRecord(record));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("Old"), "legacy"));
    EXPECT_EQ(*FileManagerUtil::getFilePassword(doc("Old")), record); // records are not re-made
}

TEST_F(FileManagerUtilTest, LocksAreNotInheritedButListedUnderAFolder) {
    FileManagerUtil::saveFilePassword(doc("A"), "a");
    FileManagerUtil::saveFilePassword(doc("A/B"), "b");
    FileManagerUtil::saveFilePassword(doc("A/C/D.txt"), "d");
    // AB shares the prefix A but is a sibling, so listing and removing under A must match whole
    // path steps, not characters.
    FileManagerUtil::saveFilePassword(doc("AB"), "sibling");
    FileManagerUtil::saveFilePassword(doc("file.txt"), "f");

    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("A/C")));
    EXPECT_FALSE(FileManagerUtil::getFilePassword(doc("A/other")).has_value());
    EXPECT_EQ(sorted(FileManagerUtil::getAllPasswordFileList(doc("A"))),
              sorted({doc("A"), doc("A/B"), doc("A/C/D.txt")}));
    // A trailing slash on the folder gives the same list.
    EXPECT_EQ(sorted(FileManagerUtil::getAllPasswordFileList(doc("A") + "/")),
              sorted({doc("A"), doc("A/B"), doc("A/C/D.txt")}));
    EXPECT_EQ(FileManagerUtil::getAllPasswordFileList(doc("file.txt")),
              std::vector<std::string>{doc("file.txt")});
    EXPECT_TRUE(FileManagerUtil::getAllPasswordFileList(doc("Z")).empty());

    // True here, and false on the repeat once nothing at or under A is left.
    EXPECT_TRUE(FileManagerUtil::removeFileAndChildrenPassword(doc("A")));
    EXPECT_EQ(sorted(keys()), sorted({"/AB", "/file.txt"}));
    EXPECT_FALSE(FileManagerUtil::removeFileAndChildrenPassword(doc("A")));
}

TEST_F(FileManagerUtilTest, MoveAndCopyCarryRecordsUnchanged) {
    FileManagerUtil::saveFilePassword(doc("A"), "a");
    FileManagerUtil::saveFilePassword(doc("A/B"), "b");
    FileManagerUtil::saveFilePassword(doc("Other"), "o");
    auto all = *store();

    // Copying duplicates each record under the new path without rehashing, so E/B still opens with
    // b.
    FileManagerUtil::copyFileAndPassword(doc("A"), doc("E"));
    auto copied = *store();
    EXPECT_EQ(sorted(keys()), sorted({"/A", "/A/B", "/E", "/E/B", "/Other"}));
    EXPECT_EQ(copied.at("/E"), all.at("/A"));
    EXPECT_EQ(copied.at("/E/B"), all.at("/A/B"));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("E/B"), "b"));

    FileManagerUtil::cutFileAndPassword(doc("E"), doc("F/G"));
    EXPECT_EQ(sorted(keys()), sorted({"/A", "/A/B", "/F/G", "/F/G/B", "/Other"}));
    EXPECT_EQ(store()->at("/F/G/B"), all.at("/A/B"));

    // A move onto itself keeps every lock.
    FileManagerUtil::cutFileAndPassword(doc("A"), doc("A"));
    EXPECT_EQ(store()->at("/A"), all.at("/A"));
    EXPECT_EQ(store()->at("/A/B"), all.at("/A/B"));

    // Moving out of the documents folder drops the locks rather than storing an empty key.
    FileManagerUtil::cutFileAndPassword(doc("Other"), "/elsewhere/Other");
    EXPECT_EQ(store()->count("/Other"), 0u);
    EXPECT_EQ(store()->count(""), 0u);

    // getRelativeTo gives the part of the second path below the first: /d/A and /d/A/B/c give
    // /B/c; equal paths, unrelated ones and a case difference all give an empty string.
    EXPECT_EQ(FileManagerUtil::getRelativeTo("/d/A", "/d/A/B/c"), "/B/c");
    EXPECT_EQ(FileManagerUtil::getRelativeTo("/d/A", "/d/A"), "");
    EXPECT_EQ(FileManagerUtil::getRelativeTo("/d/X", "/d/A/B"), "");
    EXPECT_EQ(FileManagerUtil::getRelativeTo("/d/a", "/d/A/B"), "");
}

TEST_F(FileManagerUtilTest, PruningDropsGoneItemsAndTheKeyWhenEmpty) {
    folder("Keep");
    touch("Gone/x.txt");
    FileManagerUtil::saveFilePassword(doc("Keep"), "k");
    FileManagerUtil::saveFilePassword(doc("Gone"), "g");
    FileManagerUtil::saveFilePassword(doc("Gone/x.txt"), "x");
    fs::remove_all(doc("Gone"));
    // Gone and the file in it no longer exist, so both locks go and only Keep stays.
    FileManagerUtil::checkPasswordFileIsExists();
    EXPECT_EQ(keys(), std::vector<std::string>{"/Keep"});

    fs::remove_all(doc("Keep"));
    FileManagerUtil::checkPasswordFileIsExists();
    // With the last lock pruned, the key itself is removed from the user defaults.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey("SYSTEM_FILE_PASSWORD").has_value());
}

TEST_F(FileManagerUtilTest, PruningIsSkippedWhenTheDocumentsFolderCannotBeRead) {
    FileManagerUtil::saveFilePassword(doc("A"), "a");
    // Either way the documents folder cannot be listed during the check, and the lock of A must
    // survive because an unreadable folder does not show that the item is gone.
    if (::geteuid() == 0) {
        // root reads any folder; take the folder away instead.
        fs::rename(home_.documents(), home_.root() / "Documents.away");
        FileManagerUtil::checkPasswordFileIsExists();
        fs::rename(home_.root() / "Documents.away", home_.documents());
    } else {
        ::chmod(home_.documents().c_str(), 0);
        // Runs with the documents folder unreadable; its permissions are restored on the next
        // line.
        FileManagerUtil::checkPasswordFileIsExists();
        ::chmod(home_.documents().c_str(), 0700);
    }
    EXPECT_EQ(keys(), std::vector<std::string>{"/A"});
}

TEST_F(FileManagerUtilTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kEach = 6;
    std::vector<std::thread> writers;
    // Eight threads each lock six distinct paths, 48 in total; the count only matches if
    // concurrent read-modify-write updates of the shared dictionary lose none.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                FileManagerUtil::saveFilePassword(doc("T" + std::to_string(t) + "_" + std::to_string(i)),
                                                  "pw");
        });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(keys().size(), static_cast<std::size_t>(kThreads * kEach));
    // Concurrent moves of disjoint items as well.
    writers.clear();
    // The items are never created on disk; only the moved records are checked, each expected under
    // /moved/ with none left at its old key.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
                FileManagerUtil::cutFileAndPassword(doc(name), doc("moved/" + name));
            }
        });
    for (auto& w : writers)
        w.join();
    auto all = keys();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    for (const std::string& key : all)
        EXPECT_TRUE(key.starts_with("/moved/")) << key;
}

TEST_F(FileManagerUtilTest, RemovePathTakesCacheAndLocksOnlyInsideDocuments) {
    touch("A/B/c.jpg");
    FileManagerUtil::saveFilePassword(doc("A"), "a");
    FileManagerUtil::saveFilePassword(doc("A/B"), "b");
    FileManagerUtil::saveFilePassword(doc("Z"), "z");
    std::string thumbs = (home_.documents() / "System/LocalThumbnail").string();
    // Cache and mirror folders of A come from its relative path, as does Z's cache, which must
    // survive the removal of A.
    const std::string cacheA = FileManagerUtil::thumbnailCacheFolder(thumbs, "/A");
    const std::string mirrorA = FileManagerUtil::thumbnailMirrorFolder(thumbs, "/A");
    const std::string cacheZ = FileManagerUtil::thumbnailCacheFolder(thumbs, "/Z");
    fs::create_directories(cacheA);
    fs::create_directories(FileManagerUtil::thumbnailCacheFolder(thumbs, "/A/B"));
    fs::create_directories(cacheZ);

    // Removes the item, its cache and mirror, and every lock at or below it, while Z's lock and
    // cache stay.
    FileManagerUtil::removePath(doc("A"));
    EXPECT_FALSE(fs::exists(doc("A")));
    EXPECT_FALSE(fs::exists(cacheA));
    EXPECT_FALSE(fs::exists(mirrorA));
    EXPECT_TRUE(fs::exists(cacheZ));
    EXPECT_EQ(keys(), std::vector<std::string>{"/Z"});

    // Nothing there: nothing happens, the lock of a missing item stays until pruning.
    FileManagerUtil::removePath(doc("Z"));
    EXPECT_EQ(keys(), std::vector<std::string>{"/Z"});

    // Paths outside the documents folder, the folder itself and escapes through links are refused.
    fs::path outside = home_.root() / "outside";
    fs::create_directories(outside / "keep");
    // The link inside documents points at the outside folder, so removing link/keep would escape
    // through it.
    fs::create_directory_symlink(outside, home_.documents() / "link");
    FileManagerUtil::removePath(outside.string());
    FileManagerUtil::removePath((home_.documents() / "link/keep").string());
    FileManagerUtil::removePath((home_.documents() / "../outside").string());
    FileManagerUtil::removePath(home_.documents().string());
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(home_.documents()));
    // The link itself is an item of the documents folder and goes, its target stays.
    FileManagerUtil::removePath((home_.documents() / "link").string());
    // symlink_status looks at the link itself; exists on the plain path would follow it to its
    // still-present target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_.documents() / "link")));
    EXPECT_TRUE(fs::exists(outside / "keep"));
}

TEST_F(FileManagerUtilTest, IgnoreFileAndLocalCache) {
    // The exact names .DS_Store and __MACOSX are dropped at each occurrence, while the lowercase
    // .ds_store is kept and the order of the rest is unchanged.
    std::vector<std::string> names{".DS_Store", "a", "__MACOSX", ".DS_Store", "b", ".ds_store"};
    FileManagerUtil::ignoreFile(home_.documents().string(), names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", ".ds_store"}));

    fs::create_directories(home_.documents() / "System/LocalThumbnail/x_thumb");
    FileManagerUtil::removeFileImageLocalCache();
    EXPECT_FALSE(fs::exists(home_.documents() / "System/LocalThumbnail/x_thumb"));
}

TEST_F(FileManagerUtilTest, CachePathsFollowTheItemsRelativePathWithoutItsNames) {
    std::string thumbs = (home_.documents() / "System/LocalThumbnail").string();
    const std::string folder = FileManagerUtil::thumbnailCacheFolder(thumbs, "/Photos/beach.jpg");
    ASSERT_FALSE(folder.empty());
    // With false the path is only computed: the folder is still absent, and the call with true
    // below creates it.
    EXPECT_EQ(FileManagerUtil::localThumbnailPath(doc("Photos/beach.jpg"), false),
              folder + "/item_75_75.jpg");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(FileManagerUtil::localScreenImagePath(doc("Photos/beach.jpg"), true),
              folder + "/item_screen.jpg");
    EXPECT_TRUE(fs::is_directory(folder));
    // The item's cache lies in its folder's mirror, and no name of the path shows in the cache.
    const std::string mirror = FileManagerUtil::thumbnailMirrorFolder(thumbs, "/Photos");
    EXPECT_TRUE(folder.starts_with(mirror + "/"));
    const std::string inside = folder.substr(thumbs.size());
    EXPECT_EQ(inside.find("Photos"), std::string::npos) << inside;
    EXPECT_EQ(inside.find("beach"), std::string::npos) << inside;
    EXPECT_NE(FileManagerUtil::thumbnailCacheFolder(thumbs, "/Photos/other.jpg"), folder);
    // A name too long for one file-name component still has a cache.
    const std::string longName = std::string(300, 'n') + ".jpg";
    EXPECT_TRUE(vx::CommonUtil::getFileName(FileManagerUtil::localThumbnailPath(doc(longName), true)).size() <
                64);
    EXPECT_TRUE(fs::is_directory(FileManagerUtil::thumbnailCacheFolder(thumbs, "/" + longName)));

    // Paths outside documents or climbing out with .. get no cache path, and keys that are empty,
    // the root, not normalised or not starting with a slash get no cache folder.
    EXPECT_EQ(FileManagerUtil::localThumbnailPath("/etc/passwd", true), "");
    EXPECT_EQ(FileManagerUtil::localThumbnailPath(doc("../x.jpg"), true), "");
    for (const char* key : {"", "/", "/a/../b", "/./a", "relative"})
        EXPECT_EQ(FileManagerUtil::thumbnailCacheFolder(thumbs, key), "") << key;
}

} // namespace
