/*
 * Builds a ZIP archive from files and folders, either as a ZipFile on disk or streamed through a
 * ZipStreamWriter into a sink. Each instance holds one of the two backends, and every write step
 * branches on whether stream_ is set. zipAll feeds each path to zipFileOrFolders, which walks real
 * folders through zipFolder, adding a "/"-ended entry for each folder and reading files into
 * entries 1 MiB at a time. Entry names come from getRelativePath, and a path that yields no name
 * is left out. Cancellation is polled before each path and each chunk, kept in cancelled_, and the
 * archive is closed once at the end.
 */
#include "framework/archive/UZipFileArchive.hpp"

#include "common/FileOpertion.hpp"
#include "common/StagingFile.hpp"
#include "framework/archive/ArchiveCancellation.hpp"
#include "framework/archive/ZipDate.hpp"
#include "framework/archive/ZipException.hpp"
#include "framework/archive/ZipWriteStream.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace fs = std::filesystem;

namespace {

// One reusable buffer of 1 MiB: a 2.5 MiB file is read as 1 MiB, 1 MiB and 0.5 MiB.
constexpr std::size_t ChunkSize = 1048576;
// File entries of an on-disk archive use level 9, streamed ones level 6; folder entries are always
// written at level 0.
constexpr std::int32_t FileLevel = 9;
constexpr std::int32_t StreamLevel = 6;

// Folds only ASCII A to Z, so any other byte, UTF-8 included, must match exactly.
bool equalsIgnoringCase(char a, char b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

// A folder reached through a link is not walked: a link back up the tree would never end.
bool isRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat examines the link itself, not what it points to.
bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// An entry carries its own file's time, as every archiver does: the time the archive was made
// tells the person unpacking it nothing.
// DOS dates start in 1980: an older time (a file dated 0, as reproducible builds leave them) would wrap.
ZipClock::time_point archivedTime(const struct stat& st) {
    // A file dated 0 (1970) is clamped up to 1980, the earliest time a DOS date can hold.
    return std::max(ZipClock::from_time_t(st.st_mtim.tv_sec), ZipDate::date1980());
}

} // namespace

// True unless cancelled; the archive is closed either way.
bool UZipFileArchive::zipAll(UZipFileArchive& archive, const std::vector<std::string>& paths,
                             const std::string& relative_const) {
    // Both flags are checked because a cancel inside zipFileToDesFile only sets cancelled_ and
    // returns normally.
    bool cancelled = false;
    for (const auto& path : paths) {
        if (ArchiveCancellation::isCancelled() || archive.wasCancelled()) {
            cancelled = true;
            break;
        }
        archive.setRelative_const(relative_const);
        archive.zipFileOrFolders(path);
    }
    // Catches a cancel during the last path, which the loop check never reaches.
    cancelled = cancelled || archive.wasCancelled();
    // Runs even after a cancel so the file or sink is finished; close can still raise
    // ZipException.
    archive.close();
    return !cancelled;
}

bool UZipFileArchive::zipFilesToStream(const std::vector<std::string>& paths, IActionProgress* delegate,
                                       ZipStreamWriter::Sink sink, const std::string& relative_const) {
    // No file exists here, so a cancel or failure removes nothing.
    UZipFileArchive archive(std::move(sink), StreamLevel);
    archive.setDelegate(delegate);
    return zipAll(archive, paths, relative_const);
}

bool UZipFileArchive::zipFiles(const std::vector<std::string>& paths, IActionProgress* delegate,
                               const std::string& desPath, const std::string& relative_const) {
    bool cancelled = false;
    try {
        // Scoped inside the try so the archive is destroyed before the removal below runs.
        UZipFileArchive archive(desPath);
        archive.setDelegate(delegate);
        cancelled = !zipAll(archive, paths, relative_const);
    } catch (const ZipException&) {
        std::error_code ec;
        // The error_code form keeps a failed removal quiet, so the original ZipException is what
        // gets rethrown.
        fs::remove(desPath, ec);
        throw;
    }
    if (cancelled) {
        std::error_code ec;
        fs::remove(desPath, ec);
        return false;
    }
    return true;
}

UZipFileArchive::UZipFileArchive(const std::string& zipPath)
    : zipFile_(std::make_unique<ZipFile>(zipPath, ZipFile::ZipFileModeCreate)), level_(FileLevel) {}

UZipFileArchive::UZipFileArchive(ZipStreamWriter::Sink sink, int level)
    : stream_(std::make_unique<ZipStreamWriter>(std::move(sink), level)), level_(level) {}

UZipFileArchive::~UZipFileArchive() = default;

void UZipFileArchive::close() {
    if (stream_)
        stream_->finish();
    else
        zipFile_->close();
}

void UZipFileArchive::zipFileOrFolders(const std::string& path) {
    if (cancelled_)
        return;
    // A real folder is walked; a link to a folder is dropped; a link to a file is followed by
    // fs::exists and zipped. A broken link fails fs::exists and is skipped.
    if (isRealFolder(path)) {
        zipFolder(path);
        return;
    }
    std::error_code ec;
    if (isLink(path) && fs::is_directory(path, ec))
        return;
    if (fs::exists(path, ec))
        zipFileToDesFile(path);
}

void UZipFileArchive::zipFolders(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        zipFileOrFolders(path);
}

void UZipFileArchive::zipFolder(const std::string& folder) {
    zipOnlyFolder(folder);
    std::error_code ec;
    // The error_code form ends the walk quietly on an unreadable folder or a failed step; the
    // folder's own entry has already been added by then.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Stops mid-folder, so the remaining children get no entries.
        if (cancelled_)
            return;
        const std::string child = it->path().string();
        // An unfinished copy is no item of the folder (nor is what a killed one left).
        if (StagingFile::isOwn(AT_FDCWD, child))
            continue;
        if (isRealFolder(child))
            zipFolder(child);
        else if (!(isLink(child) && fs::is_directory(child, ec)))
            zipFileToDesFile(child);
    }
}

