/*
 * Keeps one history per service type as plist files. historyTypeDirectory accepts a type only when
 * safePeerName returns it unchanged, so the type is one folder name, and it creates that folder
 * under the support system directory. HistoryDirectory adds and creates "History" beneath it. Each
 * save merges the caller's header with the item list and writes one file named by the time. The
 * cloud-drive calls that delete or read a single file act only on paths that liesInside places
 * within the CloudDrive history folder.
 */
#include "transfer/HistoryUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "transfer/session/BluetoothData.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace vx {
namespace {

namespace fs = std::filesystem;

// An empty path is refused before the containment check. HistoryDirectory creates the folder as a
// side effect.
bool isCloudDriveHistoryPath(const std::string& path) {
    return !path.empty() &&
           liesInside(HistoryUtil::HistoryDirectory(HistoryUtil::kCloudDrive), fs::path(path));
}

} // namespace

std::string HistoryUtil::historyTypeDirectory(std::string_view type) {
    const auto name = safePeerName(type);
    // Any type the sanitizer rejects or alters yields an empty path, and callers treat that as
    // failure.
    if (!name || *name != type)
        return {};
    const auto path = (fs::path(FileOpertion::getSupportSystemDirectory()) / *name).string();
    FileOpertion::createDirectory(path);
    return path;
}

std::string HistoryUtil::HistoryDirectory(std::string_view type) {
    const auto typeFolder = historyTypeDirectory(type);
    if (typeFolder.empty())
        return {};
    const auto path = (fs::path(typeFolder) / "History").string();
    FileOpertion::createDirectory(path);
    return path;
}

bool HistoryUtil::saveHistory(const Value::Dictionary& header, const Value::Array& lists,
                              std::string_view type) {
    return saveHistory(header, lists, type, std::chrono::system_clock::now());
}

bool HistoryUtil::saveHistory(const Value::Dictionary& header, const Value::Array& lists,
                              std::string_view type, Date now) {
    const auto folder = HistoryDirectory(type);
    // An unusable type makes the save fail before anything is written.
    if (folder.empty())
        return false;
    Value record(header);
    // The item list overwrites any header entry already stored under kHistoryListInfo.
    record.mutableDictionary()[std::string(kHistoryListInfo)] = Value(lists);
    // Two saves within the same second produce the same file name.
    record.writeToFile(fs::path(folder) / (CommonUtil::dateToString(now, "yyyy-MM-dd HH:mm:ss") + ".plist"));
    return true;
}

bool HistoryUtil::saveCloudDriveHistory(const Value::Dictionary& header, const Value::Array& lists) {
    return saveHistory(header, lists, kCloudDrive);
}

std::vector<std::string> HistoryUtil::getCloudDriveHistoryList() {
    std::vector<std::string> files;
    CommonUtil::filesInFolder(HistoryDirectory(kCloudDrive), files, false, nullptr);
    return files;
}

std::vector<std::string> HistoryUtil::getCloudDriveHistoryFiles() {
    return getCloudDriveHistoryList();
}

bool HistoryUtil::removeCloudDriveHistoryByPlist(const std::string& path) {
    std::error_code ec;
    // symlink_status judges a link by itself rather than by its target. With the error code, a
    // failed status reads as "not existing" instead of throwing.
    if (!isCloudDriveHistoryPath(path) || !fs::exists(fs::symlink_status(path, ec)))
        return false;
    FileOpertion::deleteFile(path);
    return true;
}

bool HistoryUtil::removeCloudDriveHistoryAll() {
    // Removes the whole History folder. The next HistoryDirectory call recreates it empty.
    FileOpertion::deleteFile(HistoryDirectory(kCloudDrive));
    return true;
}

std::optional<HistoryUtil::Value::Dictionary>
HistoryUtil::getHistoryContentsByFullPath(const std::string& path) {
    if (!isCloudDriveHistoryPath(path))
        return std::nullopt;
    auto value = Value::contentsOfFile(path);
    if (!value || !value->isDictionary())
        return std::nullopt;
    return value->asDictionary();
}

} // namespace vx
