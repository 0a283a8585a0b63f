/*
 * Writes library items to files without a partial file ever appearing at the destination.
 * writeThenPlace opens the destination folder, fills a new hidden file there through
 * openTemporary, and hands it to a placing step. createUnique places it by a no-replace rename
 * under a free name. replace places it by an ordinary rename over the target. copyAssetBytes
 * supplies the bytes from an asset in chunks, and replaceWithAsset joins it to replace with
 * progress.
 */
#include "contacts/PhotoFileWriter.hpp"

#include "platform/foundation/FileWrite.hpp"

#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/FreeName.hpp"
#include "common/IActionProgress.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <vector>

namespace vx {

namespace {

using platform::foundation::writeAll;

// A new hidden file in the open folder; its name, or none.
std::optional<std::string> openTemporary(int dir, int& fd) {
    std::random_device random;
    // O_EXCL makes each try a new file. Up to 16 random names are tried, and any error other than
    // a name clash stops at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = ".export-" + std::to_string(random()) + std::to_string(random());
        fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

// Fills a temporary file in `folder`, then hands it to `place` (which names it); the temporary file
// is removed whenever it was not placed.
template <class Place>
bool writeThenPlace(const std::string& folder, const PhotoFileWriter::Fill& fill, Place place) {
    // An empty folder means the current directory. All later calls are relative to this
    // descriptor, so the folder cannot be swapped for another path midway.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    int fd = -1;
    auto temporary = openTemporary(dir, fd);
    if (!temporary) {
        ::close(dir);
        return false;
    }
    bool ok = fill(fd);
    // close is always called, even after a failed fill. Its own failure also fails the write,
    // because buffered write errors can first appear there.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = place(dir, *temporary);
    // On success the temporary name has already been renamed away. On failure it is unlinked, so
    // nothing is left behind.
    if (!ok)
        ::unlinkat(dir, temporary->c_str(), 0);
    ::close(dir);
    return ok;
}

} // namespace

std::optional<std::string> PhotoFileWriter::createUnique(const std::string& folder, std::string_view name,
                                                         const Fill& fill) {
    std::optional<std::string> written;
    writeThenPlace(folder, fill, [&](int dir, const std::string& temporary) {
        // Each name is claimed as it is tried: whatever holds one (another writer, a dangling link)
        // makes the kernel refuse the rename, and the next is tried.
        bool failed = false;
        int attempts = 0;
        const std::string leaf = freeFileName(name, [&](const std::string& candidate) {
            // A successful rename ends the search at this candidate. On an existing name the
            // search goes on to the next candidate.
            if (::renameat2(dir, temporary.c_str(), dir, candidate.c_str(), RENAME_NOREPLACE) == 0)
                return false;
            // Any error other than EEXIST, or 100000 clashes, ends the search too, and `failed`
            // marks the result as not placed.
            failed = errno != EEXIST || ++attempts >= 100000;
            return !failed;
        });
        if (!failed)
            written = appendPathComponent(folder, leaf);
        return !failed;
    });
    return written;
}

bool PhotoFileWriter::replace(const std::string& path, const Fill& fill) {
    const std::filesystem::path target(path);
    const std::string leaf = target.filename().string();
    // A path with no usable last part, such as "/a/b/" or "..", is refused before anything is
    // created.
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    return writeThenPlace(target.parent_path().string(), fill, [&](int dir, const std::string& temporary) {
        // renameat replaces whatever the name holds in one step, and a link there is replaced
        // itself rather than followed.
        return ::renameat(dir, temporary.c_str(), dir, leaf.c_str()) == 0;
    });
}

bool PhotoFileWriter::copyAssetBytes(const platform::photos::Asset& asset, int fd, std::size_t chunk,
                                     const std::function<bool(std::size_t)>& onChunk) {
    const auto& representation = asset.defaultRepresentation();
    std::vector<std::uint8_t> buffer(chunk);
    for (std::uint64_t offset = 0;;) {
        platform::foundation::Error error;
        // Reads at the running offset. A return of zero ends the copy, and it counts as success
        // only if no error was reported.
        std::size_t n = representation.getBytes(buffer.data(), offset, buffer.size(), &error);
        if (n == 0)
            return error.code == 0;
        if (!writeAll(fd, buffer.data(), n))
            return false;
        offset += n;
        // onChunk runs after the chunk is already written, so a stop still leaves that chunk in
        // the file, which the caller then discards.
        if (onChunk && !onChunk(n))
            return false;
    }
}

bool PhotoFileWriter::replaceWithAsset(const platform::photos::Asset& asset, const std::string& path,
                                       IActionProgress* delegate) {
    return replace(path, [&](int fd) {
        return copyAssetBytes(asset, fd, FileUtil::kCopyChunk, [&](std::size_t n) {
            // The delegate gets each chunk's byte count, if it answers ProgressFinished. The
            // callback never asks the copy to stop.
            if (delegate && delegate->answers(IActionProgress::ProgressFinished))
                delegate->progressFinished(static_cast<std::uint32_t>(n));
            return true;
        });
    });
}

} // namespace vx
