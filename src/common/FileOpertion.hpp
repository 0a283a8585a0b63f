#pragma once

#include "platform/foundation/Value.hpp"
#include "platform/net/URLRequest.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Where everything lives: the documents folder, the private working folders under its "System"
// folder, Application Support, and the documents-relative form in which every stored path is kept.
// Paths are full path texts. Nothing reports an error: a folder that cannot be made is simply
// absent. Without an application home every folder path is the empty text and nothing is created.
class FileOpertion {
public:
    // ---- Folder layout -------------------------------------------------------------------------

    static std::string applicationDocumentsDirectory();

    // The rest of `path` after the documents folder: "/a/b.txt" for <Documents>/a/b.txt, the empty
    // text for the documents folder itself and for anything outside it. The folder must be a whole
    // leading part of the path (exact case, ending on a component boundary), and a remainder
    // whose ".." steps lead back out counts as outside.
    static std::string getDocumentRelativePath(std::string_view path);
    // As getDocumentRelativePath, without the leading "/": "x/y.zip" for <Documents>/x/y.zip.
    static std::string getRelativePath(std::string_view path);
    // The rest of `path` after the folder `relative` (exact case, on a component boundary); it
    // begins with "/" unless `relative` itself ends with one. Empty when `path` is not below it.
    static std::string getRelativePath(std::string_view path, std::string_view relative);

    // Documents/System and the folders below it; each call creates what it names (see the .cpp).
    static std::string getSystemDirectory();
    static std::string getTempDirectory();
    static std::string getLocalThumbnailDirectory();
    static std::string getSysThumbnailDirectory();
    static std::string getEpubDirectory();
    static std::string GetImageDirectory();
    static std::string GetPlayBackgroundDirectory();
    static std::string GetOtherBackgroundDirectory();

    static std::string getSoftApplicationDirectory();
    static std::string getSupportDirectory();
    static std::string getSupportSystemDirectory();

    // Creates the folder with its missing parents when nothing (file or folder) is at `path`.
    static void createDirectory(const std::string& path);
    // Replaces whatever is at `path` by an empty file.
    static void createFile(const std::string& path);
    // Removes whatever is at `path`, a folder with all its content; a link itself, never its target.
    static void deleteFile(const std::string& path);
    // Replaces folderpath/filename whole with `image` (readers see the old or the new picture, never
    // part of one); `filename` must be a plain name, not a path. False when nothing was written.
    static bool SaveBackgroundImage(std::span<const std::uint8_t> image, const std::string& folderpath,
                                    const std::string& filename);
    // Deletes Documents/System/Tmp with everything in it.
    static void removeTempDirectory();
    // Empties the platform temporary folder, keeping the folder itself.
    static void removeSystemTempDirectory();

    // ---- Download-task record (FileOpertionDownload.cpp) ---------------------------------------
    // One download of a file from a web address. `path` and `filePath` are kept relative to the
    // documents folder and only ever become full paths inside it: a stored record whose paths lead
    // elsewhere has no full path and touches no file.
    using Value = platform::foundation::Value;
    using Bytes = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::int32_t kTaskOrdinary = 0;
    static constexpr std::int32_t kTaskOnlineMusic = 1;

    FileOpertion() = default;
    FileOpertion(std::string webURL, Value::Dictionary mp3Info, std::int32_t pTaskType = kTaskOrdinary);

    std::string fileName;
    std::string path;
    std::string mp3Url;
    std::uint64_t filesize = 0;
    std::int32_t state = 0;
    std::string extension = "mp3";
    std::string filePath;
    std::string singer;
    std::string album;
    bool isSupportBrokenDownload = true;
    std::int32_t taskType = kTaskOrdinary;
    std::string contentType;
    platform::net::URLRequest request;
    Date downloadDate{};
    bool isUserFileName = false;
    Value::Dictionary mp3Dict; // creation details and response headers; not archived

