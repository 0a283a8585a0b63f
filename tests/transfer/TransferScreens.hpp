/*
 * Shared helpers for tests that drive the transfer screens: a main-loop wait capped at sixty
 * seconds, peer session options for a loopback link, and a folder screen that records its watcher
 * state and how often it was reloaded.
 */
#pragma once

#include "TransferFiles.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/ui/NavigationController.hpp"
#include "shell/ITransferFolder.hpp"
#include "transfer/BluetoothController.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace transfertest {

using namespace vx;
namespace ui = vx::platform::ui;
namespace peer = vx::platform::peer;
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;

// Returns false when sixty seconds pass before the condition holds.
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
    // Starts true, as for a screen already watching; clearWatcher and loadWatcher switch it.
    bool watching = true;
    int reloads = 0;

private:
    std::string folder_;
};

} // namespace transfertest
