/*
 * Lists a folder's direct entries from raw getdents64 records, read through a descriptor held open
 * for the reader's life, and sorts each entry into folder, file, link or other. A child reader
 * opens relative to its parent's descriptor and refuses links, so nested readers never descend
 * through a link. The helpers join path parts and check the current worker thread for
 * cancellation.
 */
#include "common/FolderReader.hpp"

#include "platform/foundation/WorkerThread.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace vx {
namespace {

// O_DIRECTORY makes opening anything but a folder fail, leaving fd_ at -1.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// glibc's dirent64 has the kernel's layout of the records getdents64 fills.
using LinuxDirent64 = struct dirent64;

FolderReader::Kind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return FolderReader::Kind::Folder;
    }
    if (S_ISREG(mode)) {
        return FolderReader::Kind::File;
    }
    if (S_ISLNK(mode)) {
        return FolderReader::Kind::Link;
    }
    return FolderReader::Kind::Other;
}

} // namespace

FolderReader::FolderReader(const std::string& path) : fd_(::open(path.c_str(), kOpenFlags)) {}

// A closed parent gives a closed child, and O_NOFOLLOW makes a link at `name` fail to open.
FolderReader::FolderReader(const FolderReader& parent, const std::string& name)
    : fd_(parent.isOpen() ? ::openat(parent.fd_, name.c_str(), kOpenFlags | O_NOFOLLOW) : -1) {}

FolderReader::~FolderReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Rewinds first so the same reader can be listed again. Entries gather aside and reach `out` only
// when the whole listing succeeded, so a failure leaves `out` untouched.
bool FolderReader::entries(std::vector<Entry>& out) const {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
        return false;
    }
    std::vector<Entry> found;
    alignas(LinuxDirent64) char buffer[32768];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd_, buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            // Advances before any skip, since the `continue` below would otherwise reread the same
            // record forever.
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            Kind kind;
            switch (d->d_type) {
            case DT_DIR:
                kind = Kind::Folder;
                break;
            case DT_REG:
                kind = Kind::File;
                break;
            case DT_LNK:
                kind = Kind::Link;
                break;
            // Where the type is not given, fstatat without following links classifies the entry
            // itself.
            case DT_UNKNOWN: {
                struct stat st;
                if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue; // gone since the folder was read
                }
                kind = kindOfMode(st.st_mode);
                break;
            }
            default:
                kind = Kind::Other;
                break;
            }
            found.push_back(Entry{std::string(name), kind});
        }
    }
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

// A lone "/" survives the trim, so ("/", "a") gives "/a" and ("x//", "/a") gives "x/a". An empty
// name returns the trimmed folder.
std::string appendPathComponent(std::string_view folder, std::string_view name) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    while (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    std::string path;
    path.reserve(folder.size() + name.size() + 1);
    path.append(folder);
    if (!name.empty()) {
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path.append(name);
    }
    return path;
}

// False on any thread that is not a worker thread.
bool currentThreadIsCancelled() {
    const auto* worker = platform::foundation::WorkerThread::current();
    return worker != nullptr && worker->isCancelled();
}

} // namespace vx
