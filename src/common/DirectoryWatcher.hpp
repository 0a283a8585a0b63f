#pragma once

#include <memory>
#include <string_view>

namespace vx {

namespace platform::fswatch {
class FolderWatch;
}

class DirectoryWatcher;

class DirectoryWatcherDelegate {
public:
    virtual ~DirectoryWatcherDelegate() = default;
    // The folder's list of entries changed; the report carries no detail.
    virtual void directoryDidChange(DirectoryWatcher& watcher) = 0;
};

// Tells a delegate, on the main loop, when the list of entries of one folder changes: an item created,
// removed, moved in or out, or renamed directly in the folder, and a file in it written (its size in a
// listing follows, about once a second while it grows). Several changes before the loop turns give one
// report. A watcher watches one folder once; destroying it stops the watch.
class DirectoryWatcher {
public:
    // A watcher that is already watching, or nullptr when the path is empty, the delegate is null or
    // the folder cannot be watched.
    static std::unique_ptr<DirectoryWatcher> watchFolderWithPath(std::string_view path,
                                                                 DirectoryWatcherDelegate* delegate);

    DirectoryWatcher();
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // False when this watcher is already watching or the folder cannot be watched.
    bool startMonitoringDirectory(std::string_view path);
    // Stops the watch; no report arrives afterwards. May be called again.
    void invalidate();

    // Not owned; the delegate must outlive the watch or be cleared first.
    DirectoryWatcherDelegate* delegate() const { return delegate_; }
    void setDelegate(DirectoryWatcherDelegate* delegate) { delegate_ = delegate; }

private:
    void kqueueFired();

    DirectoryWatcherDelegate* delegate_ = nullptr;
    std::unique_ptr<platform::fswatch::FolderWatch> watch_;
};

} // namespace vx
