#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/ui/NavigationController.hpp"
#include "shell/ITransferFolder.hpp"
#include "transfer/BluetoothController.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace transfertest {

using namespace vx;
namespace ui = vx::platform::ui;
namespace peer = vx::platform::peer;
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;

inline bool waitFor(const std::function<bool()>& condition) {
    return MainLoop::main().runUntil(condition, std::chrono::seconds(60));
}

inline peer::PeerSessionOptions loopback(std::string name = {}) {
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    options.displayName = std::move(name);
    return options;
}

// A browser screen as the transfer screen sees it.
class FolderScreen : public ui::ViewController, public shell::ITransferFolder {
public:
    explicit FolderScreen(std::string folder) : folder_(std::move(folder)) {}
    std::string fullFolderPath() const override { return folder_; }
    void clearWatcher() override { watching = false; }
    void loadWatcher() override { watching = true; }
    void reloadData() override { ++reloads; }
    void removeAllDownloadIcons() override {}
    bool watching = true;
    int reloads = 0;

private:
    std::string folder_;
};

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ at every offset of a chunk, so a misplaced chunk shows.
inline std::string pattern(std::size_t length, unsigned seed = 1) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 40960) & 0xff);
    return bytes;
}

// Every entry below a folder: relative path → contents ("<dir>" for folders).
inline std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries[entry.path().lexically_relative(root).string()] =
            entry.is_directory() ? std::string("<dir>") : readFile(entry.path());
    return entries;
}

} // namespace transfertest
