#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::browser {

class FileManagerController;

// Zip and unzip of the chosen items: the unzip sheet, the archive password, the jobs, and the notice
// each ends with.
class ArchiveFlow {
public:
    explicit ArchiveFlow(FileManagerController& screen) : screen_(screen) {}

    // The toolbar's Zip: the chosen items' locks are asked for, then they are zipped.
    void compress();
    // Zips the chosen items into the shown folder as a job.
    void compressNow();
    // The unzip choices for the chosen archives: here or into a new folder, with a password for RAR.
    void showUnzipSheet();
    // Unpacks the chosen archives as a job. Only a password typed for the archives themselves is used.
    void decompress(std::optional<std::string> password = std::nullopt);
    // 0 and 2 unpack into the shown folder, 1 and 3 into a new folder per archive; 2 and 3 ask for
    // a password first.
    std::int32_t unzipMode() const { return unzipMode_; }
    void setUnzipMode(std::int32_t mode) { unzipMode_ = mode; }
    // The notice key the last zip or unzip ended with ("" while none ended).
    const std::string& lastArchiveMessage() const { return lastArchiveMessage_; }

private:
    void askPassword(const std::string& archive);
    // One notice: the outcome, then each further notice key on a line of its own (why it failed).
    void finish(const std::string& message, bool cancelled, const std::vector<std::string>& notices = {});

    FileManagerController& screen_;
    std::int32_t unzipMode_ = 0;
    std::string lastArchiveMessage_;
};

} // namespace vx::browser
