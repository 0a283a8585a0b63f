/*
 * Reads and caches facts about one log file path: lstat attributes, the statx birth or
 * modification time, and an extended attribute that marks the file archived. Each cache is filled
 * on first read, failed reads included, and is kept until reset. renameFile calls reset after
 * moving the file. Every call acts on a link itself, never on its target.
 */
#include "webserver/logging/HSLogFileInfo.hpp"

#include "platform/foundation/Log.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/xattr.h>

namespace vx {

namespace fs = std::filesystem;
using platform::foundation::log;
using platform::foundation::LogLevel;

namespace {

HSLogFileInfo::Date fromTimespec(std::int64_t seconds, std::int64_t nanoseconds) {
    // The parts are added before converting, so 10 s and 500000000 ns become 10.5 s, truncated to
    // the resolution of Date's duration.
    return HSLogFileInfo::Date(std::chrono::duration_cast<HSLogFileInfo::Date::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

std::string isoText(const std::optional<HSLogFileInfo::Date>& date) {
    if (!date)
        return "(null)";
    // Whole seconds since the epoch, truncated toward zero, as plain digits.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
    return std::to_string(seconds);
}

} // namespace

std::shared_ptr<HSLogFileInfo> HSLogFileInfo::logFileWithPath(std::string filePath) {
    return std::make_shared<HSLogFileInfo>(std::move(filePath));
}

HSLogFileInfo::HSLogFileInfo(std::string filePath) : filePath_(std::move(filePath)) {}

const std::string& HSLogFileInfo::fileName() {
    if (!fileName_)
        fileName_ = fs::path(filePath_).filename().string();
    return *fileName_;
}

const struct stat* HSLogFileInfo::fileAttributes() {
    if (!attributesRead_) {
        struct stat info {};
        if (::lstat(filePath_.c_str(), &info) == 0)
            fileAttributes_ = info;
        // Set even when lstat fails, so a missing file keeps reporting null attributes, and size
        // 0, until reset.
        attributesRead_ = true;
    }
    return fileAttributes_ ? &*fileAttributes_ : nullptr;
}

std::optional<HSLogFileInfo::Date> HSLogFileInfo::creationDate() {
    if (!creationRead_) {
        struct statx info {};
        const int result =
            ::statx(AT_FDCWD, filePath_.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info);
        // A failing call leaves the date empty, and since it is marked read it stays empty until
        // reset.
        if (result != 0) {
            log(LogLevel::Warning, "HSLogFileInfo: creationDate(" + filePath_ +
                                       "): getattrlist result = " + std::to_string(result));
        } else if (info.stx_mask & STATX_BTIME) {
            creationDate_ = fromTimespec(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
        } else {
            // The file system reported no birth time in stx_mask, so the modification time stands
            // in.
            creationDate_ = fromTimespec(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
        }
        creationRead_ = true;
    }
    return creationDate_;
}

std::optional<HSLogFileInfo::Date> HSLogFileInfo::modificationDate() {
    const struct stat* info = fileAttributes();
    if (!info)
        return std::nullopt;
    // Comes from the cached lstat, so writes made after the first read are not seen until reset.
    return fromTimespec(info->st_mtim.tv_sec, info->st_mtim.tv_nsec);
}

std::uint64_t HSLogFileInfo::fileSize() {
    const struct stat* info = fileAttributes();
    return info ? static_cast<std::uint64_t>(info->st_size) : 0;
}

double HSLogFileInfo::age(Date now) {
    const auto created = creationDate();
    if (!created)
        return 0;
    // Negative when now is earlier than the creation date; 0 when that date is unknown.
    return std::chrono::duration<double>(now - *created).count();
}

bool HSLogFileInfo::isArchived() {
    return hasExtendedAttributeWithName(archivedAttributeName);
}

void HSLogFileInfo::setIsArchived(bool archived) {
    if (archived)
        addExtendedAttributeWithName(archivedAttributeName);
    else
        removeExtendedAttributeWithName(archivedAttributeName);
}

std::string HSLogFileInfo::description() {
    const std::string path = filePath_;
    return "{\n    filePath = \"" + path + "\";\n    fileName = \"" + fileName() +
           "\";\n    fileAttributes = " + (fileAttributes() ? "{...}" : "(null)") +
           ";\n    creationDate = " + isoText(creationDate()) +
           ";\n    modificationDate = " + isoText(modificationDate()) +
           ";\n    fileSize = " + std::to_string(fileSize()) +
           ";\n    age = " + std::to_string(age(std::chrono::system_clock::now())) +
           ";\n    isArchived = " + (isArchived() ? "1" : "0") + ";\n}";
}

void HSLogFileInfo::reset() {
    fileName_.reset();
    attributesRead_ = false;
    fileAttributes_.reset();
    creationRead_ = false;
    creationDate_.reset();
}

void HSLogFileInfo::renameFile(const std::string& newName) {
    if (newName == fileName())
        return;
    const std::string newPath = (fs::path(filePath_).parent_path() / newName).string();
    std::error_code error;
    fs::rename(filePath_, newPath, error);
    if (error)
        log(LogLevel::Warning, "HSLogFileInfo: Error renaming file (" + fileName() + "): " + error.message());
    filePath_ = newPath;
    // The new path is kept even when the rename failed, and clearing the caches makes later reads
    // look at that path.
    reset();
}

bool HSLogFileInfo::hasExtendedAttributeWithName(const std::string& name) const {
    // With a null buffer, lgetxattr returns the value's length, which is 0 for the empty marker,
    // or -1 when the attribute is absent or unreadable.
    return ::lgetxattr(filePath_.c_str(), name.c_str(), nullptr, 0) >= 0;
}

void HSLogFileInfo::addExtendedAttributeWithName(const std::string& name) {
    // Flags 0 create the attribute or replace an existing one, with an empty value.
    if (::lsetxattr(filePath_.c_str(), name.c_str(), "", 0, 0) != 0)
        log(LogLevel::Warning,
            "HSLogFileInfo: setxattr(" + name + ", " + filePath_ + "): error = " + std::to_string(errno));
}

void HSLogFileInfo::removeExtendedAttributeWithName(const std::string& name) {
    // ENODATA means the attribute was already absent, which is the intended end state, so it is
    // not logged.
    if (::lremovexattr(filePath_.c_str(), name.c_str()) != 0 && errno != ENODATA)
        log(LogLevel::Warning,
            "HSLogFileInfo: removexattr(" + name + ", " + filePath_ + "): error = " + std::to_string(errno));
}

bool HSLogFileInfo::reverseCompareByCreationDate(HSLogFileInfo& a, HSLogFileInfo& b) {
    // A file with no readable date counts as the epoch, so it sorts as the oldest.
    return a.creationDate().value_or(Date{}) > b.creationDate().value_or(Date{});
}

bool HSLogFileInfo::reverseCompareByModificationDate(HSLogFileInfo& a, HSLogFileInfo& b) {
    return a.modificationDate().value_or(Date{}) > b.modificationDate().value_or(Date{});
}

} // namespace vx
