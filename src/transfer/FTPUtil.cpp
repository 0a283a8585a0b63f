/*
 * Keeps server-transfer state. Saved servers, preferences and the removal date live in settings,
 * and transfer history lives as files under the system directory's FTP folder through one
 * PeerHistoryStore. Every settings write goes through storeSetting, which rereads after writing.
 * Expiry ties the two together: a history folder survives only while a server of that name is
 * saved, and within it only day folders no older than kHistoryKeepSeconds.
 */
#include "transfer/FTPUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/Settings.hpp"
#include "transfer/session/PeerHistoryStore.hpp"

#include <chrono>
#include <filesystem>

namespace vx {
namespace {

namespace fs = std::filesystem;
// Every write is followed by a reset, so another reader of the file sees it at once.
void storeSetting(const FTPUtil::Value& value, std::string_view key) {
    settings::write(key, value);
    settings::reread();
}

const PeerHistoryStore& history() {
    // Built once on first use and shared. It gets the directory function rather than a fixed path,
    // plus the keys kDisplayName and kHistoryList.
    static const PeerHistoryStore store(&FTPUtil::FTPSystemDirectory, FTPUtil::kDisplayName,
                                        FTPUtil::kHistoryList);
    return store;
}

std::optional<FTPUtil::Value> entryValue(const FTPUtil::Value::Dictionary& entry, std::string_view key) {
    // Returns the stored value itself. A missing key gives nothing, which callers turn into empty,
    // 0 or a skipped size.
    const auto found = entry.find(std::string(key));
    if (found == entry.end())
        return std::nullopt;
    return found->second;
}

} // namespace

std::optional<FTPUtil::Value::Dictionary> FTPUtil::getFTPServersHash() {
    return settings::dictionary(kServersKey);
}

std::optional<FTPUtil::Value> FTPUtil::getFTPServerInfo(const std::string& key) {
    // Nothing when no servers are stored or none has this key.
    const auto servers = getFTPServersHash();
    if (!servers)
        return std::nullopt;
    const auto found = servers->find(key);
    if (found == servers->end())
        return std::nullopt;
    return found->second;
}

bool FTPUtil::saveFTPServerInfo(const Value& record, const std::string& key) {
    auto servers = getFTPServersHash().value_or(Value::Dictionary{});
    // Adding never overwrites: an existing key leaves the stored servers untouched and returns
    // false.
    if (servers.count(key))
        return false;
    servers[key] = record;
    storeSetting(Value(servers), kServersKey);
    return true;
}

bool FTPUtil::removeFTPServerInfo(const std::string& key) {
    auto servers = getFTPServersHash();
    // erase returns the number removed, so an unknown key returns false without writing.
    if (!servers || !servers->erase(key))
        return false;
    // Removing the last server stores an empty Value instead of an empty dictionary.
    storeSetting(servers->empty() ? Value() : Value(*servers), kServersKey);
    return true;
}

std::string FTPUtil::getItemName(const Value::Dictionary& entry) {
    const auto name = entryValue(entry, kResourceName);
    return name ? name->asString() : std::string();
}

std::int64_t FTPUtil::getItemType(const Value::Dictionary& entry) {
    const auto type = entryValue(entry, kResourceType);
    return type ? settings::integerOf(*type) : 0;
}

std::uint64_t FTPUtil::totalFileSize(const Value::Array& entries) {
    std::uint64_t total = 0;
    // Entries that are not dictionaries, or that lack a size, are skipped. For example, sizes 100
    // and 250 plus one entry without a size total 350.
    for (const auto& entry : entries) {
        if (!entry.isDictionary())
            continue;
        if (const auto size = entryValue(entry.asDictionary(), kResourceSize))
            total += static_cast<std::uint64_t>(settings::integerOf(*size));
    }
    return total;
}

std::string FTPUtil::FTPSystemDirectory() {
    // The folder is created on each call before its path is returned.
    const auto path = (fs::path(FileOpertion::getSystemDirectory()) / "FTP").string();
    FileOpertion::createDirectory(path);
    return path;
}

std::string FTPUtil::FTPHistoryDirectory() {
    return history().historyDirectory();
}

bool FTPUtil::saveFTPHistory(const Value::Dictionary& header, const Value::Array& lists) {
    return saveFTPHistory(header, lists, std::chrono::system_clock::now());
}

bool FTPUtil::saveFTPHistory(const Value::Dictionary& header, const Value::Array& lists, Date now) {
    return history().save(header, lists, now);
}

std::vector<std::string> FTPUtil::getFTPHistoryList() {
    return history().peers();
}

std::vector<std::string> FTPUtil::getFTPHistoryFiles() {
    return history().files();
}

std::vector<std::string> FTPUtil::getFTPHistoryListByHost(std::string_view host) {
    return history().filesOf(host);
}

bool FTPUtil::removeFTPHistoryByPlist(const std::string& path) {
    return history().remove(path);
}

bool FTPUtil::removeFTPHistoryAll() {
    return history().removeAll();
}

bool FTPUtil::removeFTPHistoryByHost(std::string_view host) {
    return history().removePeer(host);
}

std::optional<FTPUtil::Value::Dictionary> FTPUtil::getFTPHistoryByFullPath(const std::string& path) {
    return history().read(path);
}

void FTPUtil::saveRemoveDate() {
    storeSetting(Value(std::chrono::system_clock::now()), kRemoveDateKey);
}

FTPUtil::Date FTPUtil::getRemoveDate() {
    // With nothing stored, the first read saves now and returns it, so later reads return that
    // same moment.
    if (const auto stored = settings::date(kRemoveDateKey))
        return *stored;
    const auto now = std::chrono::system_clock::now();
    storeSetting(Value(now), kRemoveDateKey);
    return now;
}

void FTPUtil::removeExpiresHistory() {
    removeExpiresHistory(std::chrono::system_clock::now());
}

void FTPUtil::removeExpiresHistory(Date now) {
    const auto root = fs::path(FTPHistoryDirectory());
    std::vector<std::string> entries;
    CommonUtil::filesnameInCurrentFolder(root.string(), entries, true, nullptr);
    for (const auto& server : entries) {
        const auto serverPath = root / server;
        // Each entry of the history root is treated as a server folder. One with no saved server,
        // or that is not a real directory (a file or a link), is deleted whole.
        if (!getFTPServerInfo(server) || !fs::is_directory(fs::symlink_status(serverPath))) {
            FileOpertion::deleteFile(serverPath.string());
            continue;
        }
        std::vector<std::string> dated;
        CommonUtil::filesnameInCurrentFolder(serverPath.string(), dated, true, nullptr);
        for (const auto& name : dated) {
            // History is filed in day folders; the day's start decides its age.
            const auto day = CommonUtil::StringToDate(name + " 00:00:00");
            // A day folder is removed when its name is not ten characters, does not parse with
            // midnight added, or is older than kHistoryKeepSeconds. If that were 86400, a folder
            // would go once now passed its midnight by more than a day.
            const bool expired = !day || name.size() != 10 ||
                                 std::chrono::duration<double>(now - *day).count() > kHistoryKeepSeconds;
            if (expired)
                FileOpertion::deleteFile((serverPath / name).string());
        }
    }
}

void FTPUtil::saveFTPTransferUpload(std::int64_t value) {
    storeSetting(Value(value), kUploadTypeKey);
}

void FTPUtil::saveFTPTransferDownload(std::int64_t value) {
    storeSetting(Value(value), kDownloadTypeKey);
}

std::int64_t FTPUtil::getFTPTransferUploadType() {
    // Transfer types are stored as plain integers and read back as 0 when unset.
    return settings::integer(kUploadTypeKey, 0);
}

std::int64_t FTPUtil::getFTPTransferDownloadType() {
    return settings::integer(kDownloadTypeKey, 0);
}

void FTPUtil::saveFtpUploadPrompt(bool ask) {
    storeSetting(Value(ask), kUploadPromptKey);
}

void FTPUtil::saveFtpDownloadloadPrompt(bool ask) {
    storeSetting(Value(ask), kDownloadPromptKey);
}

bool FTPUtil::getFtpUploadPrompt() {
    // Both prompts default to on, so asking stays on until false is saved.
    return settings::flag(kUploadPromptKey, true);
}

bool FTPUtil::getFtpDownloadPrompt() {
    return settings::flag(kDownloadPromptKey, true);
}

void FTPUtil::saveFtpProxy(const Value& proxy) {
    storeSetting(proxy, kProxyKey);
}

std::optional<FTPUtil::Value> FTPUtil::getFtpProxy() {
    // Nothing when no proxy is stored.
    return settings::object(kProxyKey);
}

} // namespace vx
