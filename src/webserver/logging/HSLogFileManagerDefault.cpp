/*
 * Keeps log files in one folder, which is created on demand with owner-only access; each file is
 * named "log-", six uppercase hex digits and ".txt". Listing accepts only regular files whose
 * names fit that pattern. Sorting puts them newest first by creation date, then by modification
 * date. Creating a file tries random names until an exclusive open succeeds, then prunes archived
 * files beyond the maximum. Changing the maximum prunes again on the hub's logging queue.
 */
#include "webserver/logging/HSLogFileManagerDefault.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "webserver/logging/HSLog.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace fs = std::filesystem;

std::shared_ptr<HSLogFileManagerDefault> HSLogFileManagerDefault::create(std::string logsDirectory) {
    if (logsDirectory.empty())
        logsDirectory = defaultLogsDirectory();
    return std::shared_ptr<HSLogFileManagerDefault>(new HSLogFileManagerDefault(std::move(logsDirectory)));
}

HSLogFileManagerDefault::HSLogFileManagerDefault(std::string logsDirectory)
    : logsDirectory_(std::move(logsDirectory)) {}

std::string HSLogFileManagerDefault::defaultLogsDirectory() {
    return (platform::foundation::ApplicationHome::documents() / "Logs").string();
}

std::string HSLogFileManagerDefault::logsDirectory() {
    std::error_code error;
    if (!fs::exists(logsDirectory_, error)) {
        const fs::path folder(logsDirectory_);
        // Parents come from create_directories and the last folder from mkdir, so only that folder
        // is asked for mode 0700. EEXIST is tolerated for when another thread or process made it
        // first. The path is returned even when creation failed.
        if (folder.has_parent_path())
            fs::create_directories(folder.parent_path(), error);
        if (::mkdir(logsDirectory_.c_str(), 0700) != 0 && errno != EEXIST)
            platform::foundation::log(platform::foundation::LogLevel::Warning,
                                      "HSFileLogManagerDefault: Error creating logsDirectory: " +
                                          std::string(std::strerror(errno)));
    }
    return logsDirectory_;
}

bool HSLogFileManagerDefault::isLogFile(std::string_view fileName) {
    if (fileName.size() < 10 || !fileName.starts_with("log-"))
        return false;
    // Only the six characters after "log-" are checked, uppercase only, and the suffix is not.
    // "log-1A2B3C.txt" passes; "log-1a2b3c.txt" and "log-12.txt" do not.
    return std::all_of(fileName.begin() + 4, fileName.begin() + 10, [](char c) {
        return std::string_view("0123456789ABCDEF").find(c) != std::string_view::npos;
    });
}

std::vector<std::string> HSLogFileManagerDefault::unsortedLogFilePaths() {
    std::vector<std::string> paths;
    std::error_code error;
    // An unreadable folder sets error and yields an empty list.
    for (const auto& entry : fs::directory_iterator(logsDirectory(), error)) {
        std::error_code statusError;
        // Links are skipped whatever they point at: neither written nor removed.
        if (entry.symlink_status(statusError).type() == fs::file_type::regular &&
            isLogFile(entry.path().filename().string()))
            paths.push_back(entry.path().string());
    }
    return paths;
}

std::vector<std::string> HSLogFileManagerDefault::unsortedLogFileNames() {
    std::vector<std::string> names;
    for (const auto& path : unsortedLogFilePaths())
        names.push_back(fs::path(path).filename().string());
    return names;
}

std::vector<std::shared_ptr<HSLogFileInfo>> HSLogFileManagerDefault::unsortedLogFileInfos() {
    std::vector<std::shared_ptr<HSLogFileInfo>> infos;
    for (auto& path : unsortedLogFilePaths())
        infos.push_back(HSLogFileInfo::logFileWithPath(std::move(path)));
    return infos;
}

std::vector<std::shared_ptr<HSLogFileInfo>> HSLogFileManagerDefault::sortedLogFileInfos() {
    auto infos = unsortedLogFileInfos();
    std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) {
        if (HSLogFileInfo::reverseCompareByCreationDate(*a, *b))
            return true;
        if (HSLogFileInfo::reverseCompareByCreationDate(*b, *a))
            return false;
        // Created within the clock's resolution: the one written last counts as newer.
        return HSLogFileInfo::reverseCompareByModificationDate(*a, *b);
    });
    return infos;
}

std::vector<std::string> HSLogFileManagerDefault::sortedLogFilePaths() {
    std::vector<std::string> paths;
    for (const auto& info : sortedLogFileInfos())
        paths.push_back(info->filePath());
    return paths;
}

std::vector<std::string> HSLogFileManagerDefault::sortedLogFileNames() {
    std::vector<std::string> names;
    for (const auto& info : sortedLogFileInfos())
        names.push_back(info->fileName());
    return names;
}

std::string HSLogFileManagerDefault::generateShortUUID() {
    // One generator per thread, seeded once, so concurrent callers share no state; six hex digits
    // give 16777216 possible names.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string text(6, '0');
    for (char& c : text)
        c = "0123456789ABCDEF"[generator() % 16];
    return text;
}

std::optional<std::string> HSLogFileManagerDefault::createNewLogFile() {
    const std::string folder = logsDirectory();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = (fs::path(folder) / ("log-" + generateShortUUID() + ".txt")).string();
        // O_EXCL makes an existing name fail with EEXIST, and then another name is tried, up to
        // 100 in all; any other error ends the attempts. O_NOFOLLOW refuses a link at that path.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            deleteOldLogFiles();
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

void HSLogFileManagerDefault::setMaximumNumberOfLogFiles(std::uint32_t maximum) {
    // exchange stores the new value and returns the old one, so setting an unchanged maximum skips
    // the pruning.
    if (maximumNumberOfLogFiles_.exchange(maximum) == maximum)
        return;
    // The task holds only a weak pointer, so a manager released before the task runs is not kept
    // alive, and nothing is pruned.
    HSLog::loggingQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->deleteOldLogFiles();
    });
}

void HSLogFileManagerDefault::deleteOldLogFiles() {
    const auto infos = sortedLogFileInfos();
    const std::uint32_t keep = maximumNumberOfLogFiles();
    std::uint32_t kept = 0;
    for (const auto& info : infos) {
        // Only archived files go; the one in use (and any other not yet archived) stays.
        if (!info->isArchived())
            continue;
        // With a maximum of 2 and archived files A, B and C newest first, A and B stay and C is
        // unlinked; a maximum of 0 removes every archived file.
        if (kept < keep) {
            ++kept;
            continue;
        }
        ::unlink(info->filePath().c_str());
    }
}

} // namespace vx
