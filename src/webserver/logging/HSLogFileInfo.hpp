#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace vx {

// The facts of one log file, each read from the file system on first request and kept until
// reset(). The file itself is never followed when it is a link.
class HSLogFileInfo {
public:
    using Date = std::chrono::system_clock::time_point;

    // Marks a log file as archived (no longer written to).
    static constexpr const char* archivedAttributeName = "user.loghub.log.archived";

    static std::shared_ptr<HSLogFileInfo> logFileWithPath(std::string filePath);
    explicit HSLogFileInfo(std::string filePath);

    const std::string& filePath() const { return filePath_; }
    const std::string& fileName();
    // Null when the file cannot be examined.
    const struct stat* fileAttributes();
    // Birth time where the file system keeps one, else the modification time.
    std::optional<Date> creationDate();
    std::optional<Date> modificationDate();
    std::uint64_t fileSize();
    // Seconds since creation, as of `now`.
    double age(Date now);

    bool isArchived();
    void setIsArchived(bool archived);

    std::string description();
    void reset();
    // Moves the file to `fileName` in the same folder; the info takes the new path either way.
    void renameFile(const std::string& fileName);

    bool hasExtendedAttributeWithName(const std::string& name) const;
    void addExtendedAttributeWithName(const std::string& name);
    void removeExtendedAttributeWithName(const std::string& name);

    bool operator==(const HSLogFileInfo& other) const { return filePath_ == other.filePath_; }
    // True when a is newer than b (sorting with it puts the newest first).
    static bool reverseCompareByCreationDate(HSLogFileInfo& a, HSLogFileInfo& b);
    static bool reverseCompareByModificationDate(HSLogFileInfo& a, HSLogFileInfo& b);

private:
    std::string filePath_;
    std::optional<std::string> fileName_;
    bool attributesRead_ = false;
    std::optional<struct stat> fileAttributes_;
    bool creationRead_ = false;
    std::optional<Date> creationDate_;
};

} // namespace vx
