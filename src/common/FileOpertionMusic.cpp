/*
 * Locates and maintains the files that accompany songs under the documents folder: the Music
 * folder with its LrcFiles and MusicArtwork subfolders, the online folder, and cover files beside
 * each song. Lyric and artwork names are built from the song's base name and sanitised before use,
 * and songs, lyrics and covers are deleted only when they lie inside the documents folder.
 * removeSystemVisualOnlineMusic reconciles the online list in settings with the files actually in
 * the online folder, deleting expired and untracked songs. extensionByContentType maps a MIME type
 * to an extension through a fixed table.
 */
#include "common/AlbumPicture.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/PathSafety.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/FileStream.hpp"

#include <sys/stat.h>

#include <map>

namespace vx {

using platform::foundation::Value;
using namespace keys;

namespace {

constexpr std::string_view kMusicFolder = "Music";
constexpr std::string_view kOnlineFolder = "online";
constexpr std::string_view kLyricsFolder = "LrcFiles";
constexpr std::string_view kArtworkFolder = "MusicArtwork";
constexpr auto kOnlineKeepTime = std::chrono::seconds(777600); // 9 days

std::string documentsFolder() {
    return FileOpertion::applicationDocumentsDirectory();
}

// Appends one component to base, creating that folder when asked; an empty base gives an empty
// result, so a missing documents folder never yields a relative path.
std::string under(const std::string& base, std::string_view name, bool create) {
    if (base.empty())
        return {};
    std::string path = appendPathComponent(base, name);
    if (create)
        FileOpertion::createDirectory(path);
    return path;
}

// Removes a file only when it lies inside the documents folder.
void removeInsideDocuments(const std::string& path) {
    if (!path.empty() && somethingAt(path) && liesInside(documentsFolder(), path))
        FileOpertion::deleteFile(path);
}

// The whole file as bytes, or no value when it cannot be opened.
std::optional<FileOpertion::Bytes> readFile(const std::string& path) {
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return FileOpertion::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Built once on first use; its keys are lower-case MIME types without parameters, matching what
// extensionByContentType looks up.
const std::map<std::string, std::string, std::less<>>& extensionTable() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"application/postscript", "ai"},
        {"application/x-bcpio", "bcpio"},
        {"text/css", "css"},
        {"application/x-gzip", "gz"},
        {"application/x-gtar", "gtar"},
        {"application/x-javascript", "js"},
        {"text/sgml", "sgml"},
        {"video/quicktime", "mov"},
        {"audio/midi", "midi"},
        {"video/x-sgi-movie", "movie"},
        {"audio/mpeg", "mp3"},
        {"application/zip", "zip"},
        {"audio/x-wav", "wav"},
        {"audio/x-ms-wma", "wma"},
        {"video/x-msvideo", "avi"},
        {"audio/basic", "au"},
        {"audio/x-aiff", "aif"},
        {"video/mpeg4", "mp4"},
        {"video/x-flv", "flv"},
        {"audio/mp4", "m4a"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
        {"application/vnd.ms-powerpoint", "ppt"},
        {"application/octet-stream", "xls"},
        {"application/msword", "doc"},
        {"text/csv", "csv"},
        {"text/rtf", "rtf"},
        {"image/bmp", "bmp"},
        {"image/png", "png"},
        {"image/gif", "gif"},
        {"image/jpeg", "jpg"},
        {"image/tiff", "tiff"},
        {"image/vnd.microsoft.icon", "ico"},
        {"application/pdf", "pdf"},
        {"text/plain", "txt"},
        {"text/html", "html"},
        {"application/xhtml+xml", "xhtml"},
        {"image/svg+xml", "svg"},
        {"application/xml", "xml"},
        {"application/rss+xml", "rss"},
    };
    return table;
}

// Strips the last extension: "Music/song.mp3" gives "Music/song", and a path without a dot comes
// back whole.
std::string cutBeforeLastDot(std::string_view path) {
    const auto dot = path.rfind('.');
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

} // namespace

std::string FileOpertion::GetRootDirectory() {
    return {};
}

std::string FileOpertion::GetDefaultMusicDirectory() {
    return std::string(kMusicFolder);
}

std::string FileOpertion::GetDefaultMusicFullDirectory() {
    return under(documentsFolder(), kMusicFolder, false);
}

std::string FileOpertion::GetOnlineDownloadDirectory() {
    return under(documentsFolder(), kOnlineFolder, false);
}

std::string FileOpertion::GetLyricsPath() {
    return under(GetDefaultMusicFullDirectory(), kLyricsFolder, false);
}

std::string FileOpertion::GetiPodLyricDirectoryTemp() {
    return GetLyricsPath();
}

// Appends ".lrc" before sanitising so the check covers the final name. Creates the lyrics folder
// as a side effect, and returns empty when the name is unusable or there is no documents folder.
std::string FileOpertion::getIpodLyricFullPath(std::string_view name) {
    const auto safe = sanitizeOutsideName(std::string(name) + ".lrc");
    const std::string folder = GetLyricsPath();
    if (!safe || folder.empty())
        return {};
    createDirectory(folder);
    return appendPathComponent(folder, *safe);
}

// The lyric shares the song's base name: "online/song.mp3" maps to song.lrc in the lyrics folder,
// so songs with the same base name in different folders share one lyric file.
std::string FileOpertion::getDownloadLyricPath(std::string_view songPath) {
    return getIpodLyricFullPath(FileUtil::getFileNameNoExtension(FileUtil::getFileName(songPath)));
}

std::string FileOpertion::getOnlineLyricPath(std::string_view songPath) {
    return getDownloadLyricPath(songPath);
}

// Writes only for playtype 2; other types return false without writing. The write is atomic, with
// mode 0644.
bool FileOpertion::saveToLyric(std::string_view lyric, std::string_view filepath, int playtype) {
    if (playtype != 2)
        return false;
    const std::string target = getIpodLyricFullPath(filepath);
    return !target.empty() && platform::foundation::writeFileAtomically(target, lyric, nullptr, 0644);
}

// For example, "Music/song.mp3" gives "Music/song_cover.png".
std::string FileOpertion::getDownloadCoverPath(std::string_view songPath) {
    return cutBeforeLastDot(songPath) + "_cover" + ".png";
}

std::string FileOpertion::getDownloadNOCoverPath(std::string_view songPath) {
    return cutBeforeLastDot(songPath) + "_nocover" + ".png";
}

// isSave, when given, reports whether a cover decision is recorded, that is, whether the cover
// file or the no-cover marker exists. Bytes come back only for a real cover, so with only the
// marker present the result is empty while isSave is true.
std::optional<FileOpertion::Bytes> FileOpertion::getCoverData(std::string_view songPath, bool* isSave) {
    if (isSave)
        *isSave = false;
    const std::string cover = getDownloadCoverPath(songPath);
    if (somethingAt(cover)) {
        if (isSave)
            *isSave = true;
        return readFile(cover);
    }
    if (isSave)
        *isSave = somethingAt(getDownloadNOCoverPath(songPath));
    return std::nullopt;
}

// Both markers are removed before writing, so at most one remains. The picture is returned even
// when nothing was written because the target lies outside the documents folder.
std::optional<FileOpertion::Bytes> FileOpertion::saveCoverData(std::string_view songPath) {
    const std::string song(songPath);
    auto picture = albumPictureOfFile(song);
    removeCoverImage(songPath);
    // The picture goes to the cover file and an empty marker records a song without one, so that
    // getCoverData finds either next time.
    const std::string target = picture ? getDownloadCoverPath(songPath) : getDownloadNOCoverPath(songPath);
    if (liesInside(documentsFolder(), target)) {
        const std::string_view bytes =
            picture ? std::string_view(reinterpret_cast<const char*>(picture->data()), picture->size())
                    : std::string_view();
        platform::foundation::writeFileAtomically(target, bytes, nullptr, 0644);
    }
    return picture;
}

void FileOpertion::removeCoverImage(std::string_view songPath) {
    removeInsideDocuments(getDownloadCoverPath(songPath));
    removeInsideDocuments(getDownloadNOCoverPath(songPath));
}

std::string FileOpertion::getMusicArtwork(std::string_view songPath) {
    // Building the path also creates Music and Music/MusicArtwork.
    const std::string folder = under(under(documentsFolder(), kMusicFolder, true), kArtworkFolder, true);
    const auto name =
        sanitizeOutsideName(FileUtil::getFileNameNoExtension(FileUtil::getFileName(songPath)) + ".png");
    if (folder.empty() || !name)
        return {};
    return appendPathComponent(folder, *name);
}

// Deletes the song and its lyric file, each only when it lies inside the documents folder.
void FileOpertion::deleteMp3FilesAndLyric(std::string_view songPath) {
    removeInsideDocuments(std::string(songPath));
    removeInsideDocuments(getDownloadLyricPath(songPath));
}

void FileOpertion::removeSystemVisualOnlineMusic(std::string_view keepPath) {
    removeSystemVisualOnlineMusic(keepPath, std::chrono::system_clock::now());
}

// Takes the current time as a parameter; the one-argument overload passes the system clock.
void FileOpertion::removeSystemVisualOnlineMusic(std::string_view keepPath, Date now) {
    const std::string online = GetOnlineDownloadDirectory();
    if (online.empty())
        return;
    std::map<std::string, std::string> gathered; // upper-case path -> path
    // Every file found in the online folder starts as a candidate for deletion, and entries kept
    // by the loop below are taken out of that set.
    CommonUtil::filesOfAllDirectoryDate(online, gathered);
    const auto upper = [](std::string_view path) {
        std::string text(path);
        for (auto& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    // Removing both the song and its lyric path from the candidates protects them from the final
    // sweep.
    const auto takeOut = [&](const std::string& song) {
        gathered.erase(upper(song));
        gathered.erase(upper(getOnlineLyricPath(song)));
    };

    Value::Dictionary list = settings::dictionary(SYSTEM_ONLINE_LIST).value_or(Value::Dictionary{});
    // Each list entry ends in one of four ways. An entry that is unreadable or leads outside the
    // documents folder is dropped. The song equal to keepPath, ignoring case, is kept. A song
    // present on disk is deleted with its lyric and dropped when it is older than kOnlineKeepTime,
    // and kept otherwise. A song missing from disk is dropped.
    for (auto it = list.begin(); it != list.end();) {
        std::optional<FileOpertion> item;
        if (it->second.isData()) {
            const auto& bytes = it->second.asData();
            if (auto value = Value::fromPlistData(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                value && value->isDictionary())
                item = initWithCoder(value->asDictionary());
        }
        const std::string song = item ? item->fullpath() : std::string();
        if (song.empty()) { // unreadable, or its path leads outside the documents folder
            it = list.erase(it);
            continue;
        }
        if (equalsIgnoringCase(song, keepPath)) {
            takeOut(song);
            ++it;
            continue;
        }
        if (gathered.contains(upper(song))) {
            const auto created = CommonUtil::getFileModDate(song);
            // A song with no modification date counts as recent and stays. For example, a file
            // changed 10 days before now is 864000 seconds old, which is above 777600, so it is
            // deleted.
            const bool old = created && now - *created > kOnlineKeepTime;
            takeOut(song);
            if (old) {
                deleteMp3FilesAndLyric(song);
                it = list.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        it = list.erase(it);
    }
    // The pruned list is written before the sweep below, so settings no longer name deleted songs.
    settings::write(SYSTEM_ONLINE_LIST, Value(std::move(list)));

    // What remains here was found on disk but belongs to no kept entry.
    for (const auto& [key, file] : gathered)
        deleteMp3FilesAndLyric(file);
    // The online folder's subfolders are gathered and handed to CommonUtil::removeNullFolders.
    std::vector<std::string> folders;
    CommonUtil::foldersOfDirectoryDate(online, folders);
    CommonUtil::removeNullFolders(folders);
}

// Drops any parameters after ";" and lower-cases the type before the lookup, so "Audio/MPEG;
// charset=x" gives "mp3". An unknown or missing type gives an empty extension.
std::string FileOpertion::extensionByContentType(std::optional<std::string_view> contentType) {
    if (!contentType || contentType->empty())
        return {};
    std::string_view type = *contentType;
    type = type.substr(0, type.find(';'));
    const auto it = extensionTable().find(lowerAscii(type));
    return it == extensionTable().end() ? std::string() : it->second;
}

} // namespace vx
