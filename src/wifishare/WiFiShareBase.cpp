/*
 * Keeps the address lookup and the process-wide login table behind the WiFiShareBase declarations,
 * while the server itself is left to subclasses, which initAndStart drives through the virtual
 * hooks. Logins are added, checked and cleared only while holding one mutex. The table is
 * allocated the first time a guid is added.
 */
#include "wifishare/WiFiShareBase.hpp"

#include "platform/foundation/FileStream.hpp"
#include "platform/net/InterfaceAddresses.hpp"
#include "webserver/core/HTTPServer.hpp"

#include <arpa/inet.h>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace vx {

namespace {

std::mutex& loginLock() {
    static std::mutex lock;
    return lock;
}
// Made on first use, like the table it stands for.
std::unique_ptr<std::map<std::string, std::vector<std::string>, std::less<>>>& loginTable() {
    static std::unique_ptr<std::map<std::string, std::vector<std::string>, std::less<>>> table;
    return table;
}

// The interface that carries the default route (destination 0.0.0.0), from /proc/net/route.
std::optional<std::string> defaultRouteInterface() {
    platform::foundation::InputFile routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags;
        // Lines with fewer than four fields are skipped, and the first line whose destination is
        // all zeros wins.
        if (!(fields >> name >> destination >> gateway >> flags))
            continue;
        if (destination == "00000000")
            return name;
    }
    return std::nullopt;
}

} // namespace

WiFiShareBase::WiFiShareBase(IWifiShare* delegate) : delegate_(delegate) {}

// A running server is stopped before the pointer is released, so any other holder of the
// shared_ptr is left with a stopped server.
WiFiShareBase::~WiFiShareBase() {
    if (webServer_ && webServer_->isRunning())
        webServer_->stop();
    webServer_.reset();
}

void WiFiShareBase::initAndStart() {
    // The delegate held before the two calls is put back afterwards, whatever the subclass's init
    // or start sets delegate_ to.
    IWifiShare* delegate = delegate_;
    initHttpServer();
    startHttpServer();
    delegate_ = delegate;
}

std::optional<std::string> WiFiShareBase::getLocalAddress(std::string_view name) {
    // Matches by substring: "eth0" also matches "veth0", and an empty name matches the first IPv4
    // entry.
    for (const auto& entry : platform::net::interfaceAddresses())
        if (entry.family == AF_INET && entry.name.find(name) != std::string::npos)
            return entry.host;
    return std::nullopt;
}

// Never returns empty, because the last fallback is the loopback text.
std::optional<std::string> WiFiShareBase::address() {
    if (const auto route = defaultRouteInterface())
        if (auto found = getLocalAddress(*route))
            return found;
    if (auto primary = platform::net::primaryIPv4Address())
        return primary;
    return std::string("127.0.0.1");
}

// An empty guid is ignored. Adding the same path twice under one guid stores it twice.
void WiFiShareBase::addLoginGuid(std::string_view guid, std::string_view filepath) {
    if (guid.empty())
        return;
    std::lock_guard lock(loginLock());
    auto& table = loginTable();
    if (!table)
        table = std::make_unique<std::map<std::string, std::vector<std::string>, std::less<>>>();
    (*table)[std::string(guid)].emplace_back(filepath);
}

bool WiFiShareBase::isLoginGuid(std::string_view guid, std::string_view filepath) {
    std::lock_guard lock(loginLock());
    const auto& table = loginTable();
    if (!table || guid.empty())
        return false;
    const auto found = table->find(guid);
    if (found == table->end())
        return false;
    // Paths must match exactly, and a guid unlocks only the paths added under that same guid.
    for (const auto& path : found->second)
        if (path == filepath)
            return true;
    return false;
}

void WiFiShareBase::removeAllLoginGuid() {
    std::lock_guard lock(loginLock());
    // The table is emptied but stays allocated.
    if (loginTable())
        loginTable()->clear();
}

} // namespace vx
