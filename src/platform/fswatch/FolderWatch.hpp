#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace vx::platform::fswatch {

// Watches the list of entries of one folder through inotify: an entry created, removed, moved in or
// out, or renamed directly in the folder; with `Watched::EntriesAndContents` also writes to an entry
// (its size or time changed), reported at most about once a second. Changes inside sub-folders are
// not reported. The kernel events are read on a thread of the watch's own; they are merged so
// that at most one report waits on the receiving loop at a time, and `onChange` always runs there,
// through `post`.
class FolderWatch {
public:
    using Task = std::function<void()>;
    using Poster = std::function<void(Task)>;
    enum class Watched { Entries, EntriesAndContents };

    // nullptr when `folder` is not a folder that can be watched. `errorNumber`, when given, receives
    // the system's reason.
    static std::unique_ptr<FolderWatch> start(const std::filesystem::path& folder, Task onChange, Poster post,
                                              int* errorNumber = nullptr, Watched watched = Watched::Entries);

    // Stops watching; no report runs afterwards, even one already posted. May be called again.
    // Call it on the receiving loop's thread.
    void stop();
    ~FolderWatch();

    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

private:
    struct Shared;
    FolderWatch(std::shared_ptr<Shared> shared, int inotifyFd, int wakeFd, Poster post);
    void readLoop();

    std::shared_ptr<Shared> shared_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    Poster post_;
    std::thread reader_;
};

} // namespace vx::platform::fswatch
