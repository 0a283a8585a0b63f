/*
 * Static helpers for the transfer history and for received items. Each history call goes to one
 * PeerHistoryStore, made on first use and given ActionSystemDirectory as the way to find its root,
 * plus the display-name and list keys as the header keys it reads and writes. The other calls
 * build paths under the documents folder, and itemFullPath resolves an item record's path inside
 * that folder.
 */
#include "transfer/session/BluetoothUtil.hpp"

#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "transfer/session/PeerHistoryStore.hpp"

#include <chrono>
#include <system_error>

namespace vx {
namespace {

namespace fs = std::filesystem;

// A missing key gives an empty string, so callers can join names without checking first.
std::string stringFor(const BluetoothUtil::Value::Dictionary& dictionary, std::string_view key) {
    const auto found = dictionary.find(std::string(key));
    return found == dictionary.end() ? std::string() : found->second.asString();
}

// Function-local static, built once on the first call (initialisation is thread-safe since C++11):
// every history call shares this store and its two keys.
const PeerHistoryStore& store() {
    static const PeerHistoryStore history(&BluetoothUtil::ActionSystemDirectory, BluetoothUtil::kDisplayName,
                                          BluetoothUtil::kHistoryList);
    return history;
}

} // namespace

// The store calls this for every history operation, so the folder is created again whenever it has
// gone missing.
std::string BluetoothUtil::ActionSystemDirectory() {
    const auto path = (fs::path(FileOpertion::getSystemDirectory()) / "Bluetooth").string();
    FileOpertion::createDirectory(path);
    return path;
}

std::string BluetoothUtil::ActionHistoryDirectory() {
    return store().historyDirectory();
}

bool BluetoothUtil::saveHistory(const Value::Dictionary& header, const Value::Array& lists) {
    // Stamps the record with the current wall-clock time; the Date overload lets a caller choose
    // the time, and with it the file's name.
    return saveHistory(header, lists, std::chrono::system_clock::now());
}

bool BluetoothUtil::saveHistory(const Value::Dictionary& header, const Value::Array& lists, Date now) {
    return store().save(header, lists, now);
}

bool BluetoothUtil::saveHistory(const Value::Dictionary& header, std::size_t count,
                                const PeerHistoryStore::Items& items) {
    return store().save(header, count, items, std::chrono::system_clock::now());
}

std::vector<std::string> BluetoothUtil::getActionHistoryList() {
    return store().peers();
}

std::vector<std::string> BluetoothUtil::getActionHistoryListByHost(std::string_view host) {
    return store().filesOf(host);
}

std::vector<std::string> BluetoothUtil::getActionHistoryFiles() {
    return store().files();
}

std::optional<BluetoothUtil::Value::Dictionary>
BluetoothUtil::getActionHistoryByFullPath(const std::string& path) {
    return store().read(path);
}

bool BluetoothUtil::removeActionHistoryByPlist(const std::string& path) {
    return store().remove(path);
}

bool BluetoothUtil::removeActionHistoryAll() {
    return store().removeAll();
}

std::string BluetoothUtil::getItemName(const Value::Dictionary& item) {
    return stringFor(item, kItemName);
}

std::string BluetoothUtil::bluetoothPath() {
    return (fs::path(FileOpertion::applicationDocumentsDirectory()) / "Bluetooth Received").string();
}

// The two strings are joined without a separator: "dir/" and "a.txt" give "dir/a.txt", while "dir"
// and "a.txt" give "dira.txt". resolveInside then decides whether the result stays inside the
// documents folder.
std::optional<fs::path> BluetoothUtil::itemFullPath(const Value::Dictionary& item) {
    return resolveInside(FileOpertion::applicationDocumentsDirectory(),
                         stringFor(item, kActionPath) + stringFor(item, kItemName));
}

} // namespace vx