    // Documents folder + filePath / + path; empty when the stored text leads outside it.
    std::string fullpath() const;
    std::string fullfolderpath() const;
    std::string fullname() const;

    void createMusicDirectory();
    std::string filefullDownloadname() const;
    std::string getNewFilefullname(int counter) const;
    // Makes the empty partial file under a free name; false when the record has no safe path.
    bool FileCreate();
    // Gives the finished download its final name from the response headers in mp3Dict.
    bool rename();
    void cancelDownloadItem();

    Value::Dictionary encodeWithCoder() const;
    // None when the archive lacks the address or a path.
    static std::optional<FileOpertion> initWithCoder(const Value::Dictionary& coder);

    // Lists in the user defaults, keyed by address (SYSTEM_DOWNLOAD_LIST, SYSTEM_HAD_DOWNLOAD_LIST,
    // SYSTEM_ONLINE_LIST).
    static void saveDownloadInfoItem(const FileOpertion& item, std::string_view flag);
    static void removeDownloadInfoItem(const FileOpertion& item, std::string_view flag);
    static void removeDownloadInfoAllItem(std::string_view flag);
    // In the list's order; none when the list is missing or empty. Unreadable records are skipped.
    static std::optional<std::vector<FileOpertion>> getDownloadInfoList(std::string_view flag);
    static void saveDownloadItem(const FileOpertion& item);
    static std::optional<std::vector<FileOpertion>> getDownloadList();
    static void saveHadDownloadItem(const FileOpertion& item);
    static std::optional<std::vector<FileOpertion>> getHadDownloadList();
    static void removeHadDownloadItem(const FileOpertion& item);
    static void removeHadDownloadAllItem();
    // Out of the running list and into the finished one.
    static void removeDownloadItem(const FileOpertion& item);
    static void removeDownloadItemNotSaveToHad(const FileOpertion& item);
    static void removeDownloadAllItem();
    static std::optional<FileOpertion> getDownloadItem(std::string_view url);
    static void saveOnlineItem(const FileOpertion& item);
    static std::optional<FileOpertion> getOnlineItem(std::string_view url);

    // ---- Music folders, lyrics and covers (FileOpertionMusic.cpp) -----------------------------
    static std::string GetRootDirectory();
    static std::string GetDefaultMusicDirectory();
    static std::string GetDefaultMusicFullDirectory();
    static std::string GetOnlineDownloadDirectory();
    static std::string GetLyricsPath();
    static std::string GetiPodLyricDirectoryTemp();

    // Lyric files live in the lyrics folder (created) under the song's name + ".lrc"; empty when the
    // name cannot be one file name.
    static std::string getIpodLyricFullPath(std::string_view name);
    static std::string getDownloadLyricPath(std::string_view songPath);
    static std::string getOnlineLyricPath(std::string_view songPath);
    static bool saveToLyric(std::string_view lyric, std::string_view filepath, int playtype);

    static std::string getDownloadCoverPath(std::string_view songPath);
    static std::string getDownloadNOCoverPath(std::string_view songPath);
    // The stored cover when there is one; otherwise none, `isSave` telling whether the song is
    // known to have no cover.
    static std::optional<Bytes> getCoverData(std::string_view songPath, bool* isSave);
    // Reads the song's album picture into the cover file, or marks the song as having none.
    static std::optional<Bytes> saveCoverData(std::string_view songPath);
    static void removeCoverImage(std::string_view songPath);
    static std::string getMusicArtwork(std::string_view songPath);
    // Only songs inside the documents folder are removed.
    static void deleteMp3FilesAndLyric(std::string_view songPath);
    static void removeSystemVisualOnlineMusic(std::string_view keepPath);
    // As above, with the moment against which a file's age is measured.
    static void removeSystemVisualOnlineMusic(std::string_view keepPath, Date now);
    static std::string extensionByContentType(std::optional<std::string_view> contentType);
};

} // namespace vx
