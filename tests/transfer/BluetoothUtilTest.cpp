/*
 * Checks the Bluetooth transfer history store inside a temporary home folder. saveHistory files
 * each record in a folder named for the peer, then in a date folder, as a plist named for the date
 * and time. The listing, reading and removal calls find records by walking those folders afresh
 * each time. The tests cover how records read back, how the overload that takes items as member
 * lists writes the same bytes as the dictionary form, how peer names that would climb out are kept
 * to one folder inside, and how reads, removals and item paths refuse anything outside their
 * folders.
 */
#include "transfer/session/BluetoothUtil.hpp"

#include "../support/TempHome.hpp"
#include "common/FileOpertion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>

namespace vx {
namespace {

namespace fs = std::filesystem;
using Value = BluetoothUtil::Value;
using namespace std::chrono_literals;

// 2026-12-08 05:42:02 UTC.
const BluetoothUtil::Date kWritten = BluetoothUtil::Date{} + 1'796'708'522s;

// Header fields that every record here starts from; the peer name becomes the folder name, after
// the store has reduced it to a single folder.
Value::Dictionary header(std::string_view peer) {
    return {{std::string(BluetoothUtil::kDisplayName), Value(peer)},
            {std::string(BluetoothUtil::kActionType), Value(1)},
            {std::string(BluetoothUtil::kServerPath), Value("")},
            {std::string(BluetoothUtil::kClientPath), Value("/Inbox")}};
}

// One transfer result. A failed item carries a non-empty error text and result 2; a successful one
// carries an empty text and result 3.
Value item(std::string_view name, bool success) {
    return Value(Value::Dictionary{{std::string(BluetoothUtil::kActionPath), Value("/Inbox")},
                                   {std::string(BluetoothUtil::kItemName), Value(name)},
                                   {std::string(BluetoothUtil::kIsSuccess), Value(success)},
                                   {std::string(BluetoothUtil::kErrorMSG), Value(success ? "" : "Failure")},
                                   {std::string(BluetoothUtil::kActionResult), Value(success ? 3 : 2)}});
}

// The tests do not rely on listing order, so results are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class BluetoothUtilTest : public ::testing::Test {
protected:
    // Set once for the suite before any record is written, so that the names the store derives
    // from a time match the names spelled out below on any machine.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    std::string history() const { return BluetoothUtil::ActionHistoryDirectory(); }
    // Writes a minimal property list holding an empty dictionary, creating the parent folders, for
    // listing tests that need files the store did not write.
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "<plist version=\"1.0\"><dict/></plist>";
    }
    tests::TempHome home;
};

TEST_F(BluetoothUtilTest, ARecordIsFiledByPeerAndDateAndReadsBack) {
    // The header already holds a history list; the saved record carries the items passed in
    // instead, and the stale entry is gone.
    auto withOldList = header("Office phone");
    withOldList[std::string(BluetoothUtil::kHistoryList)] = Value(Value::Array{item("/stale", true)});
    const Value::Array items{item("/a.txt", true), item("/Sub/b.txt", false)};
    EXPECT_TRUE(BluetoothUtil::saveHistory(withOldList, items, kWritten));

    // A record's path is the peer folder, then the date folder, then the date and time to the
    // second with a .plist suffix.
    const auto file = fs::path(history()) / "Office phone/2026-12-08/2026-12-08 05:42:02.plist";
    EXPECT_EQ(BluetoothUtil::getActionHistoryFiles(), std::vector<std::string>{file.string()});
    EXPECT_EQ(BluetoothUtil::getActionHistoryList(), std::vector<std::string>{"Office phone"});
    const auto read = BluetoothUtil::getActionHistoryByFullPath(file.string());
    ASSERT_TRUE(read);
    auto expected = header("Office phone");
    expected[std::string(BluetoothUtil::kHistoryList)] = Value(items);
    EXPECT_EQ(*read, expected);
    // getItemName returns the stored name as it is, leading slash and subfolder included.
    EXPECT_EQ(BluetoothUtil::getItemName(items[1].asDictionary()), "/Sub/b.txt");
}