void UZipFileArchive::zipOnlyFolder(const std::string& folder) {
    // Empty when the folder is the base itself or lies outside it, so the base gets no entry of
    // its own.
    const std::string name = getRelativePath(folder);
    if (name.empty())
        return;
    struct stat st {};
    // stat follows links; if it fails, the current time is used instead.
    const auto date = ::stat(folder.c_str(), &st) == 0 ? archivedTime(st) : ZipClock::now();
    if (stream_) {
        stream_->addFolder(name + "/", date);
        return;
    }
    auto stream = zipFile_->writeFileInZipWithName(name + "/", date, 0);
    stream->finishedWriting();
}

void UZipFileArchive::zipFileToDesFile(const std::string& path) {
    const std::string name = getRelativePath(path);
    if (name.empty())
        return;
    // Opening first and then using fstat makes the size and time come from the very file that is
    // read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ZipException("Can't read '" + path + "': " + std::strerror(errno));
    // Closes the descriptor on every exit, including each throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // open succeeds on a folder, so the folder is rejected here rather than becoming an entry.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        throw ZipException("Can't read '" + path + "'");
    // The size is fixed now; bytes the file gains later are not read.
    const auto size = static_cast<std::uint64_t>(st.st_size);

    const auto date = archivedTime(st);
    std::unique_ptr<ZipWriteStream> stream;
    // The entry is opened before any read, so an empty file still gets an entry.
    if (stream_)
        stream_->beginFile(name, date);
    else
        stream = zipFile_->writeFileInZipWithName(name, date, level_, std::nullopt, 0);
    if (chunk_.size() != ChunkSize)
        chunk_.resize(ChunkSize);
    std::uint64_t offset = 0;
    while (offset < size) {
        // After a cancel the entry is still closed below, holding the bytes read so far.
        if (ArchiveCancellation::isCancelled()) {
            cancelled_ = true;
            break;
        }
        // With size 3 MiB and offset 2.5 MiB, want is 0.5 MiB.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, ChunkSize));
        const ssize_t got = ::read(fd, chunk_.data(), want);
        if (got < 0) {
            // Retries the interrupted read without moving the offset.
            if (errno == EINTR)
                continue;
            throw ZipException("Can't read '" + path + "': " + std::strerror(errno));
        }
        if (got == 0)
            break; // the file shrank while being read
        // Progress is the count of bytes just read, reported before they are written.
        if (delegate_ && delegate_->answers(IActionProgress::ProgressFinished))
            delegate_->progressFinished(static_cast<std::uint32_t>(got));
        if (stream_)
            stream_->write(chunk_.data(), static_cast<std::size_t>(got));
        else
            stream->writeData(chunk_.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    // Ends the entry on every non-throwing path: complete, cancelled, or shrunk.
    if (stream_)
        stream_->endFile();
    else
        stream->finishedWriting();
}

// With base "/a/Docs/" and path "/x/a/docs/b/c.txt", the base becomes "/a/Docs" and matches at
// index 2. Its leading "/" and the "/" at index 9 meet the boundary rules, and "b/c.txt" is
// returned. A path equal to the base gives "".
std::string UZipFileArchive::getRelativePath(const std::string& path) const {
    std::string base = relative_const_;
    if (base.empty())
        base = FileOpertion::applicationDocumentsDirectory();
    // Trailing slashes go, but a lone "/" is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return {};
    // The first case-insensitive occurrence of the base that starts and ends on a component boundary.
    for (std::size_t at = 0; at + base.size() <= path.size(); ++at) {
        if (!std::equal(base.begin(), base.end(), path.begin() + static_cast<std::ptrdiff_t>(at),
                        equalsIgnoringCase))
            continue;
        const std::size_t end = at + base.size();
        // "/a/doc" does not match inside "/a/docs/x" because the character after it is 's', not
        // '/'.
        const bool startsOnBoundary = at == 0 || path[at - 1] == '/' || base.front() == '/';
        const bool endsOnBoundary = end == path.size() || path[end] == '/' || base.back() == '/';
        if (startsOnBoundary && endsOnBoundary)
            return std::string(platform::foundation::trimAscii(std::string_view(path).substr(end), "/"));
    }
    return {};
}

} // namespace vx
