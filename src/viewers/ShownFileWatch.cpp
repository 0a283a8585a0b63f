/*
 * Watches the shown file's parent folder. After any folder event that leaves the file missing, it
 * stops watching and calls the callback once, on the main loop.
 */
#include "viewers/ShownFileWatch.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "shell/MessageUtil.hpp"

#include <filesystem>

namespace vx {

namespace fs = std::filesystem;

void ShownFileWatch::watch(const std::string& path, std::function<void()> onGone) {
    stop();
    std::error_code error;
    // An empty or missing path leaves the watch stopped, and onGone is dropped.
    if (path.empty() || !fs::exists(path, error))
        return;
    path_ = path;
    onGone_ = std::move(onGone);
    watch_ = platform::fswatch::FolderWatch::start(
        fs::path(path).parent_path(),
        [this] {
            std::error_code missing;
            if (fs::exists(path_, missing))
                return;
            // The callback is moved out before stop() clears onGone_, so it survives. It runs only
            // after the watch has stopped, which lets it start a new watch.
            auto gone = std::move(onGone_);
            stop();
            if (gone)
                gone();
        },
        [](platform::fswatch::FolderWatch::Task task) {
            platform::foundation::MainLoop::main().post(std::move(task));
        });
}

void ShownFileWatch::stop() {
    if (watch_)
        watch_->stop();
    watch_.reset();
    onGone_ = {};
}

void ShownFileWatch::showRemovedNotice() {
    shell::MessageUtil::alertMsg(platform::foundation::localizedString("FileRemovedWhileShown"));
}

} // namespace vx
