#include "common/StagingFile.hpp"

#include "common/FolderReader.hpp"
#include "common/StringUtil.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vx {
namespace {

constexpr std::string_view kSuffix = ".part";

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Whether the entry `name` of the folder is free of writers; when it is, `fd` keeps it so until the
// entry is gone.
bool takeIfUnheld(int folderFd, const std::string& name, FolderReader::Kind kind, int& fd) {
    if (kind != FolderReader::Kind::File && kind != FolderReader::Kind::Folder)
        return false;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                      (kind == FolderReader::Kind::Folder ? O_DIRECTORY : 0);
    fd = ::openat(folderFd, name.c_str(), flags);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(fd);
    fd = -1;
    return false;
}

} // namespace

std::string StagingFile::pathBeside(const std::string& path) {
    const auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (folder.empty())
        folder = "/";
    return appendPathComponent(folder, "." + StringUtil::stringWithUUID() + std::string(kSuffix));
}

bool StagingFile::isStagingName(std::string_view name) {
    constexpr std::size_t uuidLength = 36;
    if (name.size() != 1 + uuidLength + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix))
        return false;
    const std::string_view uuid = name.substr(1, uuidLength);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid[i] != '-' : !isUpperHex(uuid[i]))
            return false;
    }
    return true;
}

std::size_t StagingFile::removeLeftovers(const std::string& folder) {
    FolderReader reader(folder);
    std::vector<FolderReader::Entry> entries;
    if (!reader.isOpen() || !reader.entries(entries))
        return 0;
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        int fd = -1;
        if (!isStagingName(entry.name) || !takeIfUnheld(reader.fd(), entry.name, entry.kind, fd))
            continue;
        // Removed while held, so that no writer can take it up meanwhile.
        std::error_code ec;
        if (std::filesystem::remove_all(appendPathComponent(folder, entry.name), ec) > 0 && !ec)
            ++removed;
        ::close(fd);
    }
    return removed;
}

StagingFile::Hold::Hold(int fd) {
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own >= 0 && ::flock(own, LOCK_EX | LOCK_NB) == 0) {
        fd_ = own;
    } else if (own >= 0) {
        ::close(own);
    }
}

StagingFile::Hold::~Hold() {
    if (fd_ >= 0)
        ::close(fd_);
}

StagingFile::Hold::Hold(Hold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StagingFile::Hold& StagingFile::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

} // namespace vx
