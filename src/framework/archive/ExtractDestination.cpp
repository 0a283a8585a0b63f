/*
 * Implements UniqueFd, which owns one descriptor, and the extraction folder, which reaches every
 * entry through openat, mkdirat and unlinkat relative to open folder descriptors. open creates and
 * opens the root. prepare walks the components from a duplicate of the root, refusing links and
 * creating folders on the way, and returns a Place. exists, createFile and removeFile then act on
 * that Place's parent descriptor and leaf. A caller prepares first, then creates and writes, and
 * then may set the modification time on the written descriptor.
 */
#include "framework/archive/ExtractDestination.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The held descriptor is closed before taking over the other one. The self check keeps a
        // self-move from closing its own descriptor.
        close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    close();
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool UniqueFd::close() {
    if (fd_ < 0)
        return true;
    const int result = ::close(fd_);
    // fd_ is cleared even when close fails, so the destructor never closes the same number a
    // second time.
    fd_ = -1;
    return result == 0;
}

std::unique_ptr<ExtractDestination> ExtractDestination::open(const std::string& folder) {
    std::error_code ec;
    // Any error here is not looked at. The open below decides, so a folder that already exists
    // counts as success.
    std::filesystem::create_directories(folder, ec);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return nullptr;
    return std::unique_ptr<ExtractDestination>(new ExtractDestination(std::move(fd), folder));
}

namespace {

// Opens (creating when missing) the folder `name` inside `parent`; a link there is refused.
UniqueFd openFolder(int parent, const std::string& name) {
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Only a missing folder is created. Any other failure, including a link refused by O_NOFOLLOW,
    // comes back as an empty descriptor.
    if (fd || errno != ENOENT)
        return fd;
    // EEXIST is tolerated when the folder appears between the open and the mkdir. The reopen with
    // O_NOFOLLOW still checks what is there.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        return UniqueFd();
    return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace

std::unique_ptr<ExtractDestination::Place>
ExtractDestination::prepare(const std::vector<std::string>& components, bool all) {
    if (components.empty())
        return nullptr;
    // Walking from a duplicate means moving `current` never closes root_, so the root serves later
    // prepare calls.
    UniqueFd current(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current)
        return nullptr;
    // For {"a","b","c.txt"} with all false, the loop opens a, then b inside it, and the Place is
    // (descriptor of a/b, "c.txt"). With all true, {"a","b"} creates b and returns (descriptor of
    // a, "b").
    const std::size_t folders = all ? components.size() : components.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
        const auto& name = components[i];
        // Components are checked again here, so a name with a slash or a dot part cannot reach
        // openat.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return nullptr;
        UniqueFd next = openFolder(current.get(), name);
        if (!next)
            return nullptr;
        if (i + 1 == components.size()) {
            // The place of a folder entry is the folder itself, named from its parent.
            auto place = std::make_unique<Place>();
            place->parent = std::move(current);
            place->leaf = name;
            return place;
        }
        // Replacing `current` closes the previous folder's descriptor.
        current = std::move(next);
    }
    const auto& leaf = components.back();
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos)
        return nullptr;
    auto place = std::make_unique<Place>();
    place->parent = std::move(current);
    place->leaf = leaf;
    return place;
}

bool ExtractDestination::exists(const Place& place) {
    struct stat st {};
    return ::fstatat(place.parent.get(), place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

UniqueFd ExtractDestination::createFile(const Place& place) {
    // An existing entry is replaced, not written through: that could be a hard link to a file
    // elsewhere or a FIFO that would block.
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW looks at the leaf itself, so a link there is unlinked, not its target. A
    // folder there makes the call fail.
    if (::fstatat(place.parent.get(), place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode) || ::unlinkat(place.parent.get(), place.leaf.c_str(), 0) != 0)
            return UniqueFd();
    }
    // O_EXCL makes the open fail if something reappears between the unlink and the open, rather
    // than writing into it.
    return UniqueFd(::openat(place.parent.get(), place.leaf.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

void ExtractDestination::removeFile(const Place& place) {
    ::unlinkat(place.parent.get(), place.leaf.c_str(), 0);
}

bool ExtractDestination::setModificationTime(int fd, std::time_t when) {
    struct timespec times[2];
    // UTIME_OMIT leaves the access time alone. Only the modification time is set, in whole
    // seconds.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    return ::futimens(fd, times) == 0;
}

} // namespace vx
