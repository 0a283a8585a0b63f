/*
 * Declares a static-only interface over stored server records, transfer settings and the
 * server-transfer history. Callers pass and receive records as platform Value dictionaries and
 * arrays, and look up or remove a server record by a string key. Directory-listing entries are
 * read through the resource keys. The history calls that take a Date accept the reference time
 * from the caller.
 */
#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Server records, server-transfer settings (user defaults) and the server-transfer history under
// System/FTP/History in the documents folder. Class operations only.
class FTPUtil {
public:
    using Value = platform::foundation::Value;
    using Date = Value::Date;

    // Keys of stored entries. The two transfer-type keys match the int64 getters and setters
    // below, the two prompt keys match the bool ones, and the proxy key matches the Value pair.
    static constexpr std::string_view kServersKey = "SystemFtpServers";
    static constexpr std::string_view kUploadTypeKey = "SystemFtpTransferUploadType";
    static constexpr std::string_view kDownloadTypeKey = "SystemFtpTransferDownloadType";
    static constexpr std::string_view kUploadPromptKey = "SystemFtpUploadPrompt";
    static constexpr std::string_view kDownloadPromptKey = "SystemFtpDownloadPrompt";
    static constexpr std::string_view kProxyKey = "SystemFtpProxy";
    static constexpr std::string_view kRemoveDateKey = "System_Remove_Date_All";
    static constexpr std::string_view kDisplayName = "FTP_DisplayName";
    static constexpr std::string_view kHistoryList = "FTP_History_List";
    // Keys of a server directory-listing entry.
    static constexpr std::string_view kResourceName = "ResourceName";
    static constexpr std::string_view kResourceType = "ResourceType";
    static constexpr std::string_view kResourceSize = "ResourceSize";
    // Dated folders older than this are swept.
    static constexpr double kHistoryKeepSeconds = 777'600;

    // An empty optional means no dictionary or record could be returned. The save and remove calls
    // report their outcome as a bool.
    static std::optional<Value::Dictionary> getFTPServersHash();
    static std::optional<Value> getFTPServerInfo(const std::string& key);
    static bool saveFTPServerInfo(const Value& record, const std::string& key);
    static bool removeFTPServerInfo(const std::string& key);

    // getItemName and getItemType read one listing entry. totalFileSize takes a whole listing and
    // returns an unsigned 64-bit total.
    static std::string getItemName(const Value::Dictionary& entry);
    static std::int64_t getItemType(const Value::Dictionary& entry);
    static std::uint64_t totalFileSize(const Value::Array& entries);

    static std::string FTPSystemDirectory();
    static std::string FTPHistoryDirectory();
    static bool saveFTPHistory(const Value::Dictionary& header, const Value::Array& lists);
    static bool saveFTPHistory(const Value::Dictionary& header, const Value::Array& lists, Date now);
    static std::vector<std::string> getFTPHistoryList();
    static std::vector<std::string> getFTPHistoryFiles();
    static std::vector<std::string> getFTPHistoryListByHost(std::string_view host);
    static bool removeFTPHistoryByPlist(const std::string& path);
    static bool removeFTPHistoryAll();
    static bool removeFTPHistoryByHost(std::string_view host);
    static std::optional<Value::Dictionary> getFTPHistoryByFullPath(const std::string& path);

    // The removal date is a Value::Date, kept under kRemoveDateKey by name.
    static void saveRemoveDate();
    static Date getRemoveDate();
    // Removes the folders of servers without a record, and inside the others every entry that is no
    // dated folder ("yyyy-MM-dd") or is older than nine days.
    static void removeExpiresHistory();
    // Takes the reference time as an argument. The keep limit of 777,600 seconds is nine days of
    // 86,400 seconds each, so a dated folder expires once it is more than that older than now.
    static void removeExpiresHistory(Date now);

    // Transfer types are int64 values, while the prompt settings are plain bools.
    static void saveFTPTransferUpload(std::int64_t value);
    static void saveFTPTransferDownload(std::int64_t value);
    static std::int64_t getFTPTransferUploadType();
    static std::int64_t getFTPTransferDownloadType();
    static void saveFtpUploadPrompt(bool ask);
    static void saveFtpDownloadloadPrompt(bool ask);
    static bool getFtpUploadPrompt();
    static bool getFtpDownloadPrompt();
    static void saveFtpProxy(const Value& proxy);
    static std::optional<Value> getFtpProxy();
};

} // namespace vx
