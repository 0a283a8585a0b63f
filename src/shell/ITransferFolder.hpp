#pragma once

#include <string>

namespace vx::shell {

// The face of a file-browser screen that the transfer screen uses: the folder it shows is where a
// transfer sends from and receives into, and its folder watching pauses while files arrive.
class ITransferFolder {
public:
    virtual ~ITransferFolder() = default;
    virtual std::string fullFolderPath() const = 0;
    virtual void clearWatcher() = 0;
    virtual void loadWatcher() = 0;
    virtual void reloadData() = 0;
    virtual void removeAllDownloadIcons() = 0;
};

} // namespace vx::shell
