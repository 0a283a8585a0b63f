/*
 * Wraps a platform folder watch for one folder. startMonitoringDirectory starts it with a callback
 * that reaches the delegate through kqueueFired, and posts each task the watch hands over to the
 * main loop, so reports run there. invalidate stops and drops the watch, and the destructor calls
 * it, so no report comes after the object is gone.
 */
#include "common/DirectoryWatcher.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/fswatch/FolderWatch.hpp"

#include <string>

namespace vx {

using platform::foundation::MainLoop;
using platform::fswatch::FolderWatch;

DirectoryWatcher::DirectoryWatcher() = default;

DirectoryWatcher::~DirectoryWatcher() {
    invalidate();
}

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::watchFolderWithPath(std::string_view path,
                                                                        DirectoryWatcherDelegate* delegate) {
    if (path.empty() || !delegate)
        return nullptr;
    auto watcher = std::make_unique<DirectoryWatcher>();
    watcher->setDelegate(delegate);
    if (!watcher->startMonitoringDirectory(path))
        return nullptr;
    return watcher;
}

bool DirectoryWatcher::startMonitoringDirectory(std::string_view path) {
    if (watch_ || path.empty())
        return false;
    // The callback captures this, which is why the destructor must stop the watch before the
    // object goes away.
    watch_ = FolderWatch::start(
        std::string(path), [this] { kqueueFired(); },
        [](FolderWatch::Task task) { MainLoop::main().post(std::move(task)); }, nullptr,
        FolderWatch::Watched::EntriesAndContents);
    return watch_ != nullptr;
}

void DirectoryWatcher::invalidate() {
    if (watch_) {
        watch_->stop();
        watch_.reset();
    }
}

void DirectoryWatcher::kqueueFired() {
    if (delegate_)
        delegate_->directoryDidChange(*this);
}

} // namespace vx
