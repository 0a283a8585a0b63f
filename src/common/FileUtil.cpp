/*
 * Provides POSIX file helpers: splitting paths into name, extension and folder; sizing and listing
 * files and trees; choosing free names; and copying files, symbolic links and folder trees. Copies
 * read through open descriptors and move data chunk by chunk, using copy_file_range with read and
 * write as a fallback. Each chunk is reported to an IActionProgress, and copying stops when the
 * current thread is cancelled. A new file or tree is built in a staged entry and put under its
 * name only once whole. Copying into an existing folder merges entry by entry through the same
 * walk, copyEntries, with NewTree or MergedTree deciding where each entry goes. Entries owned by
 * StagingFile are skipped in every walk and listing.
 */
#include "common/FileUtil.hpp"

#include "platform/foundation/FileWrite.hpp"

#include "common/FileOpertion.hpp"
#include "common/FolderReader.hpp"
#include "common/FreeName.hpp"
#include "common/StagingFile.hpp"
#include "common/StringUtil.hpp"
#include "platform/mime/MediaTypes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vx {
namespace {

// lstat does not follow links, so a dangling link still exists, and isFolder does not treat a link
// to a folder as a folder.
bool lstatPath(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstatPath(path, st);
}

bool isFolder(const std::string& path) {
    struct stat st;
    return lstatPath(path, st) && S_ISDIR(st.st_mode);
}

// A lone "/" is kept: "a//" gives "a", and "/" stays "/".
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

// Creates missing parents first and the deepest folder last. Anything already at a path, even a
// file or a link, stops the climb there, and mkdir's result is not checked.
void makeFolders(const std::string& path) {
    if (path.empty() || exists(path)) {
        return;
    }
    const std::string parent = FileUtil::getFileDirectory(path);
    if (!parent.empty() && parent != path) {
        makeFolders(parent);
    }
    ::mkdir(path.c_str(), 0777);
}

// Owns one descriptor and closes it on destruction; it cannot be copied, so each descriptor is
// closed exactly once.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    // Closes and reports whether the close (the last chance for a write error) succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

using platform::foundation::writeAll;

// Moves up to `want` bytes from the source's offset to the target's; the count moved, 0 when the
// source ended early, -1 on an error.
class ChunkMover {
public:
    // Tries the kernel copy first. On an error meaning it cannot work for this pair of
    // descriptors, it switches to read and write for the rest of this mover's life and retries the
    // same chunk. EINTR is retried; a zero-length result stops early and returns the short count,
    // which copyChunks treats as failure.
    ssize_t move(int from, int to, std::size_t want) {
        std::size_t moved = 0;
        while (moved < want) {
            ssize_t n = -1;
            if (useKernelCopy_) {
                n = ::copy_file_range(from, nullptr, to, nullptr, want - moved, 0);
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EPERM || errno == EBADF)) {
                    useKernelCopy_ = false;
                    continue;
                }
            } else {
                if (!buffer_) {
                    // The buffer is allocated only once the fallback is needed.
                    buffer_ = std::make_unique<std::uint8_t[]>(FileUtil::kCopyChunk);
                }
                n = ::read(from, buffer_.get(), std::min(want - moved, FileUtil::kCopyChunk));
                if (n > 0 && !writeAll(to, buffer_.get(), static_cast<std::size_t>(n))) {
                    return -1;
                }
            }
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            if (n == 0) {
                break; // the source shrank
            }
            moved += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(moved);
    }

private:
    bool useKernelCopy_ = true;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Copies `size` bytes from the start of `from` (already there when `fromStart`) to the current end
// of `to` in chunks, reporting each.
bool copyChunks(int from, int to, std::uint64_t size, IActionProgress* delegate, bool fromStart = false) {
    // copy_file_range with null offsets, and read, both use and advance the descriptor's offset,
    // so the source is rewound unless it was freshly opened.
    if (!fromStart && ::lseek(from, 0, SEEK_SET) < 0) {
        return false;
    }
    if (size > FileUtil::kCopyChunk) {
        (void)::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // The delegate is asked once; one that does not answer ProgressFinished receives no calls.
    const bool reports = delegate != nullptr && delegate->answers(IActionProgress::ProgressFinished);
    ChunkMover mover;
    std::uint64_t done = 0;
    while (done < size) {
        if (currentThreadIsCancelled()) {
            return false;
        }
        // For example, a size of two and a half chunks moves as a chunk, a chunk and a half chunk,
        // and each is reported with its byte count.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(FileUtil::kCopyChunk, size - done));
        const ssize_t moved = mover.move(from, to, want);
        if (moved < static_cast<ssize_t>(want)) {
            return false; // an error, or the source yields fewer bytes than its size said
        }
        done += want;
        if (reports) {
            delegate->progressFinished(static_cast<std::uint32_t>(want));
        }
    }
    return true;
}

// A copy keeps the time its source was last changed, as desktop file managers' copies do: sorted
// by date, it stands where the original stood.
void keepModificationTime(int fd, const struct stat& source) {
    // UTIME_OMIT leaves the access time unchanged, so only the modification time is copied.
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    (void)::futimens(fd, times);
}

// Copies a regular file's content from srcFd to desPath. With isAppend and an existing regular
// target, the bytes go onto its end in place. Otherwise an existing target is refused unless
// isOverWrite or Place::NextFree is given, and the content is written to a staged entry that keep
// puts in place according to place, reporting the path used through placed.
bool copyFromDescriptor(int srcFd, const std::string& desPath, bool isOverWrite, bool isAppend,
                        IActionProgress* delegate, Place place, std::string* placed = nullptr) {
    struct stat source;
    if (::fstat(srcFd, &source) != 0 || !S_ISREG(source.st_mode)) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(source.st_size);
    struct stat target;
    const bool targetExists = lstatPath(desPath, target);
    if (targetExists && S_ISDIR(target.st_mode) && place != Place::NextFree) {
        return false; // never replace a folder with a file
    }
    if (targetExists && isAppend && S_ISREG(target.st_mode)) {
        // O_NOFOLLOW refuses to append through a link; the size read by fstat is the length to cut
        // back to if the append fails.
        Fd out(::open(desPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
        if (!out.valid() || ::fstat(out.get(), &target) != 0) {
            return false;
        }
        if (copyChunks(srcFd, out.get(), size, delegate) && out.close()) {
            return true;
        }
        (void)::truncate(desPath.c_str(), target.st_size); // take back a partial append
        return false;
    }
    if (targetExists && !isOverWrite && !isAppend && place != Place::NextFree) {
        return false;
    }
    StagedEntry staged(desPath, StagedEntry::Kind::File);
    const bool copied = staged.made() && copyChunks(srcFd, staged.fd(), size, delegate);
    if (copied) {
        keepModificationTime(staged.fd(), source);
    }
    // closeWriter runs first even when the copy failed, so the descriptor is always closed. A
    // close error counts as failure, and keep runs only for a complete copy.
    return staged.closeWriter() && copied && staged.keep(desPath, place, placed);
}

// A link is copied as a link, never followed.
bool copyLink(int folderFd, const std::string& name, const std::string& desPath, Place place = Place::Replace,
              std::string* placed = nullptr) {
    char target[PATH_MAX];
    // One byte is left for the terminator. The link is recreated with the same target text, so a
    // relative link stays relative.
    const ssize_t n = ::readlinkat(folderFd, name.c_str(), target, sizeof target - 1);
    if (n < 0 || (isFolder(desPath) && place != Place::NextFree)) {
        return false;
    }
    target[n] = 0;
    StagedEntry staged(desPath, std::string(target));
    return staged.made() && staged.keep(desPath, place, placed);
}

// A new file `name` in `dirFd`, a folder nobody sees yet: written under its own name, as cp does,
// and removed again when it cannot be written whole.
bool copyIntoNewFile(int srcFd, int dirFd, const std::string& name, IActionProgress* delegate) {
    struct stat source;
    if (::fstat(srcFd, &source) != 0 || !S_ISREG(source.st_mode)) {
        return false;
    }
    // O_EXCL fails rather than overwrite anything already under that name.
    Fd out(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.valid()) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(source.st_size);
    // An empty source needs no data moved, and the new descriptor already starts at offset 0,
    // hence fromStart.
    const bool copied = size == 0 || copyChunks(srcFd, out.get(), size, delegate, true);
    if (copied) {
        keepModificationTime(out.get(), source);
    }
    if (out.close() && copied) {
        return true;
    }
    ::unlinkat(dirFd, name.c_str(), 0);
    return false;
}

// One walk for both kinds of copy; a target says where each entry of the tree goes. False when the
// walk was cancelled; `ok` turns false when an item could not be copied.
template <class Target>
bool copyEntries(const FolderReader& folder, Target& target, bool& ok) {
    std::vector<FolderReader::Entry> entries;
    // An unreadable folder marks a failed item but is not a cancellation, so the caller goes on
    // with the folder's siblings.
    if (!folder.entries(entries)) {
        ok = false;
        return true;
    }
    for (const auto& entry : entries) {
        if (currentThreadIsCancelled()) {
            return false;
        }
        if (StagingFile::isOwn(folder.fd(), entry.name)) {
            continue; // another copy's unfinished part, or what a killed one left
        }
        switch (entry.kind) {
        case FolderReader::Kind::Folder: {
            FolderReader child(folder, entry.name);
            if (!target.folder(child, entry.name, ok)) {
                return false;
            }
            break;
        }
        case FolderReader::Kind::File: {
            // O_NOFOLLOW and O_NONBLOCK keep an entry that became a link or a pipe after listing
            // from being followed or from blocking the open; the fstat check in the copy then
            // rejects anything that is not a regular file.
            Fd in(::openat(folder.fd(), entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (!in.valid() || !target.file(in.get(), entry.name)) {
                ok = false;
            }
            break;
        }
        case FolderReader::Kind::Link:
            if (!target.link(folder.fd(), entry.name)) {
                ok = false;
            }
            break;
        case FolderReader::Kind::Other:
            ok = false; // pipes and devices hold no copyable content
            break;
        }
    }
    return true;
}

// An empty folder that nobody sees yet (see copyStaged): everything is created in it under its own
// name.
struct NewTree {
    // Descriptor of the folder being filled; it is owned by whoever opened it, not by NewTree.
    int fd;
    IActionProgress* delegate;

    bool folder(const FolderReader& child, const std::string& name, bool& ok) {
        // mkdirat fails if the name already exists, which in a fresh folder can only be a clash;
        // the new folder is then opened without following links.
        Fd made(::mkdirat(fd, name.c_str(), 0777) == 0
                    ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                    : -1);
        // A subfolder that fails marks the item as failed but lets the walk go on.
        if (!child.isOpen() || !made.valid()) {
            ok = false;
            return true;
        }
        NewTree inner{made.get(), delegate};
        const bool finished = copyEntries(child, inner, ok);
        // Once what it holds is in: each entry made changed the folder's time.
        if (struct stat source; finished && ::fstat(child.fd(), &source) == 0) {
            keepModificationTime(made.get(), source);
        }
        return finished;
    }
    bool file(int in, const std::string& name) { return copyIntoNewFile(in, fd, name, delegate); }
    bool link(int folderFd, const std::string& name) {
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(folderFd, name.c_str(), target, sizeof target - 1);
        if (n < 0) {
            return false;
        }
        target[n] = 0;
        // symlinkat fails on an existing name rather than replacing it.
        return ::symlinkat(target, fd, name.c_str()) == 0;
    }
};

// Copies the tree of `folder` to `desPath`, which does not exist: into a hidden folder beside it,
// renamed into place once whole, so that no half-copied tree ever shows under its name (one rename
// instead of one per file). A cancelled copy leaves nothing, nor, with `wholeOnly`, one of which an
// item failed. False when cancelled or when it could not be put in place; `ok` turns false when an
// item failed.
bool copyStaged(const FolderReader& folder, const std::string& desPath, IActionProgress* delegate, bool& ok,
                Place place = Place::NoReplace, bool wholeOnly = false, std::string* placed = nullptr) {
    StagedEntry staged(desPath, StagedEntry::Kind::Folder);
    if (!staged.made()) {
        ok = false;
        return true;
    }
    NewTree tree{staged.fd(), delegate};
    const bool finished = copyEntries(folder, tree, ok);
    if (struct stat source; finished && ::fstat(folder.fd(), &source) == 0) {
        keepModificationTime(staged.fd(), source);
    }
    // Never over something that appeared meanwhile.
    if (finished && (ok || !wholeOnly) &&
        staged.keep(desPath, place == Place::Replace ? Place::NoReplace : place, placed)) {
        return true;
    }
    // The walk finished but the tree was not put in place, either because keep failed or because
    // wholeOnly met a failed item; ok turns false while true is still returned, since nothing was
    // cancelled.
    if (finished) {
        ok = false;
    }
    return finished;
}

// A folder that may hold some of the tree already: what is new arrives staged or under a temporary
// name, and files of the same name are replaced whole.
struct MergedTree {
    // A reference to the caller's string, so a MergedTree must not outlive it.
    const std::string& path;
    IActionProgress* delegate;

    bool folder(const FolderReader& child, const std::string& name, bool& ok) {
        const std::string target = appendPathComponent(path, name);
        // A non-folder where a folder should go counts as a failed item, and the walk goes on.
        if (!child.isOpen() || (exists(target) && !isFolder(target))) {
            ok = false;
            return true;
        }
        // A missing subfolder is copied whole through staging; an existing one is merged entry by
        // entry.
        if (!exists(target)) {
            return copyStaged(child, target, delegate, ok);
        }
        MergedTree inner{target, delegate};
        return copyEntries(child, inner, ok);
    }
    bool file(int in, const std::string& name) {
        // With isOverWrite set and Place::Replace, an existing file of that name is replaced,
        // while an existing folder of that name makes the item fail.
        return copyFromDescriptor(in, appendPathComponent(path, name), true, false, delegate, Place::Replace);
    }
    bool link(int folderFd, const std::string& name) {
        return copyLink(folderFd, name, appendPathComponent(path, name));
    }
};

// Merges the tree of `folder` into `desFolder`; false when the walk was cancelled.
bool copyTree(const FolderReader& folder, const std::string& desFolder, IActionProgress* delegate, bool& ok) {
    MergedTree tree{desFolder, delegate};
    return copyEntries(folder, tree, ok);
}

// The canonical form of a path that may not exist yet: its deepest existing folder resolved.
std::string canonicalPath(const std::string& path) {
    // Relative paths are first taken against the working directory. For example, when /a/b exists
    // and resolves to /r/b, "/a/b/new/x" gives "/r/b/new/x".
    std::string head = std::string(withoutTrailingSlashes(path));
    if (head.empty() || head.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            return {};
        }
        head = appendPathComponent(cwd, head);
    }
    std::string rest;
    for (;;) {
        if (char* real = ::realpath(head.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return rest.empty() ? resolved : appendPathComponent(resolved, rest);
        }
        const std::string name = FileUtil::getFileName(head);
        // A ".." inside a part that does not exist cannot go through realpath, so the whole path
        // is refused; "." parts are dropped.
        if (name == "..") {
            return {}; // cannot tell lexically where this leads
        }
        if (name != ".") {
            rest = rest.empty() ? name : appendPathComponent(name, rest);
        }
        head = FileUtil::getFileDirectory(head);
        if (head.empty()) {
            return {};
        }
    }
}

bool isInsideOrSame(const std::string& path, const std::string& folder) {
    const std::string child = canonicalPath(path);
    const std::string parent = canonicalPath(folder);
    if (child.empty() || parent.empty()) {
        return true; // unresolvable: refuse rather than risk copying into itself
    }
    if (child == parent) {
        return true;
    }
    // The trailing slash keeps "/a/bc" from counting as inside "/a/b".
    const std::string prefix = parent == "/" ? parent : parent + "/";
    return child.compare(0, prefix.size(), prefix) == 0;
}

bool passesFilters(const FolderReader::Entry& entry, const FileKindTable* filters) {
    // Extensions are compared in lower case, and a null table lets every entry pass.
    return filters == nullptr || filters->contains(lowerAscii(FileUtil::getFileExtension(entry.name)));
}

// The size of a plain file entry of the folder (0 for anything else).
std::uint64_t regularFileSize(const FolderReader& folder, const FolderReader::Entry& entry) {
    // AT_SYMLINK_NOFOLLOW measures the entry itself, so a link adds nothing.
    struct stat st;
    if (entry.kind == FolderReader::Kind::File &&
        ::fstatat(folder.fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        return static_cast<std::uint64_t>(st.st_size);
    }
    return 0;
}

// Pre-order walk; relative paths below `prefix`, and with `size` the plain files' sizes added to it.
// False when cancelled.
bool listRecursively(const FolderReader& folder, const std::string& prefix, std::vector<std::string>& out,
                     std::uint64_t* size = nullptr) {
    std::vector<FolderReader::Entry> entries;
    if (!folder.entries(entries)) {
        // An unreadable folder contributes nothing and does not stop the walk.
        return true;
    }
    for (const auto& entry : entries) {
        if (currentThreadIsCancelled()) {
            return false;
        }
        if (StagingFile::isOwn(folder.fd(), entry.name)) {
            continue; // never sent: an unfinished copy is no item of the folder
        }
        // Folders are listed before their contents, giving "a", then "a/b", then "a/b/c".
        std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        out.push_back(relative);
        if (entry.isFolder()) {
            FolderReader child(folder, entry.name);
            if (!listRecursively(child, relative, out, size)) {
                return false;
            }
        } else if (size) {
            *size += regularFileSize(folder, entry);
        }
    }
    return true;
}

// Recursive total of regular file sizes; this walk does not check for cancellation.
std::uint64_t sumRegularFiles(const FolderReader& folder) {
    std::vector<FolderReader::Entry> entries;
    if (!folder.entries(entries)) {
        return 0;
    }
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        if (entry.kind == FolderReader::Kind::Folder) {
            total += sumRegularFiles(FolderReader(folder, entry.name));
        } else {
            total += regularFileSize(folder, entry);
        }
    }
    return total;
}

// Lists each folder in paths; non-folders add their size but no entry. On cancellation, the
// entries already found for the current path are kept and later paths are skipped.
std::vector<std::string> subpaths(const std::vector<std::string>& paths, bool fullPaths,
                                  std::uint64_t* size = nullptr) {
    std::vector<std::string> out;
    for (const auto& path : paths) {
        if (currentThreadIsCancelled()) {
            break;
        }
        if (!isFolder(path)) {
            if (size) {
                *size += FileUtil::getFileSize(path);
            }
            continue; // a file, a link or nothing
        }
        FolderReader folder(path);
        std::vector<std::string> listing;
        const bool finished = listRecursively(folder, "", listing, size);
        for (auto& entry : listing) {
            out.push_back(fullPaths ? appendPathComponent(path, entry) : std::move(entry));
        }
        if (!finished) {
            break;
        }
    }
    return out;
}

} // namespace

// "/a/b/" gives "b", "name" gives "name", and "/" gives "/".
std::string FileUtil::getFileName(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") {
        return "/";
    }
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FileUtil::getFileExtension(std::string_view path) {
    const std::string name = getFileName(path);
    const auto dot = name.rfind('.');
    // A leading dot does not start an extension: ".profile" has none, while "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

std::string FileUtil::getFileNameNoExtension(std::string_view path) {
    const std::string name = getFileName(path);
    const auto dot = name.rfind('.');
    // Only the last extension is cut, so "a.tar.gz" gives "a.tar".
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// "/a" gives "/", "a" gives an empty string, and "/a//b" gives "/a".
std::string FileUtil::getFileDirectory(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    path = withoutTrailingSlashes(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    if (slash == 0) {
        return "/";
    }
    return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

std::string FileUtil::documentDirectory() {
    return FileOpertion::applicationDocumentsDirectory();
}

std::string FileUtil::systemPath() {
    const std::string documents = documentDirectory();
    return documents.empty() ? std::string() : appendPathComponent(documents, "System");
}

std::string FileUtil::getDocumentRelativePath(std::string_view path) {
    return FileOpertion::getDocumentRelativePath(path);
}

// Returns true whatever happened, so callers learn nothing from the result.
bool FileUtil::createFolder(const std::string& path) {
    makeFolders(path);
    return true;
}

// Every slash-separated component of filepath becomes a folder under base, the last one included,
// and empty components from doubled slashes are skipped. For example, base "/d" with "x//y/"
// creates "/d/x" and then "/d/x/y".
void FileUtil::creaetFoldersInPath(const std::string& base, std::string_view filepath) {
    std::string folder = base;
    const std::string trimmed = StringUtil::trim(filepath, "/");
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        const auto slash = trimmed.find('/', start);
        const std::string component =
            trimmed.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!component.empty()) {
            folder = appendPathComponent(folder, component);
            makeFolders(folder);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
}

// Follows no link, and anything other than a regular file counts as 0.
std::uint64_t FileUtil::getFileSize(const std::string& path) {
    struct stat st;
    return lstatPath(path, st) && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t FileUtil::folderSize(const std::string& folder) {
    return sumRegularFiles(FolderReader(folder));
}

std::uint64_t FileUtil::getFileSizeFiles(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) {
        total += isFolder(path) ? folderSize(path) : getFileSize(path);
    }
    return total;
}

// Unlike getFileSize, this follows links and measures by seeking to the end; it gives 0 when the
// file cannot be opened.
std::uint64_t FileUtil::getHandleFileSize(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        return 0;
    }
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

std::vector<std::string> FileUtil::getSubFilesInFolder(const std::string& folder) {
    std::vector<std::string> out;
    listRecursively(FolderReader(folder), "", out);
    return out;
}

std::vector<std::string> FileUtil::subpathsAtPaths(const std::vector<std::string>& paths) {
    return subpaths(paths, false);
}

std::vector<std::string> FileUtil::subpathsFullPathAtPaths(const std::vector<std::string>& paths) {
    return subpaths(paths, true);
}

std::vector<std::string> FileUtil::subpathsFullPathAtPaths(const std::vector<std::string>& paths,
                                                           std::uint64_t& totalSize) {
    return subpaths(paths, true, &totalSize);
}

std::uint64_t FileUtil::getFilesNumberInFolder(const std::string& folder, bool containsFolder,
                                               const FileKindTable* filters) {
    std::vector<FolderReader::Entry> entries;
    if (!FolderReader(folder).entries(entries)) {
        return 0;
    }
    std::uint64_t count = 0;
    for (const auto& entry : entries) {
        // Folders count only with containsFolder; every other entry counts when it passes the
        // filters.
        if (entry.isFolder() ? containsFolder : passesFilters(entry, filters)) {
            ++count;
        }
    }
    return count;
}

void FileUtil::contentsOfFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                const FileKindTable* filters) {
    std::vector<FolderReader::Entry> entries;
    if (!FolderReader(folder).entries(entries)) {
        return;
    }
    for (auto& entry : entries) {
        // Without filters every entry is added, folders included; with filters only non-folders
        // whose extension is in the table are added. Names are appended to tFiles, whose earlier
        // contents stay.
        if (filters == nullptr || (!entry.isFolder() && passesFilters(entry, filters))) {
            tFiles.push_back(std::move(entry.name));
        }
    }
}

std::string FileUtil::getCreateFileName(const std::string& folder, std::string_view filename,
                                        std::string_view extension) {
    // freeName picks the name, asking through the callback whether a candidate already exists in
    // folder; any existing entry, a link included, counts as taken.
    return appendPathComponent(folder, freeName(filename, extension, [&folder](const std::string& name) {
                                   return exists(appendPathComponent(folder, name));
                               }));
}

std::string FileUtil::getCreateFolderName(const std::string& folder, std::string_view filename) {
    return appendPathComponent(folder, freeFolderName(filename, [&folder](const std::string& name) {
                                   return exists(appendPathComponent(folder, name));
                               }));
}

// Returns the plain path when it is free; otherwise a free folder name for a folder, or a free
// file name that keeps the extension, with "song.mp3" split into "song" and "mp3".
std::string FileUtil::getCreateName(const std::string& folder, std::string_view filename) {
    const std::string candidate = appendPathComponent(folder, filename);
    if (!exists(candidate)) {
        return candidate;
    }
    if (isFolder(candidate)) {
        return getCreateFolderName(folder, filename);
    }
    const std::string extension = getFileExtension(filename);
    const std::string_view stem =
        extension.empty() ? filename : filename.substr(0, filename.size() - extension.size() - 1);
    return getCreateFileName(folder, stem, extension);
}

// Dispatches on what srcPath is, without following it. A file is copied over any existing file,
// and a link is recreated. A folder is copied through staging to a new path or merged into an
// existing folder. Copying a folder into itself or below it is refused, as is copying a folder
// onto a non-folder, and pipes and devices fail.
bool FileUtil::copyItem(const std::string& srcPath, const std::string& desPath, IActionProgress* delegate) {
    struct stat source;
    if (!lstatPath(srcPath, source)) {
        return false;
    }
    if (S_ISREG(source.st_mode)) {
        return copyFile(srcPath, desPath, true, false, delegate);
    }
    if (S_ISLNK(source.st_mode)) {
        // AT_FDCWD lets copyLink take srcPath as a whole path.
        return copyLink(AT_FDCWD, srcPath, desPath);
    }
    if (!S_ISDIR(source.st_mode) || isInsideOrSame(desPath, srcPath)) {
        return false;
    }
    FolderReader folder(srcPath);
    if (!folder.isOpen()) {
        return false;
    }
    bool ok = true;
    if (!exists(desPath)) {
        // The parent is created first so that the staged entry can be made beside desPath.
        createFolder(FileUtil::getFileDirectory(desPath));
        return copyStaged(folder, desPath, delegate, ok) && ok;
    }
    if (!isFolder(desPath)) {
        return false;
    }
    return copyTree(folder, desPath, delegate, ok) && ok;
}

bool FileUtil::copyFile(const std::string& srcPath, const std::string& desPath, bool isOverWrite,
                        bool isAppend, IActionProgress* delegate) {
    // isOverWrite chooses whether an existing target is replaced or refused.
    Fd in(::open(srcPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return in.valid() && copyFromDescriptor(in.get(), desPath, isOverWrite, isAppend, delegate,
                                            isOverWrite ? Place::Replace : Place::NoReplace);
}

// Like copyItem, but never replaces anything: the copy goes to the next free name for desPath and
// that path is returned, or an empty string on failure.
std::string FileUtil::copyItemAsNew(const std::string& srcPath, const std::string& desPath,
                                    IActionProgress* delegate) {
    struct stat source;
    if (!lstatPath(srcPath, source)) {
        return {};
    }
    std::string placed;
    if (S_ISREG(source.st_mode)) {
        Fd in(::open(srcPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        if (in.valid() && copyFromDescriptor(in.get(), desPath, false, false, delegate, Place::NextFree, &placed)) {
            return placed;
        }
        return {};
    }
    if (S_ISLNK(source.st_mode)) {
        return copyLink(AT_FDCWD, srcPath, desPath, Place::NextFree, &placed) ? placed : std::string();
    }
    // Nothing is replaced: only a copy into the folder itself (or below it) is refused.
    if (!S_ISDIR(source.st_mode) || isInsideOrSame(FileUtil::getFileDirectory(desPath), srcPath)) {
        return {};
    }
    FolderReader folder(srcPath);
    if (!folder.isOpen()) {
        return {};
    }
    createFolder(FileUtil::getFileDirectory(desPath));
    bool ok = true;
    // wholeOnly is set, so a tree with any failed item is not put in place and the result is
    // empty.
    return copyStaged(folder, desPath, delegate, ok, Place::NextFree, true, &placed) && ok ? placed : std::string();
}

std::uint64_t FileUtil::appendDataToFile(const std::string& path, const Bytes& data) {
    // Creates the file when it is missing. Returns the file's size after appending, or 0 when the
    // open or the write fails.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd.valid() || !writeAll(fd.get(), data.data(), data.size())) {
        return 0;
    }
    struct stat st;
    return ::fstat(fd.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void FileUtil::emptyFile(const std::string& path) {
    // Without O_CREAT, a missing file stays missing.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.valid()) {
        (void)::ftruncate(fd.get(), 0);
    }
}

std::optional<std::string> FileUtil::getMimeType(const std::string& path) {
    return platform::mime::MediaTypes::typeOfFile(path);
}

} // namespace vx
