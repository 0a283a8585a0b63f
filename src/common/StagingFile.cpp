#include "common/StagingFile.hpp"

#include "common/FolderReader.hpp"
#include "common/FreeName.hpp"
#include "common/StringUtil.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vx {
namespace {

constexpr std::string_view kSuffix = ".part";
constexpr const char* kStagingAttribute = "user.vantorilex.staging";

// What the mark of the staging entry `name` holds: a digest of the name, so that a mark carried to
// another name (a copy that keeps attributes) marks nothing there.
std::string markOf(std::string_view name) {
    const std::string key = "vantorilex staging\0" + std::string(name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

bool hasMark(int fd, std::string_view name) {
    char value[128];
    const ssize_t size = ::fgetxattr(fd, kStagingAttribute, value, sizeof value);
    return size > 0 && std::string_view(value, static_cast<std::size_t>(size)) == markOf(name);
}

std::string_view lastName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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

bool StagingFile::isOwn(int folderFd, std::string_view name) {
    if (!isStagingName(lastName(name)))
        return false;
    const std::string entry(name);
    // O_PATH opens files and folders alike without reading them; a link is never followed.
    const int fd = ::openat(folderFd, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool own = false;
    if (::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        // Attributes are not read through an O_PATH descriptor: through its /proc name.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        char value[128];
        const ssize_t size = ::getxattr(proc.c_str(), kStagingAttribute, value, sizeof value);
        own = size > 0 && std::string_view(value, static_cast<std::size_t>(size)) == markOf(lastName(name));
    }
    ::close(fd);
    return own;
}

std::string StagingFile::visibleName(std::string_view name) {
    return std::string(isStagingName(name) ? name.substr(1) : name);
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
        // Only what this program made: an unmarked entry of the name is the user's.
        if (!hasMark(fd, entry.name)) {
            ::close(fd);
            continue;
        }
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

StagedEntry::StagedEntry(const std::string& path, Kind kind)
    : path_(StagingFile::pathBeside(path)), kind_(kind) {
    if (kind == Kind::Folder) {
        if (::mkdir(path_.c_str(), 0777) != 0)
            return;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) {
        // A folder made but not opened: no writer can use it.
        if (kind == Kind::Folder)
            ::rmdir(path_.c_str());
        return;
    }
    // Held first, so that no clean-up takes it for a leftover meanwhile, then marked before anything
    // is written; where marks cannot be kept it stays unmarked, and is never taken for a leftover.
    hold_ = StagingFile::Hold(fd_);
    made_ = true;
    if (!hold_.held()) {
        discard(); // unheld, it could be taken for a leftover while written
        return;
    }
    const std::string mark = markOf(lastName(path_));
    (void)::fsetxattr(fd_, kStagingAttribute, mark.data(), mark.size(), 0);
}

StagedEntry::StagedEntry(const std::string& path, const std::string& target)
    : path_(StagingFile::pathBeside(path)), kind_(Kind::Link) {
    made_ = ::symlink(target.c_str(), path_.c_str()) == 0;
}

StagedEntry::~StagedEntry() {
    if (!kept_)
        discard();
    if (fd_ >= 0)
        ::close(fd_);
}

bool StagedEntry::closeWriter() {
    if (fd_ < 0)
        return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
}

bool StagedEntry::keep(const std::string& target, Place place, std::string* placed) {
    if (!made_ || kept_) {
        errno = EINVAL;
        return false;
    }
    std::string candidate = target;
    if (place == Place::Replace) {
        struct stat there {};
        // Never over a folder, nor a folder over anything.
        if (kind_ == Kind::Folder || (::lstat(target.c_str(), &there) == 0 && S_ISDIR(there.st_mode))) {
            place = Place::NoReplace;
        } else if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
    }
    if (place != Place::Replace) {
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
        const std::string name(lastName(target));
        for (;;) {
            if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
                break;
            if (errno != EEXIST || place != Place::NextFree)
                return false;
            const auto taken = [&folder](const std::string& free) {
                struct stat there {};
                return ::lstat(appendPathComponent(folder, free).c_str(), &there) == 0;
            };
            candidate = appendPathComponent(folder, kind_ == Kind::Folder ? freeFolderName(name, taken)
                                                                          : freeFileName(name, taken));
        }
    }
    kept_ = true;
    // Under its own name now: the mark goes, through the hold that followed the rename.
    if (hold_.held())
        ::fremovexattr(hold_.fd(), kStagingAttribute);
    hold_ = StagingFile::Hold();
    if (placed)
        *placed = candidate;
    return true;
}

void StagedEntry::discard() {
    if (!made_ || kept_)
        return;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    std::error_code ec;
    if (kind_ == Kind::Folder)
        std::filesystem::remove_all(path_, ec);
    else
        ::unlink(path_.c_str());
    hold_ = StagingFile::Hold();
    made_ = false;
}

} // namespace vx
