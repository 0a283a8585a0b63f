/*
 * Stages an uploaded file in a file made by mkostemp inside the private staging folder, then
 * places it under a free name in the target folder. begin() checks the name and opens the staging
 * file, write() appends until the first failure, and finish() or discard() ends the upload; the
 * destructor discards when neither ran. placeFile() offers each candidate name from freeFileName
 * to a claim that tries an atomic no-replace rename and falls back to an exclusive create plus a
 * copy, giving up after kMaxAttempts candidates.
 */
#include "wifishare/ShareUpload.hpp"

#include "platform/foundation/FileWrite.hpp"

#include "common/FreeName.hpp"
#include "common/TempDirectoryUtil.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

using platform::foundation::writeAll;

bool copyInto(int from, int to) {
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal is retried rather than treated as a failure.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return ::fsync(to) == 0 || errno == EINVAL;
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

// The 10001st candidate answers Failed, so one placement tries at most 10000 names.
constexpr int kMaxAttempts = 10000;

} // namespace

std::string ShareUpload::stagingDirectory() {
    const std::string dir = TempDirectoryUtil::httpServerDirectory(true);
    if (dir.empty())
        return {};
    struct stat st {};
    // lstat rather than stat, so a symbolic link in place of the folder is refused; the folder
    // must also be owned by the effective user.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    // chmod runs only when the permission bits differ from 0700, and a failed chmod makes the
    // folder unusable.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return {};
    return dir;
}

std::unique_ptr<ShareUpload> ShareUpload::begin(std::vector<std::string> folderSegments, std::string name) {
    if (!SharePath::isValidName(name))
        return nullptr;
    const std::string dir = stagingDirectory();
    if (dir.empty())
        return nullptr;
    std::string pattern = dir + "/upload-XXXXXX";
    // mkostemp replaces the XXXXXX in pattern in place, so pattern then holds the real staging
    // path handed to the constructor.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<ShareUpload>(
        new ShareUpload(std::move(folderSegments), std::move(name), pattern, fd));
}

ShareUpload::ShareUpload(std::vector<std::string> folderSegments, std::string name, std::string stagingPath,
                         int fd)
    : folderSegments_(std::move(folderSegments)), name_(std::move(name)),
      stagingPath_(std::move(stagingPath)), fd_(fd) {}

ShareUpload::~ShareUpload() {
    // finish() and discard() both reset fd_, so the destructor removes only staging files of
    // uploads that were never ended.
    if (fd_)
        discard();
}

bool ShareUpload::write(std::span<const std::uint8_t> bytes) {
    if (!fd_ || failed_)
        return false;
    if (!writeAll(fd_.get(), bytes.data(), bytes.size()))
        failed_ = true;
    return !failed_;
}

void ShareUpload::discard() {
    fd_.reset();
    if (!stagingPath_.empty())
        ::unlink(stagingPath_.c_str());
}

std::optional<std::string> ShareUpload::finish() {
    if (!fd_)
        return std::nullopt;
    // Private while staged; an ordinary document once placed.
    ::fchmod(fd_.get(), 0644);
    // Closed before placing; the copy path reopens the staging file by its path.
    fd_.reset();
    if (failed_) {
        ::unlink(stagingPath_.c_str());
        return std::nullopt;
    }
    // A file that cannot be placed is answered as a failure; its staging copy would only pile up.
    UniqueFd dir(SharePath::openBeneath(folderSegments_, O_PATH | O_DIRECTORY));
    auto placed = dir ? placeFile(stagingPath_, dir.get(), name_) : std::nullopt;
    if (!placed) {
        ::unlink(stagingPath_.c_str());
        return std::nullopt;
    }
    // Joins the folder's full path with the name actually claimed, which differs from name_ when
    // that name was taken.
    return SharePath::fullPath(folderSegments_) + "/" + *placed;
}

std::optional<std::string> ShareUpload::placeFile(const std::string& stagingPath, int dirfd,
                                                  std::string_view name, bool forceCopy) {
    // Each name is claimed as it is tried, so one taken meanwhile is passed over, never replaced.
    enum class Claim { Taken, Placed, Failed };
    const auto claim = [&](const std::string& candidate) {
        if (!forceCopy) {
            // With RENAME_NOREPLACE an existing name fails with EEXIST instead of being
            // overwritten, so that name counts as Taken.
            if (::renameat2(AT_FDCWD, stagingPath.c_str(), dirfd, candidate.c_str(), RENAME_NOREPLACE) == 0)
                return Claim::Placed;
            if (errno == EEXIST)
                return Claim::Taken;
            // Only EXDEV, EINVAL and ENOSYS fall through to the copy; any other error ends the
            // placement.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
                return Claim::Failed;
        }
        // Another file system (or no atomic no-replace rename): claim the name exclusively, copy, unlink.
        UniqueFd target(
            ::openat(dirfd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        // O_EXCL makes creation the claim itself, and O_NOFOLLOW refuses a link at the name.
        if (!target)
            return errno == EEXIST ? Claim::Taken : Claim::Failed;
        UniqueFd source(::open(stagingPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!source || !copyInto(source.get(), target.get())) {
            // The target is closed before its partial copy is unlinked; the staging file stays for
            // finish() to remove.
            target.reset();
            ::unlinkat(dirfd, candidate.c_str(), 0);
            return Claim::Failed;
        }
        ::unlink(stagingPath.c_str());
        return Claim::Placed;
    };
    std::optional<std::string> placed;
    int attempts = 0;
    freeFileName(name, [&](const std::string& candidate) {
        // Taken answers true and every other outcome false; placed is set only on Placed, so a
        // stop without it returns nullopt.
        switch (++attempts > kMaxAttempts ? Claim::Failed : claim(candidate)) {
        case Claim::Taken:
            return true;
        case Claim::Placed:
            placed = candidate;
            return false;
        case Claim::Failed:
            return false;
        }
        return false;
    });
    return placed;
}

} // namespace vx
