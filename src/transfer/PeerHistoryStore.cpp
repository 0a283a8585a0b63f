/*
 * Stores transfer history per peer as History/<peer>/<yyyy-MM-dd>/<yyyy-MM-dd HH:mm:ss>.plist
 * under the folder systemDirectory_ returns. The header entry under nameKey_ chooses the peer
 * folder, and listKey_ receives the item list. Reading or deleting a single file goes through
 * isHistoryPath, which requires the path to lie inside the History folder. The per-peer calls
 * accept a peer name only when safePeerName returns it unchanged. historyDirectory creates the
 * History folder on every call, so each operation finds it present.
 */
#include "transfer/PeerHistoryStore.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileKindTable.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "transfer/BluetoothData.hpp"

#include <filesystem>
#include <system_error>

namespace vx {
namespace {

namespace fs = std::filesystem;

// The folder used when the display name is no usable folder name ("", "..", a NUL).
constexpr std::string_view kUnnamedPeer = "Unknown";

} // namespace

std::string PeerHistoryStore::historyDirectory() const {
    const auto path = (fs::path(systemDirectory_()) / "History").string();
    FileOpertion::createDirectory(path);
    return path;
}

bool PeerHistoryStore::isHistoryPath(const std::string& path) const {
    // An empty path is refused before liesInside runs. Calling historyDirectory here also creates
    // the folder.
    return !path.empty() && liesInside(historyDirectory(), fs::path(path));
}

bool PeerHistoryStore::save(const Value::Dictionary& header, const Value::Array& lists, Date now) const {
    const auto found = header.find(std::string(nameKey_));
    // A header without a name entry yields an empty name, which safePeerName then replaces with
    // kUnnamedPeer.
    const auto name = found == header.end() ? std::string() : found->second.asString();
    // The display name comes from the peer: it names one folder here, never a path.
    const auto peer = safePeerName(name).value_or(std::string(kUnnamedPeer));
    const auto peerFolder = fs::path(historyDirectory()) / peer;
    FileOpertion::createDirectory(peerFolder.string());
    // The day folder and the file name are both taken from the same now, so a file always sits in
    // the folder of its own day.
    const auto dateFolder = peerFolder / CommonUtil::dateToString(now, "yyyy-MM-dd");
    FileOpertion::createDirectory(dateFolder.string());
    const auto file = dateFolder / (CommonUtil::dateToString(now, "yyyy-MM-dd HH:mm:ss") + ".plist");
    Value record(header);
    record.mutableDictionary()[std::string(listKey_)] = Value(lists);
    // Two saves from the same peer within one second target the same file.
    record.writeToFile(file);
    return true;
}

std::vector<std::string> PeerHistoryStore::peers() const {
    std::vector<std::string> names;
    CommonUtil::foldersnameOfCurrentDirectory(historyDirectory(), names);
    return names;
}

std::vector<std::string> PeerHistoryStore::filesOf(std::string_view peer) const {
    std::vector<std::string> files;
    const auto name = safePeerName(peer);
    // A name the sanitizer would alter is refused, so the listing never reaches beyond that one
    // peer's folder.
    if (!name || *name != peer)
        return files;
    // Built once and then shared by every call. It restricts the listing to the plist kind.
    static const FileKindTable plistOnly{{"plist", ""}};
    CommonUtil::filesInFolder((fs::path(historyDirectory()) / *name).string(), files, false, &plistOnly);
    return files;
}

std::vector<std::string> PeerHistoryStore::files() const {
    std::vector<std::string> files;
    // A folder whose name fails the check in filesOf contributes no files; it does not abort the
    // whole listing.
    for (const auto& peer : peers()) {
        auto own = filesOf(peer);
        files.insert(files.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return files;
}

std::optional<PeerHistoryStore::Value::Dictionary> PeerHistoryStore::read(const std::string& path) const {
    if (!isHistoryPath(path))
        return std::nullopt;
    auto value = Value::contentsOfFile(path);
    if (!value || !value->isDictionary())
        return std::nullopt;
    return value->asDictionary();
}

bool PeerHistoryStore::remove(const std::string& path) const {
    std::error_code ec;
    // symlink_status checks a link itself rather than its target, and any status error reads as
    // "not existing".
    if (!isHistoryPath(path) || !fs::exists(fs::symlink_status(path, ec)))
        return false;
    FileOpertion::deleteFile(path);
    return true;
}

bool PeerHistoryStore::removeAll() const {
    // Removes every peer at once. The next historyDirectory call recreates an empty History
    // folder.
    FileOpertion::deleteFile(historyDirectory());
    return true;
}

bool PeerHistoryStore::removePeer(std::string_view peer) const {
    const auto name = safePeerName(peer);
    if (!name || *name != peer)
        return false;
    const auto folder = fs::path(historyDirectory()) / *name;
    std::error_code ec;
    // Deletes only an existing real directory; a link or a plain file of that name returns false.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return false;
    FileOpertion::deleteFile(folder.string());
    return true;
}

} // namespace vx
