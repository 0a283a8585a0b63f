#pragma once

#include "platform/photos/AssetsLibrary.hpp"
#include "platform/photos/SharedLibrary.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::photos {

// Saves files into the photo library one at a time, as one shared job: its state is reached from
// the thread that starts it, the library's queue and the main thread. Each file's end is announced
// by "PhotoImportFinishedItemNotification" (its "result"), the end of all by
// "PhotoImportFinishedNotification"; the progress text ("Importing...[n/m]") reaches the target on
// the main thread, and the import goes on once it has run, so a stop asked from it holds for the
// next file. A file the library answers busy is tried again without being counted twice.
class LibraryImport {
public:
    enum class Kind { Picture, Video, Other };
    using ProgressTarget = std::function<void(const std::string& text)>;
    // What the import asks of its caller's file rules.
    struct Rules {
        // The files to save for the paths asked for (folders: their media files).
        std::function<std::vector<std::string>(const std::vector<std::string>& paths)> files;
        std::function<Kind(const std::string& file)> kindOf;
        // A moved file, once saved.
        std::function<void(const std::string& file)> removeSource;
    };

    static LibraryImport& shared();

    // Starts saving the files; returns once the first file is under way.
    void begin(const std::vector<std::string>& paths, ProgressTarget target, Rules rules);
    bool isBusy() const;

    void setLibrary(std::shared_ptr<AssetsLibrary> library) { library_.set(std::move(library)); }
    void setIsCopy(bool isCopy);
    bool isCopy() const;
    // Asks the running import to end before its next file.
    void setIsStop(bool isStop);
    bool isStop() const;
    std::uint32_t totalCount() const;
    std::uint32_t updateCount() const;
    void stopAction();

private:
    LibraryImport() = default;
    void importFileToLibrary(const std::string& file);
    void saveVideoFile(const std::string& file);
    void finistedItem(std::int64_t result);
    void writeEnded(std::int64_t code);
    // Ends the head file's turn: shows the progress text when the file was `counted`, then announces
    // the item's end, from whichever thread the turn ended on.
    void itemEnded(std::int64_t code, bool counted);
    void runChain(std::string file);
    // Main thread.
    void sendProgress();

    mutable std::mutex mutex_;
    std::deque<std::string> importFiles_;
    std::uint32_t totalCount_ = 0;
    std::uint32_t updateCount_ = 0;
    ProgressTarget target_;
    Rules rules_;
    bool isSearching_ = false;
    bool isStop_ = false;
    bool isCopy_ = true;
    bool lastSaved_ = false; // the head file's write completed without error
    LibrarySlot library_;
    // Files whose start was asked for while an earlier start was still on this thread's stack: run by
    // that earlier start's loop, so a long run of files answered at once never deepens the stack.
    bool starting_ = false;
    std::optional<std::string> pendingStart_;
};

} // namespace vx::platform::photos
