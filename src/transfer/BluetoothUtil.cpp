/*
 * Keeps the peer-transfer history as property-list files under the system directory's
 * Bluetooth/History folder, with one folder per peer name and, inside it, one per day. It also
 * resolves received items against the documents directory. Each directory getter creates its
 * folder on the way, so callers can write at once. Paths handed in by callers must lie inside
 * History before a read or delete, and peer names pass safePeerName before they name a folder.
 */
#include "transfer/BluetoothUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileKindTable.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "transfer/BluetoothData.hpp"

#include <chrono>
#include <system_error>

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string stringFor(const BluetoothUtil::Value::Dictionary& dictionary, std::string_view key) {
    // A missing key yields an empty string. A present key's value goes through asString, whatever
    // its kind.
    const auto found = dictionary.find(std::string(key));
    return found == dictionary.end() ? std::string() : found->second.asString();
}

// Only what lies strictly below History may be read or removed through a path a caller hands in.
bool isHistoryPath(const std::string& path) {
    // An empty path is refused before liesInside is asked. Calling ActionHistoryDirectory here
    // also creates that folder.
    return !path.empty() && liesInside(BluetoothUtil::ActionHistoryDirectory(), fs::path(path));
}

} // namespace

std::string BluetoothUtil::ActionSystemDirectory() {
    // The folder is created on every call, and the path is returned without checking that step.
    const auto path = (fs::path(FileOpertion::getSystemDirectory()) / "Bluetooth").string();
    FileOpertion::createDirectory(path);
    return path;
}

std::string BluetoothUtil::ActionHistoryDirectory() {
    const auto path = (fs::path(ActionSystemDirectory()) / "History").string();
    FileOpertion::createDirectory(path);
    return path;
}

bool BluetoothUtil::saveHistory(const Value::Dictionary& header, const Value::Array& lists) {
    return saveHistory(header, lists, std::chrono::system_clock::now());
}

bool BluetoothUtil::saveHistory(const Value::Dictionary& header, const Value::Array& lists, Date now) {
    // The display name comes from the peer: it names one folder here, never a path.
    const auto peer = safePeerName(stringFor(header, kDisplayName)).value_or(std::string(kUnnamedPeer));
    const auto peerFolder = fs::path(ActionHistoryDirectory()) / peer;
    FileOpertion::createDirectory(peerFolder.string());
    // Records are grouped by day: the folder carries the day, and the file name the full time to
    // the second. Two saves of one peer in the same second therefore share a file name.
    const auto dateFolder = peerFolder / CommonUtil::dateToString(now, "yyyy-MM-dd");
    FileOpertion::createDirectory(dateFolder.string());
    const auto file = dateFolder / (CommonUtil::dateToString(now, "yyyy-MM-dd HH:mm:ss") + ".plist");
    Value record(header);
    // The record is the header with the item list added under kHistoryList; a header entry of that
    // key is replaced.
    record.mutableDictionary()[std::string(kHistoryList)] = Value(lists);
    record.writeToFile(file);
    return true;
}

std::vector<std::string> BluetoothUtil::getActionHistoryList() {
    std::vector<std::string> names;
    CommonUtil::foldersnameOfCurrentDirectory(ActionHistoryDirectory(), names);
    return names;
}

std::vector<std::string> BluetoothUtil::getActionHistoryListByHost(std::string_view host) {
    std::vector<std::string> files;
    const auto name = safePeerName(host);
    // Only a host that safePeerName leaves unchanged is looked up. A name it would alter or refuse
    // gives an empty list rather than another folder.
    if (!name || *name != host)
        return files;
    static const FileKindTable plistOnly{{"plist", ""}};
    // Only files of the plist kind in that peer's folder are listed.
    CommonUtil::filesInFolder((fs::path(ActionHistoryDirectory()) / *name).string(), files, false,
                              &plistOnly);
    return files;
}

std::vector<std::string> BluetoothUtil::getActionHistoryFiles() {
    std::vector<std::string> files;
    // Files are collected peer by peer, in the order getActionHistoryList gives the peers.
    for (const auto& peer : getActionHistoryList()) {
        auto own = getActionHistoryListByHost(peer);
        files.insert(files.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return files;
}

std::optional<BluetoothUtil::Value::Dictionary>
BluetoothUtil::getActionHistoryByFullPath(const std::string& path) {
    if (!isHistoryPath(path))
        return std::nullopt;
    // Anything outside History, unreadable, or not a dictionary at top level yields nothing.
    auto value = Value::contentsOfFile(path);
    if (!value || !value->isDictionary())
        return std::nullopt;
    return value->asDictionary();
}

bool BluetoothUtil::removeActionHistoryByPlist(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link still counts as present. A
    // missing path, or one whose status fails into ec, returns false.
    if (!isHistoryPath(path) || !fs::exists(fs::symlink_status(path, ec)))
        return false;
    FileOpertion::deleteFile(path);
    return true;
}

bool BluetoothUtil::removeActionHistoryAll() {
    // Removes the whole History folder. The call to ActionHistoryDirectory creates it first, and
    // any later call creates it again.
    FileOpertion::deleteFile(ActionHistoryDirectory());
    return true;
}

std::string BluetoothUtil::getItemName(const Value::Dictionary& item) {
    return stringFor(item, kItemName);
}

std::string BluetoothUtil::bluetoothPath() {
    // Only builds the path; unlike the history folders, this one is not created here.
    return (fs::path(FileOpertion::applicationDocumentsDirectory()) / "Bluetooth Received").string();
}

std::optional<fs::path> BluetoothUtil::itemFullPath(const Value::Dictionary& item) {
    // The action path and item name are joined as plain strings, so the action path has to end
    // with its separator. resolveInside decides whether the result stays under the documents
    // directory.
    return resolveInside(FileOpertion::applicationDocumentsDirectory(),
                         stringFor(item, kActionPath) + stringFor(item, kItemName));
}

} // namespace vx
