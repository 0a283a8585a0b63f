/*
 * Builds, names, stores and restores download tasks. A FileOpertion is made from a URL and a
 * dictionary. It derives a safe file name, folder and extension under the documents folder, and
 * keeps the file under a name ending in ".Download" while it downloads. FileCreate picks a free
 * name of that form and creates the file; rename later moves the file to its final name, taken
 * from the header entries. Tasks are kept in settings as dictionaries keyed by URL, each value
 * being an XML plist of encodeWithCoder's output, and are read back through initWithCoder.
 * removeDownloadItem moves a task from SYSTEM_DOWNLOAD_LIST to SYSTEM_HAD_DOWNLOAD_LIST.
 */
#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PathPrimitives.hpp"
#include "common/PathSafety.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace vx {

using platform::foundation::Value;
using namespace keys;
namespace net = platform::net;

namespace {

// Appended to every name of a file still being downloaded, so a partial file never carries its
// final name.
constexpr std::string_view kDownloadSuffix = "Download";

// Joins with one slash, and an empty folder means the name stands alone: ("", "a.mp3") gives
// "a.mp3", while ("online", "a.mp3") gives "online/a.mp3".
std::string joinName(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

// A name that came from a URL or a header, as one file name; "" when nothing usable is left.
std::string safeName(std::string_view name) {
    return sanitizeOutsideName(name).value_or(std::string());
}

// A string entry of the dictionary, or an empty string when the key is absent.
std::string text(const Value::Dictionary& d, const std::string& key) {
    const auto it = d.find(key);
    return it == d.end() ? std::string() : it->second.asString();
}

// Header lookup as HTTP does it: the name's case does not matter.
std::string header(const Value::Dictionary& d, std::string_view name) {
    // Walks every entry because a map lookup would be case-sensitive; when two keys differ only in
    // case, the first one in the dictionary's order wins.
    for (const auto& [key, value] : d)
        if (equalsIgnoringCase(key, name))
            return value.asString();
    return {};
}

std::string documents() {
    return FileOpertion::applicationDocumentsDirectory();
}

// The name part of Content-Disposition.
std::string dispositionName(const std::string& disposition) {
    // Searches a lower-cased copy so that "FileName=" matches too, but cuts from the original so
    // the name keeps its case; 10 and 9 are the lengths of the quoted and plain markers. For
    // example, attachment; FILENAME="Song.mp3" gives Song.mp3, and without a closing quote the
    // rest of the string is taken.
    const std::string lower = lowerAscii(disposition);
    if (const auto quoted = lower.find("filename=\""); quoted != std::string::npos) {
        const auto start = quoted + 10;
        const auto end = disposition.find('"', start);
        return disposition.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (const auto plain = lower.find("filename="); plain != std::string::npos)
        return disposition.substr(plain + 9);
    return {};
}

// Flattens a request into plist values (the cache policy as an integer, the timeout as seconds) so
// that decodeRequest can rebuild it.
Value::Dictionary encodeRequest(const net::URLRequest& request) {
    Value::Dictionary headers;
    for (const auto& [name, value] : request.headers)
        headers[name] = value;
    return Value::Dictionary{{"URL", request.url},
                             {"HTTPMethod", request.method},
                             {"allHTTPHeaderFields", Value(std::move(headers))},
                             {"cachePolicy", static_cast<std::int64_t>(request.cachePolicy)},
                             {"timeoutInterval", request.timeoutInterval.count()}};
}

// Starts from a default request and overrides only what the stored value holds and is accepted: a
// non-dictionary gives the default request, and an empty method keeps the default method.
net::URLRequest decodeRequest(const Value& value) {
    net::URLRequest request;
    if (!value.isDictionary())
        return request;
    const auto& d = value.asDictionary();
    request.url = text(d, "URL");
    if (const auto method = text(d, "HTTPMethod"); !method.empty())
        request.method = method;
    if (const Value* headers = value.find("allHTTPHeaderFields"))
        for (const auto& [name, v] : headers->asDictionary())
            request.headers[name] = v.asString();
    if (const Value* policy = value.find("cachePolicy")) {
        const auto p = policy->asInteger();
        // Only policies 1 and 4 are taken back; any other stored number leaves the request's
        // default policy.
        if (p == 1 || p == 4)
            request.cachePolicy = static_cast<net::URLRequestCachePolicy>(p);
    }
    // A zero or negative timeout is ignored and the default is kept.
    if (const Value* timeout = value.find("timeoutInterval"); timeout && timeout->asReal() > 0)
        request.timeoutInterval = std::chrono::duration<double>(timeout->asReal());
    return request;
}

// The settings store keeps each task as the bytes of an XML plist; unarchive reverses this.
Value::Data archive(const FileOpertion& item) {
    const std::string xml = Value(item.encodeWithCoder()).toXmlPlist();
    return Value::Data(xml.begin(), xml.end());
}

// Empty when the stored value is not data, does not parse as a plist dictionary, or is rejected by
// initWithCoder.
std::optional<FileOpertion> unarchive(const Value& stored) {
    if (!stored.isData())
        return std::nullopt;
    const auto& bytes = stored.asData();
    const auto value =
        Value::fromPlistData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value || !value->isDictionary())
        return std::nullopt;
    return FileOpertion::initWithCoder(value->asDictionary());
}

} // namespace

// mp3Url is set in the initializer list before the body runs, and createMusicDirectory needs it to
// derive the names; building a task therefore also creates its folders on disk.
FileOpertion::FileOpertion(std::string webURL, Value::Dictionary mp3Info, std::int32_t pTaskType)
    : mp3Url(std::move(webURL)), taskType(pTaskType), mp3Dict(std::move(mp3Info)) {
    request = net::URLRequest(mp3Url);
    createMusicDirectory();
    downloadDate = std::chrono::system_clock::now();
}

std::string FileOpertion::fullpath() const {
    // resolveInside yields nothing for a path leading outside the documents folder, and the result
    // is then empty, which callers treat as failure.
    const auto full = resolveInside(documents(), filePath);
    return full ? full->string() : std::string();
}

std::string FileOpertion::fullfolderpath() const {
    if (path.empty())
        return documents();
    const auto full = resolveInside(documents(), path);
    return full ? full->string() : std::string();
}

std::string FileOpertion::fullname() const {
    return extension.empty() ? fileName : fileName + "." + extension;
}

// Derives fileName, path, extension and filePath in that order, since filePath is built from the
// others. A "FileName" in mp3Dict wins and marks the name as the user's, which rename later keeps;
// otherwise the URL's name is used. CommonUtil::unTitleName fills in when sanitising leaves
// nothing. For example, with no FileName or Path, an online task, and URL helpers yielding song
// and mp3, filePath becomes online/song.mp3.Download.
void FileOpertion::createMusicDirectory() {
    if (const std::string given = text(mp3Dict, "FileName"); !given.empty()) {
        fileName = safeName(given);
        isUserFileName = true;
    } else {
        fileName = safeName(CommonUtil::getUrlFileNameNoExtension(mp3Url));
    }
    if (fileName.empty())
        fileName = std::string(CommonUtil::unTitleName());
    if (const std::string given = text(mp3Dict, "Path"); !given.empty())
        path = given;
    else
        path = taskType == kTaskOnlineMusic ? "online" : "";
    extension = safeName(CommonUtil::getUrlExtension(mp3Url));
    filePath = joinName(path, filefullDownloadname());
    // Folders are made only when the path stays inside the documents folder.
    if (resolveInside(documents(), filePath))
        CommonUtil::creaetFoldersInPath(documents(), filePath);
}

std::string FileOpertion::filefullDownloadname() const {
    return fullname() + "." + std::string(kDownloadSuffix);
}

// With counter 2, fileName "song" and extension "mp3", this gives "song 2.mp3.Download"; without
// an extension it gives "song 2.Download".
std::string FileOpertion::getNewFilefullname(int counter) const {
    std::string name = fileName + " " + std::to_string(counter);
    if (!extension.empty())
        name += "." + extension;
    return name + "." + std::string(kDownloadSuffix);
}

// Fails without touching the disk when filePath would lead outside the documents folder.
bool FileOpertion::FileCreate() {
    const std::string folder = fullfolderpath();
    if (folder.empty() || !resolveInside(documents(), filePath))
        return false;
    FileUtil::createFolder(folder);
    // Tries numbered names from 2 upward until nothing exists at the path, so an older partial
    // file is never overwritten; filePath is left at the free name found.
    for (int counter = 2; somethingAt(fullpath()); ++counter)
        filePath = joinName(path, getNewFilefullname(counter));
    const std::string target = fullpath();
    if (target.empty())
        return false;
    createFile(target);
    // Success is judged by whether the file now exists, not by what createFile did.
    return somethingAt(target);
}

// Chooses the final name. A Content-Disposition file name comes first. Otherwise, and only when
// the URL gave no extension, it uses an untitled name with the extension mapped from Content-Type.
// Otherwise it keeps the current name and extension. A user-given name replaces whichever name was
// chosen but keeps the chosen extension, and getCreateFileName then picks a free path in the
// folder.
bool FileOpertion::rename() {
    const std::string folder = fullfolderpath();
    const std::string current = fullpath();
    if (folder.empty() || current.empty())
        return false;
    std::string name;
    std::string ext;
    if (const std::string given = safeName(dispositionName(header(mp3Dict, "Content-Disposition")));
        !given.empty()) {
        name = FileUtil::getFileNameNoExtension(given);
        ext = FileUtil::getFileExtension(given);
    } else if (const std::string type = header(mp3Dict, "Content-Type"); !type.empty() && extension.empty()) {
        name = std::string(CommonUtil::unTitleName());
        ext = extensionByContentType(type);
    }
    if (name.empty()) {
        name = fileName;
        ext = extension;
    }
    if (isUserFileName)
        name = fileName;
    const std::string target = FileUtil::getCreateFileName(folder, name, ext);
    // When the free path equals the current one nothing is moved; a failed move leaves every field
    // unchanged.
    if (target != current && std::rename(current.c_str(), target.c_str()) != 0)
        return false;
    // Fields change only after the move has succeeded, so they keep matching the file on disk.
    filePath = getRelativePath(target);
    fileName = name;
    extension = ext;
    return true;
}

void FileOpertion::cancelDownloadItem() {
    // Removes only the partial file; the task's settings entries stay until they are removed
    // separately.
    const std::string partial = fullpath();
    if (somethingAt(partial))
        deleteFile(partial);
}

Value::Dictionary FileOpertion::encodeWithCoder() const {
    return Value::Dictionary{
        {"FileName", fileName},
        {"Path", path},
        {"Mp3Url", mp3Url},
        {"Filesize", static_cast<std::int64_t>(filesize)},
        {"State", state},
        {"extension", extension},
        {"filePath", filePath},
        {"singer", singer},
        {"album", album},
        {"isSupportBrokenDownload", isSupportBrokenDownload},
        {"taskType", taskType},
        {"contentType", contentType},
        {"request", Value(encodeRequest(request))},
        {"downloadDate", downloadDate},
        {"isUserFileName", isUserFileName},
    };
}

std::optional<FileOpertion> FileOpertion::initWithCoder(const Value::Dictionary& coder) {
    FileOpertion item;
    item.mp3Url = text(coder, "Mp3Url");
    item.filePath = text(coder, "filePath");
    // Mp3Url is the settings key and filePath locates the file, so an entry lacking either one is
    // dropped.
    if (item.mp3Url.empty() || item.filePath.empty())
        return std::nullopt;
    const Value value(coder);
    // Missing numbers read as 0 and missing flags take the given fallback, so an entry without
    // isSupportBrokenDownload counts as supporting it.
    const auto number = [&](const char* key) { return value.find(key) ? value.find(key)->asInteger() : 0; };
    const auto flag = [&](const char* key, bool fallback) {
        return value.find(key) ? value.find(key)->asBool() : fallback;
    };
    item.fileName = text(coder, "FileName");
    item.path = text(coder, "Path");
    item.filesize = static_cast<std::uint64_t>(number("Filesize"));
    item.state = static_cast<std::int32_t>(number("State"));
    item.extension = text(coder, "extension");
    item.singer = text(coder, "singer");
    item.album = text(coder, "album");
    item.isSupportBrokenDownload = flag("isSupportBrokenDownload", true);
    item.taskType = static_cast<std::int32_t>(number("taskType"));
    item.contentType = text(coder, "contentType");
    if (const Value* request = value.find("request"))
        item.request = decodeRequest(*request);
    if (const Value* date = value.find("downloadDate"))
        item.downloadDate = date->asDate();
    item.isUserFileName = flag("isUserFileName", false);
    return item;
}

// Reads the whole list, adds or replaces the entry under the task's URL, and writes the list back;
// saving the same URL twice keeps only the second save.
void FileOpertion::saveDownloadInfoItem(const FileOpertion& item, std::string_view flag) {
    Value::Dictionary list = settings::dictionary(flag).value_or(Value::Dictionary{});
    list[item.mp3Url] = archive(item);
    settings::write(flag, Value(std::move(list)));
}

void FileOpertion::removeDownloadInfoItem(const FileOpertion& item, std::string_view flag) {
    // Nothing is written when the list does not exist yet.
    auto list = settings::dictionary(flag);
    if (!list)
        return;
    list->erase(item.mp3Url);
    settings::write(flag, Value(std::move(*list)));
}

void FileOpertion::removeDownloadInfoAllItem(std::string_view flag) {
    settings::write(flag, Value(Value::Dictionary{}));
}

std::optional<std::vector<FileOpertion>> FileOpertion::getDownloadInfoList(std::string_view flag) {
    const auto list = settings::dictionary(flag);
    // An absent or empty list gives no value; entries that fail to unarchive are skipped, so the
    // returned vector can still be empty.
    if (!list || list->empty())
        return std::nullopt;
    std::vector<FileOpertion> items;
    for (const auto& [url, stored] : *list)
        if (auto item = unarchive(stored))
            items.push_back(std::move(*item));
    return items;
}

void FileOpertion::saveDownloadItem(const FileOpertion& item) {
    saveDownloadInfoItem(item, SYSTEM_DOWNLOAD_LIST);
}
std::optional<std::vector<FileOpertion>> FileOpertion::getDownloadList() {
    return getDownloadInfoList(SYSTEM_DOWNLOAD_LIST);
}
void FileOpertion::saveHadDownloadItem(const FileOpertion& item) {
    saveDownloadInfoItem(item, SYSTEM_HAD_DOWNLOAD_LIST);
}
std::optional<std::vector<FileOpertion>> FileOpertion::getHadDownloadList() {
    return getDownloadInfoList(SYSTEM_HAD_DOWNLOAD_LIST);
}
void FileOpertion::removeHadDownloadItem(const FileOpertion& item) {
    removeDownloadInfoItem(item, SYSTEM_HAD_DOWNLOAD_LIST);
}
void FileOpertion::removeHadDownloadAllItem() {
    removeDownloadInfoAllItem(SYSTEM_HAD_DOWNLOAD_LIST);
}
// Removes the task from the download list, then saves it to the SYSTEM_HAD_DOWNLOAD_LIST list.
void FileOpertion::removeDownloadItem(const FileOpertion& item) {
    removeDownloadInfoItem(item, SYSTEM_DOWNLOAD_LIST);
    saveHadDownloadItem(item);
}
void FileOpertion::removeDownloadItemNotSaveToHad(const FileOpertion& item) {
    removeDownloadInfoItem(item, SYSTEM_DOWNLOAD_LIST);
}
void FileOpertion::removeDownloadAllItem() {
    removeDownloadInfoAllItem(SYSTEM_DOWNLOAD_LIST);
}

// Looks up by the exact URL string that was used as the key when the task was saved.
std::optional<FileOpertion> FileOpertion::getDownloadItem(std::string_view url) {
    const auto list = settings::dictionary(SYSTEM_DOWNLOAD_LIST);
    if (!list)
        return std::nullopt;
    const auto it = list->find(std::string(url));
    return it == list->end() ? std::nullopt : unarchive(it->second);
}

void FileOpertion::saveOnlineItem(const FileOpertion& item) {
    saveDownloadInfoItem(item, SYSTEM_ONLINE_LIST);
}

std::optional<FileOpertion> FileOpertion::getOnlineItem(std::string_view url) {
    const auto list = settings::dictionary(SYSTEM_ONLINE_LIST);
    if (!list)
        return std::nullopt;
    const auto it = list->find(std::string(url));
    return it == list->end() ? std::nullopt : unarchive(it->second);
}

} // namespace vx
