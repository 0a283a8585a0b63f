#pragma once

#include "platform/fswatch/FolderWatch.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vx {

// Tells a viewer, on the main loop, that the file it shows is gone (removed or moved away by the
// browser, the Wi-Fi share or another program), once.
class ShownFileWatch {
public:
    ShownFileWatch() = default;
    ~ShownFileWatch() { stop(); }
    ShownFileWatch(const ShownFileWatch&) = delete;
    ShownFileWatch& operator=(const ShownFileWatch&) = delete;

    // Replaces any earlier watch; a path that does not exist is not watched.
    void watch(const std::string& path, std::function<void()> onGone);
    void stop();
    const std::string& path() const { return path_; }

    // The notice a viewer shows when it closes for that reason.
    static void showRemovedNotice();

private:
    std::string path_;
    std::function<void()> onGone_;
    std::unique_ptr<platform::fswatch::FolderWatch> watch_;
};

} // namespace vx
