#include "transfer/session/ReceiveFolder.hpp"

#include "common/StagingFile.hpp"
#include "platform/foundation/PercentCoding.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>

namespace vx {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<std::vector<std::string>> peerPathSegments(std::string_view path, bool single) {
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::vector<std::string> segments;
    for (;;) {
        const auto slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find('\0') != std::string_view::npos || !isValidUtf8(segment))
            return std::nullopt;
        segments.emplace_back(segment);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    if (single && segments.size() != 1)
        return std::nullopt;
    return segments;
}

std::optional<std::string> checkedPeerPath(std::string_view path, bool single) {
    auto segments = peerPathSegments(path, single);
    if (!segments)
        return std::nullopt;
    std::string joined;
    for (const auto& segment : *segments) {
        if (!joined.empty())
            joined.push_back('/');
        // A staging entry's name is this program's own: a peer's item of that name is stored under
        // it without its leading dot, listed like any other.
        joined += StagingFile::visibleName(segment);
    }
    return joined;
}

std::unique_ptr<ReceiveFolder> ReceiveFolder::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<ReceiveFolder>(new ReceiveFolder(fd, path));
}

ReceiveFolder::~ReceiveFolder() {
    ::close(fd_);
}

int ReceiveFolder::openBeneath(const std::string& relative, int flags, unsigned mode) const {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do
        fd = ::syscall(SYS_openat2, fd_, relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

ReceiveFolder::Entry ReceiveFolder::entry(const std::string& relative) const {
    Fd fd(openBeneath(relative, O_PATH | O_NOFOLLOW));
    if (fd.get() < 0)
        return {errno == ENOENT ? Kind::Missing : errno == ENOTDIR ? Kind::Blocked : Kind::Other, 0, 0};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return {Kind::Other, 0, 0};
    if (S_ISREG(info.st_mode))
        return {Kind::File, static_cast<std::uint64_t>(info.st_size),
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    if (S_ISDIR(info.st_mode))
        return {Kind::Folder, 0, 0};
    return {Kind::Other, 0, 0};
}

bool ReceiveFolder::makeFolders(const std::string& relative) const {
    std::string prefix;
    std::string_view rest = relative;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        if (!prefix.empty())
            prefix.push_back('/');
        prefix += rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        const auto parentEnd = prefix.rfind('/');
        const std::string parent = parentEnd == std::string::npos ? "." : prefix.substr(0, parentEnd);
        const std::string name = parentEnd == std::string::npos ? prefix : prefix.substr(parentEnd + 1);
        Fd dir(openBeneath(parent, O_PATH | O_DIRECTORY));
        if (dir.get() < 0)
            return false;
        if (::mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (entry(prefix).kind != Kind::Folder)
            return false;
    }
    return true;
}

int ReceiveFolder::openForWriting(const std::string& relative, int flags) const {
    // The folders are made only when the file cannot be opened for want of them: most items of a
    // tree arrive in a folder that is there already. The open itself never leaves the folder.
    int fd = openBeneath(relative, flags, 0600);
    const auto slash = relative.rfind('/');
    if (fd < 0 && errno == ENOENT && slash != std::string::npos) {
        if (!makeFolders(relative.substr(0, slash)))
            return -1;
        fd = openBeneath(relative, flags, 0600);
    }
    return fd;
}

// Not blocking: a FIFO in the way must not hold the loop (it fails the plain-file check).
constexpr int kAppendFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK;

std::unique_ptr<ReceiveFolder::AppendFile> ReceiveFolder::openAppend(const std::string& relative) const {
    const int fd = openForWriting(relative, kAppendFlags);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(fd, relative, static_cast<std::uint64_t>(info.st_size)));
}

std::unique_ptr<ReceiveFolder::AppendFile> ReceiveFolder::createAppend(const std::string& relative) const {
    // Made by this call (O_EXCL, no link followed): a plain, empty file, nothing to check.
    const int fd = openForWriting(relative, kAppendFlags | O_EXCL);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<AppendFile>(new AppendFile(fd, relative, 0));
}

std::unique_ptr<ReceiveFolder::AppendFile> ReceiveFolder::createPartial(const std::string& relative,
                                                                       const PartialMark& mark) const {
    auto file = createAppend(relative);
    if (file)
        writePartialMark(file->fd_, mark);
    return file;
}

std::unique_ptr<ReceiveFolder::AppendFile> ReceiveFolder::openPartial(const std::string& relative,
                                                                     const std::string& item) const {
    const int fd = openBeneath(relative, kAppendFlags & ~O_CREAT);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    const auto mark = readPartialMark(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !mark || mark->item != item) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(fd, relative, static_cast<std::uint64_t>(info.st_size)));
}

std::optional<PartialMark> ReceiveFolder::markOf(const std::string& relative, std::uint64_t* size) const {
    Fd fd(openBeneath(relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (size)
        *size = static_cast<std::uint64_t>(info.st_size);
    return readPartialMark(fd.get());
}

std::set<std::string> ReceiveFolder::partialTargets(const std::string& folder) const {
    std::set<std::string> targets;
    const int fd = openBeneath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return targets;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return targets;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!name.ends_with(".part"))
            continue;
        if (const auto mark = markOf(folder.empty() ? name : folder + "/" + name))
            targets.insert(mark->target);
    }
    ::closedir(listing);
    return targets;
}

ReceiveFolder::AppendFile::~AppendFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void ReceiveFolder::AppendFile::unmark() const {
    removePartialMark(fd_);
}

namespace {
constexpr const char* kReceivedAttribute = "user.vantorilex.received";
}

bool ReceiveFolder::AppendFile::markReceived(const std::string& item, std::uint64_t total,
                                             std::int64_t senderModified) const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return false;
    const std::string text =
        receive::ReceivedMark{item, total, senderModified, static_cast<std::uint64_t>(info.st_size),
                              static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec}
            .text();
    return ::fsetxattr(fd_, kReceivedAttribute, text.data(), text.size(), 0) == 0;
}

