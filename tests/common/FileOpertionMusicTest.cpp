/*
 * Exercises the music side of FileOpertion against a temporary home: where lyric, cover and
 * artwork paths land, when lyrics are written, how cover pictures are taken from ID3 tags and
 * remembered, which deletions and purges stay inside the documents folder, and which file
 * extension a media type maps to. The MusicFolders fixture gives each test a fresh home with
 * helpers to write and read raw bytes, and taggedSong builds the tagged audio files the cover
 * tests use. Online records are kept through UserDefaults, so one test writes a record there
 * directly to reach the purge with a path that no FileOpertion call would produce.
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

using Bytes = std::vector<std::uint8_t>;

// Picture bytes that the cover tests expect back unchanged; the cover reader accepts them as a
// picture, while the five bytes "hello" are refused.
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};

// An ID3v2.3 tag holding one picture frame, followed by a little audio.
Bytes taggedSong(const Bytes& picture, std::uint8_t textEncoding = 0) {
    // The frame body is a text-encoding byte, the null-terminated MIME type, a picture-type byte,
    // a description and then the picture. With encoding 0 and the 12-byte kPng, the body is 1 + 9
    // + 1 + 1 + 2 + 12 = 26 bytes.
    Bytes frame = {textEncoding};
    for (char c : std::string("image/png"))
        frame.push_back(static_cast<std::uint8_t>(c));
    frame.push_back(0);
    frame.push_back(3); // front cover
    // With encoding 1, the description "c" is written as UTF-16 behind a byte-order mark and ends
    // in a two-byte zero, which the reader must step over correctly to reach the picture.
    if (textEncoding == 1)
        frame.insert(frame.end(), {0xFF, 0xFE, 'c', 0, 0, 0});
    else
        frame.insert(frame.end(), {'c', 0});
    frame.insert(frame.end(), picture.begin(), picture.end());
    // The frame header holds the body size as a plain big-endian 32-bit number, followed by two
    // flag bytes; a 26-byte body gives the size bytes 0, 0, 0, 26.
    const auto n = static_cast<std::uint32_t>(frame.size());
    Bytes tag = {'A',
                 'P',
                 'I',
                 'C',
                 std::uint8_t(n >> 24),
                 std::uint8_t(n >> 16),
                 std::uint8_t(n >> 8),
                 std::uint8_t(n),
                 0,
                 0};
    tag.insert(tag.end(), frame.begin(), frame.end());
    // The tag header stores its size in four 7-bit groups with the top bit clear. A 36-byte tag
    // (10-byte frame header plus 26) is written as 0, 0, 0, 36, and the whole song is 10 + 36 + 4
    // = 50 bytes.
    const auto size = static_cast<std::uint32_t>(tag.size());
    Bytes song = {'I',
                  'D',
                  '3',
                  3,
                  0,
                  0,
                  std::uint8_t((size >> 21) & 0x7F),
                  std::uint8_t((size >> 14) & 0x7F),
                  std::uint8_t((size >> 7) & 0x7F),
                  std::uint8_t(size & 0x7F)};
    song.insert(song.end(), tag.begin(), tag.end());
    song.insert(song.end(), {0xFF, 0xFB, 0x90, 0x00});
    return song;
}

class MusicFolders : public ::testing::Test {
protected:
    vx::tests::TempHome home;
    // Members initialise in declaration order, so home already exists when docs asks it for the
    // documents folder.
    std::string docs = home.documents().string();

    static void write(const fs::path& path, const Bytes& bytes) {
        // Parent folders are created first, because songs go into Music, online/sub and other
        // folders that may not exist yet.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void write(const fs::path& path, std::string_view text) {
        write(path, Bytes(text.begin(), text.end()));
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(MusicFolders, FolderLyricAndCoverPaths) {
    const std::string lyrics = docs + "/Music/LrcFiles";
    EXPECT_EQ(FileOpertion::GetRootDirectory(), "");
    EXPECT_EQ(FileOpertion::GetDefaultMusicDirectory(), "Music");
    EXPECT_EQ(FileOpertion::GetDefaultMusicFullDirectory(), docs + "/Music");
    EXPECT_EQ(FileOpertion::GetOnlineDownloadDirectory(), docs + "/online");
    EXPECT_EQ(FileOpertion::GetLyricsPath(), lyrics);
    EXPECT_EQ(FileOpertion::GetiPodLyricDirectoryTemp(), lyrics);

    // A lyric name keeps only the last path component, so "../../Song" cannot leave the lyric
    // folder, and ".." becomes the literal name ".." plus ".lrc". Lyric and cover names drop only
    // the last extension, so "a.b.mp3" gives "a.b", and a name without an extension just gets the
    // suffix.
    const struct {
        std::string got, expected;
    } cases[] = {
        {FileOpertion::getIpodLyricFullPath("Song"), lyrics + "/Song.lrc"},
        {FileOpertion::getIpodLyricFullPath("../../Song"), lyrics + "/Song.lrc"},
        {FileOpertion::getIpodLyricFullPath(".."), lyrics + "/...lrc"},
        {FileOpertion::getDownloadLyricPath(docs + "/online/a.b.mp3"), lyrics + "/a.b.lrc"},
        {FileOpertion::getOnlineLyricPath(docs + "/x/Tune.m4a"), lyrics + "/Tune.lrc"},
        {FileOpertion::getDownloadCoverPath("/m/a.b.mp3"), "/m/a.b_cover.png"},
        {FileOpertion::getDownloadNOCoverPath("/m/a.b.mp3"), "/m/a.b_nocover.png"},
        {FileOpertion::getDownloadCoverPath("/m/song"), "/m/song_cover.png"},
        {FileOpertion::getMusicArtwork(docs + "/Music/Tune.mp3"), docs + "/Music/MusicArtwork/Tune.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
    // The path getters above create the lyric and artwork folders as a side effect.
    EXPECT_TRUE(fs::is_directory(lyrics));
    EXPECT_TRUE(fs::is_directory(docs + "/Music/MusicArtwork"));
}

TEST_F(MusicFolders, LyricsAreSavedOnlyForTheirPlayType) {
    // Play type 1 is refused and writes nothing; type 2 writes, and a second save replaces the
    // file rather than appending to it.
    EXPECT_FALSE(FileOpertion::saveToLyric("[00:01]la", "Song", 1));
    EXPECT_FALSE(fs::exists(FileOpertion::getIpodLyricFullPath("Song")));
    EXPECT_TRUE(FileOpertion::saveToLyric("[00:01]la", "Song", 2));
    EXPECT_TRUE(FileOpertion::saveToLyric("[00:02]da", "Song", 2));
    EXPECT_EQ(read(FileOpertion::getIpodLyricFullPath("Song")), "[00:02]da");
}

TEST_F(MusicFolders, CoverPicturesAreReadFromTheTagOnceAndFoundAfterwards) {
    const std::string withCover = docs + "/Music/with.mp3";
    const std::string wideCover = docs + "/Music/wide.mp3";
    const std::string without = docs + "/Music/without.mp3";
    const std::string notAPicture = docs + "/Music/junk.mp3";
    write(withCover, taggedSong(kPng));
    write(wideCover, taggedSong(kPng, 1));
    write(without, Bytes{0xFF, 0xFB, 0x90, 0x00});
    write(notAPicture, taggedSong(Bytes{'h', 'e', 'l', 'l', 'o'}));
    // Damaged tags: cut short, and a frame longer than its tag.
    Bytes cut = taggedSong(kPng);
    // Twenty bytes keep the 10-byte tag header and the 10-byte frame header, but none of the frame
    // body.
    cut.resize(20);
    const std::string truncated = docs + "/Music/cut.mp3";
    write(truncated, cut);
    Bytes overlong = taggedSong(kPng);
    // Byte 14 is the high byte of the frame size, so the frame now claims 0x7F00001A bytes inside
    // a 36-byte tag.
    overlong[14] = 0x7F;
    const std::string badFrame = docs + "/Music/overlong.mp3";
    write(badFrame, overlong);

    for (const auto& song : {withCover, wideCover}) {
        // Before saving, the lookup finds no stored cover and reports isSave false. saveCoverData
        // reads the tag and returns the picture, and after that the lookup returns the same bytes
        // with isSave true.
        bool isSave = true;
        EXPECT_FALSE(FileOpertion::getCoverData(song, &isSave));
        EXPECT_FALSE(isSave);
        EXPECT_EQ(FileOpertion::saveCoverData(song), kPng) << song;
        EXPECT_EQ(FileOpertion::getCoverData(song, &isSave), kPng) << song;
        EXPECT_TRUE(isSave);
    }
    for (const auto& song : {without, notAPicture, truncated, badFrame}) {
        // Songs without a usable picture still come back with isSave true, so the absence is
        // recorded and the lookup counts as settled.
        bool isSave = false;
        EXPECT_FALSE(FileOpertion::saveCoverData(song)) << song;
        EXPECT_FALSE(FileOpertion::getCoverData(song, &isSave)) << song;
        EXPECT_TRUE(isSave) << song;
    }
    // Removing the cover image clears both outcomes, a saved picture and a recorded absence, so
    // both songs read as never looked up.
    FileOpertion::removeCoverImage(withCover);
    FileOpertion::removeCoverImage(without);
    bool isSave = true;
    EXPECT_FALSE(FileOpertion::getCoverData(withCover, &isSave));
    EXPECT_FALSE(isSave);
    EXPECT_FALSE(FileOpertion::getCoverData(without, &isSave));
    EXPECT_FALSE(isSave);
}

TEST_F(MusicFolders, CoverPicturesAreWrittenOnlyInsideTheDocuments) {
    const fs::path outside = home.root() / "outside.mp3";
    // A song outside the documents folder, reached directly or through "..", still yields its
    // picture but gets neither a cover file nor a no-cover file beside it.
    write(outside, taggedSong(kPng));
    write(docs + "/../escaped.mp3", taggedSong(kPng));
    for (const std::string& song : {outside.string(), docs + "/../escaped.mp3"}) {
        EXPECT_EQ(FileOpertion::saveCoverData(song), kPng) << song;
        EXPECT_FALSE(fs::exists(FileOpertion::getDownloadCoverPath(song))) << song;
        EXPECT_FALSE(fs::exists(FileOpertion::getDownloadNOCoverPath(song))) << song;
    }
}

TEST_F(MusicFolders, SongsAreDeletedWithTheirLyricOnlyInsideTheDocuments) {
    const std::string song = docs + "/Music/a.mp3";
    const fs::path outside = home.root() / "a.mp3";
    write(song, "song");
    write(outside, "not ours");
    // The lyric is keyed by the song's stem, so deleting a.mp3 also removes a.lrc.
    FileOpertion::saveToLyric("words", "a", 2);
    FileOpertion::deleteMp3FilesAndLyric(song);
    EXPECT_FALSE(fs::exists(song));
    EXPECT_FALSE(fs::exists(FileOpertion::getIpodLyricFullPath("a")));
    // A path outside the documents folder and a path that climbs out through ".." both leave the
    // outside file untouched.
    FileOpertion::deleteMp3FilesAndLyric(outside.string());
    FileOpertion::deleteMp3FilesAndLyric(docs + "/../a.mp3");
    EXPECT_EQ(read(outside), "not ours");
}

TEST_F(MusicFolders, OnlinePurgeKeepsRecentAndChosenSongsAndDropsTheRest) {
    const auto record = [&](const std::string& name) {
        // Each record names a file relative to the documents folder, writes audio there and stores
        // the record, so records and files start out matching.
        FileOpertion item("http://music.example/" + name + ".mp3", {}, FileOpertion::kTaskOnlineMusic);
        item.filePath = "online/" + name + ".mp3";
        write(item.fullpath(), "audio");
        FileOpertion::saveOnlineItem(item);
        return item;
    };
    const FileOpertion keep = record("keep");
    const FileOpertion recent = record("recent");
    FileOpertion gone = record("gone");
    // The record for gone now points at a missing file, which the purge must drop.
    fs::remove(gone.fullpath());
    const std::string stray = docs + "/online/sub/stray.mp3";
    write(stray, "nobody's");
    fs::create_directories(docs + "/online/empty/deeper");
    // The stray file has no record, so the purge deletes it together with its lyric and prunes the
    // folders left empty, including nested empty ones.
    FileOpertion::saveToLyric("w", "stray", 2);

    // At the current time, both recorded songs whose files exist survive, not only the one passed
    // in.
    FileOpertion::removeSystemVisualOnlineMusic(keep.fullpath());
    EXPECT_TRUE(fs::exists(keep.fullpath()));
    EXPECT_TRUE(fs::exists(recent.fullpath()));
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_FALSE(fs::exists(FileOpertion::getIpodLyricFullPath("stray")));
    EXPECT_FALSE(fs::exists(docs + "/online/sub"));
    EXPECT_FALSE(fs::exists(docs + "/online/empty"));
    EXPECT_TRUE(FileOpertion::getOnlineItem(keep.mp3Url));
    EXPECT_TRUE(FileOpertion::getOnlineItem(recent.mp3Url));
    EXPECT_FALSE(FileOpertion::getOnlineItem(gone.mp3Url));

    // Ten days on, only the chosen song stays.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(24 * 10);
    // Ten days on, the passed-in song is still kept, while the other recorded song loses both its
    // file and its record.
    FileOpertion::removeSystemVisualOnlineMusic(keep.fullpath(), later);
    EXPECT_TRUE(fs::exists(keep.fullpath()));
    EXPECT_FALSE(fs::exists(recent.fullpath()));
    EXPECT_TRUE(FileOpertion::getOnlineItem(keep.mp3Url));
    EXPECT_FALSE(FileOpertion::getOnlineItem(recent.mp3Url));
}

TEST_F(MusicFolders, AnOnlineRecordLeadingOutsideIsDroppedAndItsTargetKept) {
    const fs::path outside = home.root() / "victim.mp3";
    write(outside, "keep me");
    FileOpertion item("http://music.example/victim.mp3", {}, FileOpertion::kTaskOnlineMusic);
    // The record is forged through the same encoding the store uses: the item's archive, with a
    // filePath climbing two levels out of online, serialised as an XML plist and stored under the
    // online-list key by its URL.
    Value::Dictionary archive = item.encodeWithCoder();
    archive["filePath"] = "online/../../victim.mp3";
    const std::string xml = Value(archive).toXmlPlist();
    UserDefaults::standardUserDefaults().setObject(
        Value(Value::Dictionary{{item.mp3Url, Value::Data(xml.begin(), xml.end())}}),
        std::string(vx::keys::SYSTEM_ONLINE_LIST));
    // An empty keep path and a date thirty days on leave nothing to keep. The record is dropped,
    // while the file it points at outside the documents folder is left alone.
    FileOpertion::removeSystemVisualOnlineMusic("", std::chrono::system_clock::now() +
                                                        std::chrono::hours(24 * 30));
    EXPECT_EQ(read(outside), "keep me");
    EXPECT_FALSE(FileOpertion::getOnlineItem(item.mp3Url));
}

TEST(FileOpertionContentType, ExtensionsByMediaType) {
    const struct {
        // Matching ignores case and anything after a semicolon; unknown, empty or absent types
        // give no extension.
        std::optional<std::string_view> type;
        std::string extension;
    } cases[] = {
        {"text/html; charset=UTF-8", "html"},
        {"application/octet-stream", "xls"},
        {"AUDIO/MPEG", "mp3"},
        {"audio/mp4", "m4a"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
        {"image/svg+xml", "svg"},
        {"application/x-unknown", ""},
        {"", ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileOpertion::extensionByContentType(c.type), c.extension) << c.type.value_or("(none)");
}

} // namespace
