/*
 * Checks FileOpertion, a download record. The constructor derives a file name, extension, folder
 * and a partial file path ending in .Download from the address or from FileName and Path details.
 * FileCreate reserves a free numbered partial file, and rename gives the finished file its name
 * from the response headers kept in mp3Dict. Records are archived as XML plist data into lists in
 * the user defaults, keyed by address, and moved between the download, finished and online lists.
 * Several tests feed crafted addresses, headers or stored records and check that no path leaves
 * the documents folder.
 */
#include "common/FileOpertion.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/UserDefaults.hpp"

#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using vx::FileOpertion;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;

namespace {

class DownloadRecord : public ::testing::Test {
protected:
    vx::tests::TempHome home;
    // Initialised after home because it is declared after it; swapping the two members would read
    // an unbuilt TempHome.
    std::string docs = home.documents().string();

    static void write(const fs::path& path, std::string_view bytes = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Stores a record archive as the list keeps it, for records a test shapes by hand.
    static void storeRaw(std::string_view list, const std::string& url, const Value::Dictionary& archive) {
        // Encodes the archive the way the lists hold it, as XML plist bytes in a Data value under
        // the address, so a test can store records the public save functions would not produce.
        const std::string xml = Value(archive).toXmlPlist();
        Value::Dictionary all = UserDefaults::standardUserDefaults()
                                    .dictionaryForKey(std::string(list))
                                    .value_or(Value::Dictionary{});
        all[url] = Value::Data(xml.begin(), xml.end());
        UserDefaults::standardUserDefaults().setObject(Value(all), std::string(list));
    }
};

TEST_F(DownloadRecord, ANewRecordTakesItsNameAndFolderFromTheAddressOrTheDetails) {
    const struct {
        std::string url;
        Value::Dictionary details;
        std::int32_t type;
        std::string fileName, extension, path, filePath;
        bool userName;
    } cases[] = {
        {"http://host/dir/song.mp3", {}, 0, "song", "mp3", "", "song.mp3.Download", false},
        {"http://host/dir/song.mp3?x=1", {}, 1, "song", "mp3", "online", "online/song.mp3.Download", false},
        {"http://host/get", {}, 0, "get", "", "", "get.Download", false},
        {"http://host/", {}, 0, "Untitle", "", "", "Untitle.Download", false},
        {"http://host/a.ogg",
         {{"FileName", "My Song"}, {"Path", "Music/Pop"}},
         0,
         "My Song",
         "ogg",
         "Music/Pop",
         "Music/Pop/My Song.ogg.Download",
         true},
        // An encoded slash in the address never becomes a path step.
        {"http://host/..%2F..%2Fevil.mp3", {}, 0, "evil", "mp3", "", "evil.mp3.Download", false},
    };
    // Per case: a query is dropped from the name, an address without a file name gives Untitle,
    // type 1 puts the file in the online folder, and FileName and Path details override the
    // address and mark the name as the user's.
    for (const auto& c : cases) {
        FileOpertion item(c.url, c.details, c.type);
        EXPECT_EQ(item.fileName, c.fileName) << c.url;
        EXPECT_EQ(item.extension, c.extension) << c.url;
        EXPECT_EQ(item.path, c.path) << c.url;
        EXPECT_EQ(item.filePath, c.filePath) << c.url;
        EXPECT_EQ(item.isUserFileName, c.userName) << c.url;
        EXPECT_EQ(item.fullpath(), docs + "/" + c.filePath) << c.url;
        EXPECT_EQ(item.state, 0);
        EXPECT_TRUE(item.isSupportBrokenDownload);
        EXPECT_EQ(item.mp3Url, c.url);
        // Constructing a record already creates the folder the partial file will go into.
        EXPECT_TRUE(fs::is_directory(fs::path(item.fullpath()).parent_path())) << c.url;
    }
    EXPECT_EQ(FileOpertion("http://h/x.mp3", {}).fullname(), "x.mp3");
    // The number goes between the name and the extension, before the .Download suffix.
    EXPECT_EQ(FileOpertion("http://h/x.mp3", {}).getNewFilefullname(3), "x 3.mp3.Download");
    EXPECT_EQ(FileOpertion("http://h/x.mp3", {}).fullfolderpath(), docs);
}

TEST_F(DownloadRecord, PartialFilesTakeTheNextFreeNumber) {
    for (const char* expected : {"song.mp3.Download", "song 2.mp3.Download", "song 3.mp3.Download"}) {
        FileOpertion item("http://host/song.mp3", {{"Path", "Music"}});
        // Each FileCreate takes the next free number because the partial files of earlier rounds
        // still exist, and each starts empty.
        ASSERT_TRUE(item.FileCreate());
        EXPECT_EQ(item.filePath, std::string("Music/") + expected);
        EXPECT_TRUE(fs::is_regular_file(item.fullpath()));
        EXPECT_EQ(fs::file_size(item.fullpath()), 0u);
    }
    // A fresh record computes the first name again before any FileCreate, so cancelling it deletes
    // the song.mp3.Download made in the first round.
    FileOpertion first("http://host/song.mp3", {{"Path", "Music"}});
    first.cancelDownloadItem();
    EXPECT_FALSE(fs::exists(docs + "/Music/song.mp3.Download"));
}

TEST_F(DownloadRecord, TheFinishedFileGetsItsNameFromTheAnswer) {
    const struct {
        std::string url;
        Value::Dictionary details;
        Value::Dictionary headers;
        std::string finalName;
    } cases[] = {
        {"http://h/song.mp3",
         {},
         {{"Content-Disposition", "attachment; filename=\"Real Name.m4a\""}},
         "Real Name.m4a"},
        {"http://h/song.mp3", {}, {{"content-disposition", "attachment; FILENAME=plain.ogg"}}, "plain.ogg"},
        {"http://h/song.mp3",
         {},
         {{"Content-Disposition", "attachment; filename=\"../../../escape.mp3\""}},
         "escape.mp3"},
        {"http://h/song.mp3", {}, {{"Content-Type", "audio/x-wav"}}, "song.mp3"},
        {"http://h/get", {}, {{"Content-Type", "audio/mpeg; charset=x"}}, "Untitle.mp3"},
        {"http://h/get", {}, {}, "get"},
        {"http://h/song.mp3",
         {{"FileName", "Mine"}},
         {{"Content-Disposition", "filename=\"theirs.ogg\""}},
         "Mine.ogg"},
        {"http://h/song.mp3", {}, {{"Content-Disposition", "attachment; filename=\"\""}}, "song.mp3"},
    };
    // Header names match in any case, and quoted and bare filenames both work, with path steps
    // dropped. A Content-Type is ignored when the address has an extension; when it has none, it
    // supplies .mp3 and the name becomes Untitle. A user's FileName keeps its name but takes the
    // header's extension, and an empty filename falls back to the address.
    for (const auto& c : cases) {
        FileOpertion item(c.url, c.details);
        ASSERT_TRUE(item.FileCreate());
        write(item.fullpath(), "bytes");
        for (const auto& [k, v] : c.headers)
            item.mp3Dict[k] = v;
        ASSERT_TRUE(item.rename()) << c.url;
        EXPECT_EQ(item.filePath, c.finalName) << c.url;
        EXPECT_EQ(item.fullname(), c.finalName) << c.url;
        EXPECT_EQ(read(docs + "/" + c.finalName), "bytes") << c.url;
        // Deleting the finished file keeps the next case's target name free.
        fs::remove(docs + "/" + c.finalName);
    }
    // A taken name moves on to the next number.
    write(docs + "/song.mp3", "older");
    FileOpertion item("http://h/song.mp3", {});
    ASSERT_TRUE(item.FileCreate());
    ASSERT_TRUE(item.rename());
    EXPECT_EQ(item.filePath, "song 2.mp3");
    EXPECT_EQ(read(docs + "/song.mp3"), "older");
    // The escaping filename from the cases above must not have written above the documents folder.
    EXPECT_FALSE(fs::exists(home.root() / "escape.mp3"));
}

TEST_F(DownloadRecord, ListsKeepArchivedRecordsInTheUserDefaults) {
    FileOpertion item("http://host/a/track.mp3?token=1", {{"FileName", "Track"}});
    // 5 << 32 is 21474836480, beyond 32 bits, so the round trip must keep a 64-bit size.
    item.filesize = std::uint64_t{5} << 32;
    item.state = 3;
    item.singer = "Singer";
    item.album = "Album";
    item.contentType = "audio/mpeg";
    item.isSupportBrokenDownload = false;
    item.request.setValue("bytes=10-", "Range");
    FileOpertion::saveDownloadItem(item);
    FileOpertion::saveDownloadItem(FileOpertion("http://host/b.mp3", {}));

    // Read back from the file, as a new process would.
    UserDefaults::resetStandardUserDefaults();
    const auto onDisk = Value::contentsOfFile(home.preferencesFile());
    ASSERT_TRUE(onDisk && onDisk->find("SYSTEM_DOWNLOAD_LIST"));
    EXPECT_TRUE(onDisk->find("SYSTEM_DOWNLOAD_LIST")->find(item.mp3Url)->isData());

    const auto list = FileOpertion::getDownloadList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const auto back = FileOpertion::getDownloadItem(item.mp3Url);
    ASSERT_TRUE(back);
    // The save date is compared separately at whole-second precision, so it is removed before
    // comparing the archives.
    const auto withoutDate = [](Value::Dictionary d) {
        d.erase("downloadDate");
        return d;
    };
    EXPECT_EQ(withoutDate(back->encodeWithCoder()), withoutDate(item.encodeWithCoder()));
    EXPECT_EQ(back->fileName, "Track");
    EXPECT_EQ(back->filePath, item.filePath);
    EXPECT_EQ(back->filesize, item.filesize);
    EXPECT_EQ(back->state, 3);
    EXPECT_EQ(back->singer, "Singer");
    EXPECT_EQ(back->album, "Album");
    EXPECT_EQ(back->contentType, "audio/mpeg");
    EXPECT_FALSE(back->isSupportBrokenDownload);
    EXPECT_TRUE(back->isUserFileName);
    EXPECT_EQ(back->request.url, item.mp3Url);
    EXPECT_EQ(back->request.headers.at("Range"), "bytes=10-");
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(back->downloadDate),
              std::chrono::floor<std::chrono::seconds>(item.downloadDate));
    // Response headers are not part of the archive.
    EXPECT_TRUE(back->mp3Dict.empty());

