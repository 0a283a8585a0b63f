#pragma once

#include "platform/foundation/Value.hpp"
#include "transfer/session/PeerHistoryStore.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The transfer history: one property-list file per finished transfer, under
// System/Bluetooth/History/<peer name>/<yyyy-MM-dd>/<yyyy-MM-dd HH:mm:ss>.plist in the documents
// folder. Class operations only; every file-system error is swallowed.
class BluetoothUtil {
public:
    using Value = platform::foundation::Value;
    using Date = Value::Date;

    // Header keys.
    static constexpr std::string_view kDisplayName = "Display Name";
    static constexpr std::string_view kActionType = "Action Type";
    static constexpr std::string_view kServerPath = "Server Path";
    static constexpr std::string_view kClientPath = "Client Path";
    static constexpr std::string_view kHistoryList = "History_List";
    // Item record keys.
    static constexpr std::string_view kActionPath = "Action Path";
    static constexpr std::string_view kItemName = "ItemName";
    // How the item ended (an ending's token) and the name it got; a history filed before these
    // were kept has neither.
    static constexpr std::string_view kOutcome = "Outcome";
    static constexpr std::string_view kOutcomeName = "Outcome Name";
    static constexpr std::string_view kIsSuccess = "IsSuccess";
    static constexpr std::string_view kErrorMSG = "Error MSG";
    static constexpr std::string_view kActionResult = "Action Result";

    // The peer folder used when the display name is no usable folder name ("", "..", a NUL).
    static constexpr std::string_view kUnnamedPeer = "Unknown";

    // Full paths, created when missing.
    static std::string ActionSystemDirectory();
    static std::string ActionHistoryDirectory();

    // Writes the header with "History_List" set to `lists`, atomically, into the peer's folder;
    // a file of the same second is replaced. The peer name is a folder name only once reduced to one
    // safe path component. Always true, as a failed write is not the transfer's failure.
    static bool saveHistory(const Value::Dictionary& header, const Value::Array& lists);
    static bool saveHistory(const Value::Dictionary& header, const Value::Array& lists, Date now);
    // The same with the list's `count` items given one at a time, as their members in key order.
    static bool saveHistory(const Value::Dictionary& header, std::size_t count,
                            const PeerHistoryStore::Items& items);

    // Names of the peer folders, in listing order.
    static std::vector<std::string> getActionHistoryList();
    // Full paths of the ".plist" files anywhere below the peer's folder, depth first; empty for a
    // name that is no single safe folder name.
    static std::vector<std::string> getActionHistoryListByHost(std::string_view host);
    static std::vector<std::string> getActionHistoryFiles();

    // The file's root dictionary; nothing when the path is not a file below History or is no
    // dictionary property list.
    static std::optional<Value::Dictionary> getActionHistoryByFullPath(const std::string& path);
    // True when something was removed; a path outside History is refused (false).
    static bool removeActionHistoryByPlist(const std::string& path);
    static bool removeActionHistoryAll();

    static std::string getItemName(const Value::Dictionary& item);
    static std::string bluetoothPath();

    // Where an item record's file lies now: "Action Path" and "ItemName" joined and resolved inside
    // the documents folder; nothing for a record whose path would leave it.
    static std::optional<std::filesystem::path> itemFullPath(const Value::Dictionary& item);
};

} // namespace vx