// Records are written without the property-list library where they can be: whatever the values,
// a record reads back as the library's own writing of it reads back.
TEST_F(BluetoothUtilTest, ARecordReadsBackAsThePropertyListWriterWouldHaveIt) {
    struct Case {
        const char* what;
        Value value;
    };
    const Case cases[] = {
        {"markup", Value("a & b <c> \"d\" 'e' ]]>")},
        {"beyond ASCII", Value("caf\xC3\xA9 \xE2\x80\xAE \xF0\x9F\x93\x84 \xEF\xBF\xBD")},
        {"empty text", Value("")},
        {"line break and tab", Value("a\nb\tc\r")},
        {"control character", Value("bell\x07")},
        {"not a character", Value("x\xEF\xBF\xBEy")},
        {"broken UTF-8", Value("x\xC3(")},
        {"integers", Value(Value::Array{Value(-1), Value(std::int64_t{1} << 62), Value(0)})},
        {"booleans", Value(Value::Array{Value(true), Value(false)})},
        {"a real", Value(2.5)},
        {"a date", Value(kWritten)},
        {"data", Value(Value::Data{1, 2, 3})},
        {"empty containers", Value(Value::Array{Value(Value::Array{}), Value(Value::Dictionary{})})},
        {"a null member", Value(Value::Dictionary{{"gone", Value()}, {"kept", Value(1)}})},
        {"a key with markup", Value(Value::Dictionary{{"<&>", Value("v")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty store, so the single file found is the record for this
        // case.
        BluetoothUtil::removeActionHistoryAll();
        auto head = header("Peer");
        // Keys before and after the list's, so that the list lands between them.
        head["Aaa"] = c.value;
        head["Zzz"] = Value("last");
        // The value appears in three places: inside the header, as a bare list entry, and as an
        // item's name.
        const Value::Array items{item("/a.txt", true), c.value,
                                 Value(Value::Dictionary{{std::string(BluetoothUtil::kItemName), c.value}})};
        ASSERT_TRUE(BluetoothUtil::saveHistory(head, items, kWritten));
        const auto files = BluetoothUtil::getActionHistoryFiles();
        ASSERT_EQ(files.size(), 1u);
        const auto read = BluetoothUtil::getActionHistoryByFullPath(files[0]);
        ASSERT_TRUE(read);
        auto whole = head;
        whole[std::string(BluetoothUtil::kHistoryList)] = Value(items);
        // The expected record is the library's own write followed by its own read, so whatever
        // that pair does to odd text, null members or broken encodings is what the store's file
        // must read back as.
        const auto expected = Value::fromXmlPlist(Value(whole).toXmlPlist());
        ASSERT_TRUE(expected);
        EXPECT_EQ(Value(*read), *expected);
    }
}

// Items given as their members are filed as the same dictionaries would be, to the byte: text with
// markup, beyond ASCII, a control character (which the property-list library writes), none at all.
TEST_F(BluetoothUtilTest, ItemsGivenAsMembersAreFiledAsTheirDictionariesWouldBe) {
    using Member = PeerHistoryStore::Member;
    // The cases are markup that needs escaping, text beyond ASCII, a control character, and no
    // items at all.
    const std::vector<std::vector<std::string>> cases = {
        {"/a.txt", "/b & <c>.txt"}, {"caf\xC3\xA9 \xE2\x80\xAE"}, {"/ok", "bell\x07"}, {}};
    // Reads the raw bytes of the one record file. If the file count is wrong, the expectation
    // fails and the empty path yields an empty string.
    auto bytesOfTheOnlyFile = [] {
        const auto files = BluetoothUtil::getActionHistoryFiles();
        EXPECT_EQ(files.size(), 1u);
        std::ifstream in(files.empty() ? std::string() : files[0], std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& names : cases) {
        SCOPED_TRACE(names.empty() ? "no items" : names.back());
        Value::Array items;
        for (std::size_t i = 0; i < names.size(); ++i)
            // Built in place: GCC 12 takes the moved-from temporary's variant for uninitialised.
            items.emplace_back(Value::Dictionary{{std::string(BluetoothUtil::kActionPath), Value("/Inbox")},
                                                 {std::string(BluetoothUtil::kActionResult), Value(i)},
                                                 {std::string(BluetoothUtil::kErrorMSG), Value("")},
                                                 {std::string(BluetoothUtil::kIsSuccess), Value(i % 2 == 0)},
                                                 {std::string(BluetoothUtil::kItemName), Value(names[i])}});
        BluetoothUtil::removeActionHistoryAll();
        // The dictionary form is written first to get the reference bytes, then the store is
        // emptied so that the member form writes the only file.
        BluetoothUtil::saveHistory(header("Peer"), items, std::chrono::system_clock::now());
        const auto expected = bytesOfTheOnlyFile();
        BluetoothUtil::removeActionHistoryAll();
        std::array<Member, 5> members;
        // The callback rewrites one shared array on each call and returns a span over it, so each
        // span is good only until the next call. The members follow the same key order as the
        // dictionary form, with an empty view standing for the empty error text.
        BluetoothUtil::saveHistory(header("Peer"), names.size(), [&](std::size_t i) {
            members = {Member{BluetoothUtil::kActionPath, std::string_view("/Inbox")},
                       Member{BluetoothUtil::kActionResult, static_cast<std::int64_t>(i)},
                       Member{BluetoothUtil::kErrorMSG, std::string_view()},
                       Member{BluetoothUtil::kIsSuccess, i % 2 == 0},
                       Member{BluetoothUtil::kItemName, std::string_view(names[i])}};
            return std::span<const Member>(members);
        });
        EXPECT_EQ(bytesOfTheOnlyFile(), expected);
        // Even with no items the record holds the list key, so an empty list is still written.
        EXPECT_NE(expected.find("<key>History_List</key>"), std::string::npos);
    }
}

TEST_F(BluetoothUtilTest, HistoryOutlivesAReload) {
    BluetoothUtil::saveHistory(header("Tablet"), {item("/x.pdf", true)}, kWritten);
    // This record is a day later and for another peer, so the two records land in separate peer
    // and date folders.
    BluetoothUtil::saveHistory(header("Laptop"), {item("/y.pdf", true)}, kWritten + 86400s);
    // Nothing is kept in memory: a fresh look at the folders finds both, with their contents.
    const auto files = BluetoothUtil::getActionHistoryFiles();
    ASSERT_EQ(sorted(files).size(), 2u);
    EXPECT_EQ(sorted(BluetoothUtil::getActionHistoryList()), (std::vector<std::string>{"Laptop", "Tablet"}));
    for (const auto& file : files) {
        const auto read = BluetoothUtil::getActionHistoryByFullPath(file);
        ASSERT_TRUE(read) << file;
        EXPECT_EQ(read->at(std::string(BluetoothUtil::kHistoryList)).asArray().size(), 1u);
    }
}

TEST_F(BluetoothUtilTest, ASecondRecordOfTheSameSecondReplacesTheFirst) {
    BluetoothUtil::saveHistory(header("Peer"), {item("/first", true)}, kWritten);
    // File names go only to the second, so kWritten and kWritten plus 300 ms give the same name.
    // The later, empty record therefore overwrites the first instead of adding a file.
    BluetoothUtil::saveHistory(header("Peer"), {}, kWritten + 300ms);
    const auto files = BluetoothUtil::getActionHistoryFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto read = BluetoothUtil::getActionHistoryByFullPath(files[0]);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->at(std::string(BluetoothUtil::kHistoryList)).asArray().empty());
}

// Listing matches the .plist suffix in any letter case and at any depth under a peer folder. Other
// files, hidden files and a plist lying directly in the history folder are not records, and only
// folders count as peers.
TEST_F(BluetoothUtilTest, ListingTakesPlistFilesAtAnyDepthOfAPeerFolderOnly) {
    const fs::path root = history();
    touch(root / "Peer/2026-01-01/one.PLIST");
    touch(root / "Peer/deeper/still/two.plist");
    touch(root / "Peer/2026-01-01/notes.txt");
    touch(root / "Peer/.DS_Store");
    touch(root / "loose.plist");
    EXPECT_EQ(sorted(BluetoothUtil::getActionHistoryFiles()),
              sorted({(root / "Peer/2026-01-01/one.PLIST").string(),
                      (root / "Peer/deeper/still/two.plist").string()}));
    EXPECT_EQ(BluetoothUtil::getActionHistoryList(), std::vector<std::string>{"Peer"});
}

TEST_F(BluetoothUtilTest, DeletingOneOrAll) {
    BluetoothUtil::saveHistory(header("Peer"), {item("/a", true)}, kWritten);
    BluetoothUtil::saveHistory(header("Peer"), {item("/b", true)}, kWritten + 5s);
    const auto files = sorted(BluetoothUtil::getActionHistoryFiles());
    ASSERT_EQ(files.size(), 2u);

    EXPECT_TRUE(BluetoothUtil::removeActionHistoryByPlist(files[0]));
    // A second removal of the same file reports false because there is nothing left to remove.
    EXPECT_FALSE(BluetoothUtil::removeActionHistoryByPlist(files[0]));
    EXPECT_EQ(BluetoothUtil::getActionHistoryFiles(), std::vector<std::string>{files[1]});
    EXPECT_FALSE(BluetoothUtil::getActionHistoryByFullPath(files[0]));

    // Removing everything empties the history folder but keeps the folder itself.
    EXPECT_TRUE(BluetoothUtil::removeActionHistoryAll());
    EXPECT_TRUE(BluetoothUtil::getActionHistoryFiles().empty());
    EXPECT_TRUE(BluetoothUtil::getActionHistoryList().empty());
    EXPECT_TRUE(fs::is_directory(history()));
}

TEST_F(BluetoothUtilTest, WithNoHistoryFolderListingIsEmptyAndLeavesOne) {
    fs::remove_all(fs::path(BluetoothUtil::ActionSystemDirectory()) / "History");
    // Listing recreates a missing history folder instead of failing.
    EXPECT_TRUE(BluetoothUtil::getActionHistoryFiles().empty());
    EXPECT_TRUE(fs::is_directory(fs::path(BluetoothUtil::ActionSystemDirectory()) / "History"));
}

TEST_F(BluetoothUtilTest, AHostilePeerNameStaysOneFolderInsideHistory) {
    struct Case {
        const char* name;
        std::string displayName;
        std::string folder;
    };
    // A climbing name keeps only its last component. Names that leave nothing usable, including
    // one with a NUL, are filed under kUnnamedPeer.
    const Case cases[] = {
        {"climbs out", "../../../Escaped", "Escaped"},
        {"parent only", "..", std::string(BluetoothUtil::kUnnamedPeer)},
        {"empty", "", std::string(BluetoothUtil::kUnnamedPeer)},
        {"slash", "/", std::string(BluetoothUtil::kUnnamedPeer)},
        {"NUL", std::string("a\0b", 3), std::string(BluetoothUtil::kUnnamedPeer)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BluetoothUtil::removeActionHistoryAll();
        BluetoothUtil::saveHistory(header(c.displayName), {item("/a", true)}, kWritten);
        EXPECT_EQ(BluetoothUtil::getActionHistoryList(), std::vector<std::string>{c.folder});
        const auto files = BluetoothUtil::getActionHistoryFiles();
        ASSERT_EQ(files.size(), 1u);
        // The record keeps the name it was given (as far as a property-list string can: to a NUL).
        EXPECT_EQ(
            BluetoothUtil::getActionHistoryByFullPath(files[0])->at(std::string(BluetoothUtil::kDisplayName)),
            Value(c.displayName.c_str()));
    }
    // The climbing name created no folder in the system directory.
    EXPECT_FALSE(fs::exists(fs::path(FileOpertion::getSystemDirectory()) / "Escaped"));
    // A lookup by a host name that climbs out returns nothing.
    EXPECT_TRUE(BluetoothUtil::getActionHistoryListByHost("../Bluetooth").empty());
}

TEST_F(BluetoothUtilTest, PathsFromOutsideHistoryAreNeitherReadNorRemoved) {
    const auto documents = fs::path(FileOpertion::applicationDocumentsDirectory());
    const auto precious = documents / "precious.plist";
    touch(precious);
    // A real file outside, a path that climbs out from inside, the history folder itself, a
    // relative path and an empty one are each refused by both read and remove.
    const std::string outside[] = {
        precious.string(), history() + "/../../../precious.plist", history(), "relative/file.plist", "",
    };
    for (const auto& path : outside) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(BluetoothUtil::getActionHistoryByFullPath(path));
        EXPECT_FALSE(BluetoothUtil::removeActionHistoryByPlist(path));
    }
    // The refused calls removed neither the outside file nor the history folder.
    EXPECT_TRUE(fs::exists(precious));
    EXPECT_TRUE(fs::is_directory(history()));
}

TEST_F(BluetoothUtilTest, AnItemRecordResolvesInsideTheDocumentsFolderOnly) {
    const auto documents = fs::path(FileOpertion::applicationDocumentsDirectory());
    struct Case {
        const char* actionPath;
        const char* itemName;
        std::optional<fs::path> expected;
    };
    // The action path is joined under the documents folder and the item name under that, so /Inbox
    // with /Sub/a.txt gives Inbox/Sub/a.txt there. An empty action path puts the item straight
    // into documents, and a name that climbs out, or no name at all, gives no path.
    const Case cases[] = {
        {"/Inbox", "/Sub/a.txt", documents / "Inbox/Sub/a.txt"},
        {"", "IMG_0001.JPG", documents / "IMG_0001.JPG"},
        {"/Inbox", "/../../outside", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.actionPath) + c.itemName);
        const Value::Dictionary record{{std::string(BluetoothUtil::kActionPath), Value(c.actionPath)},
                                       {std::string(BluetoothUtil::kItemName), Value(c.itemName)}};
        EXPECT_EQ(BluetoothUtil::itemFullPath(record), c.expected);
    }
}

// Only a file whose root is a dictionary counts as a record; unparsable text and a file whose root
// is an array both read as nothing.
TEST_F(BluetoothUtilTest, AFileThatIsNoDictionaryReadsAsNothing) {
    const auto file = fs::path(history()) / "Peer/x/broken.plist";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "not a property list";
    EXPECT_FALSE(BluetoothUtil::getActionHistoryByFullPath(file.string()));
    const auto array = fs::path(history()) / "Peer/x/array.plist";
    Value(Value::Array{Value(1)}).writeToFile(array);
    EXPECT_FALSE(BluetoothUtil::getActionHistoryByFullPath(array.string()));
}

} // namespace
} // namespace vx