    // Removing from the download list is expected to place the record in the finished list.
    FileOpertion::removeDownloadItem(item);
    EXPECT_FALSE(FileOpertion::getDownloadItem(item.mp3Url));
    ASSERT_TRUE(FileOpertion::getHadDownloadList());
    EXPECT_EQ(FileOpertion::getHadDownloadList()->at(0).mp3Url, item.mp3Url);
    FileOpertion::removeDownloadAllItem();
    EXPECT_FALSE(FileOpertion::getDownloadList());
    FileOpertion::removeHadDownloadItem(item);
    EXPECT_FALSE(FileOpertion::getHadDownloadList());

    FileOpertion::saveOnlineItem(item);
    ASSERT_TRUE(FileOpertion::getOnlineItem(item.mp3Url));
    EXPECT_FALSE(FileOpertion::getOnlineItem("http://other/"));

    // Unreadable entries are skipped, not fatal.
    Value::Dictionary all = *UserDefaults::standardUserDefaults().dictionaryForKey("SYSTEM_ONLINE_LIST");
    // Data that is no plist and a plain string: both are expected to be skipped, leaving only the
    // one good record.
    all["http://broken/"] = Value::Data{'n', 'o', 'p', 'e'};
    all["http://text/"] = "not an archive";
    UserDefaults::standardUserDefaults().setObject(Value(all), "SYSTEM_ONLINE_LIST");
    ASSERT_TRUE(FileOpertion::getDownloadInfoList(vx::keys::SYSTEM_ONLINE_LIST));
    EXPECT_EQ(FileOpertion::getDownloadInfoList(vx::keys::SYSTEM_ONLINE_LIST)->size(), 1u);
}

TEST_F(DownloadRecord, AStoredPathLeadingOutsideTheDocumentsTouchesNothing) {
    const fs::path outside = home.root() / "outside.mp3.Download";
    write(outside, "keep me");
    // Relative paths that climb out of documents in different ways, and an empty one; the Path
    // detail is set to .. as well.
    for (const std::string& evil : std::vector<std::string>{
             "../outside.mp3.Download", "/../outside.mp3.Download", "a/../../outside.mp3.Download", ""}) {
        FileOpertion item("http://h/outside.mp3", {});
        Value::Dictionary archive = item.encodeWithCoder();
        archive["filePath"] = evil;
        archive["Path"] = "..";
        storeRaw(vx::keys::SYSTEM_DOWNLOAD_LIST, item.mp3Url, archive);
        auto stored = FileOpertion::getDownloadItem(item.mp3Url);
        if (evil.empty()) { // a record without a file is not read at all
            EXPECT_FALSE(stored);
            continue;
        }
        ASSERT_TRUE(stored) << evil;
        // An escaping path yields empty full and folder paths, and cancel, FileCreate and rename
        // must all leave the outside file alone.
        EXPECT_EQ(stored->fullpath(), "") << evil;
        EXPECT_EQ(stored->fullfolderpath(), "") << evil;
        stored->cancelDownloadItem();
        EXPECT_FALSE(stored->FileCreate()) << evil;
        stored->mp3Dict["Content-Disposition"] = "filename=\"moved.mp3\"";
        EXPECT_FALSE(stored->rename()) << evil;
        EXPECT_EQ(read(outside), "keep me") << evil;
    }
    // A full path stored in place of a relative one still names a place below the documents folder.
    FileOpertion item("http://h/outside.mp3", {});
    // An absolute path is expected to be placed under the documents folder rather than used as it
    // stands.
    item.filePath = outside.string();
    EXPECT_EQ(item.fullpath().rfind(docs + "/", 0), 0u);
    item.cancelDownloadItem();
    EXPECT_EQ(read(outside), "keep me");
}

} // namespace
