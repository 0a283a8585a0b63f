#pragma once

#include <string>
#include <vector>

namespace vx::shell {

// The face of the transfer screen that the file browser and the application delegate use.
class BluetoothTransferDelegate {
public:
    virtual ~BluetoothTransferDelegate() = default;
    // Sends the items (full paths) to the connected peer.
    virtual void startUploadFiles(const std::vector<std::string>& paths) = 0;
    // True when a transfer may start now; otherwise tells the user why not and answers false.
    virtual bool checkBluetoothStatus() = 0;
    virtual bool isBusy() const = 0;
    virtual bool isConnected() const = 0;
};

} // namespace vx::shell