std::optional<receive::ReceivedMark> ReceiveFolder::receivedMarkOf(const std::string& relative) const {
    Fd fd(openBeneath(relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    char value[512];
    const ssize_t size = ::fgetxattr(fd.get(), kReceivedAttribute, value, sizeof value);
    if (size <= 0)
        return std::nullopt;
    return receive::ReceivedMark::parse(std::string_view(value, static_cast<std::size_t>(size)));
}

std::uint64_t ReceiveFolder::AppendFile::sizeOnDisk() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool ReceiveFolder::AppendFile::append(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error_ = written < 0 ? errno : EIO;
            errno = error_;
            return false;
        }
        done += static_cast<std::size_t>(written);
        size_ += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool ReceiveFolder::append(const std::string& relative, std::span<const std::uint8_t> bytes) const {
    const auto file = openAppend(relative);
    return file && file->append(bytes);
}

int ReceiveFolder::openParent(const std::string& relative, std::string& name) const {
    const auto slash = relative.rfind('/');
    name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return openBeneath(slash == std::string::npos ? "." : relative.substr(0, slash), O_PATH | O_DIRECTORY);
}

bool ReceiveFolder::removeFile(const std::string& relative) const {
    if (entry(relative).kind != Kind::File)
        return false;
    std::string name;
    Fd dir(openParent(relative, name));
    return dir.get() >= 0 && ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

bool ReceiveFolder::moveFile(const std::string& from, const std::string& to, bool replace) const {
    const auto fromSlash = from.rfind('/'), toSlash = to.rfind('/');
    const std::string fromFolder = fromSlash == std::string::npos ? std::string() : from.substr(0, fromSlash);
    const std::string toFolder = toSlash == std::string::npos ? std::string() : to.substr(0, toSlash);
    const std::string fromName = from.substr(fromSlash + 1), toName = to.substr(toSlash + 1);
    // The folders are opened beneath this one (the same one once); the last names are not resolved:
    // a link at either is itself moved or replaced, never followed, and a folder at `to` makes the
    // rename fail.
    Fd fromOpened(fromFolder.empty() ? -1 : openBeneath(fromFolder, O_PATH | O_DIRECTORY));
    Fd toOpened(toFolder.empty() || toFolder == fromFolder ? -1
                                                           : openBeneath(toFolder, O_PATH | O_DIRECTORY));
    const int fromDir = fromFolder.empty() ? fd_ : fromOpened.get();
    const int toDir = toFolder.empty() ? fd_ : toFolder == fromFolder ? fromDir : toOpened.get();
    if (fromDir < 0 || toDir < 0)
        return false;
    struct stat info {};
    if (::fstatat(fromDir, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (replace)
        return ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0;
    if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system that cannot refuse to replace: looked at first, which leaves a moment between.
    if (::fstatat(toDir, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0;
}

} // namespace vx
