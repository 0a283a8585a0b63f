/*
 * Splits request paths and percent-decodes them one segment at a time, checking each segment as a
 * single folder entry name. Every open is made with openat2 from a descriptor of the documents
 * folder, so resolution cannot climb out of it. Path helpers build display paths and absolute
 * strings from segments. realRelativePath, parentResolvesBeneath and treeStaysBeneath use those
 * opens to find where links lead.
 */
#include "wifishare/SharePath.hpp"

#include "common/FileOpertion.hpp"
#include "common/ItemNameProblem.hpp"
#include "common/StagingFile.hpp"
#include "platform/foundation/PercentCoding.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx {

namespace {

// The top-level working folder, which request paths and selections may not name.
constexpr std::string_view kSystemFolder = "System";

// openat2 is called through syscall. RESOLVE_BENEATH makes the kernel fail any step that would
// leave dirfd, whether by "..", an absolute link or a link outward, usually with EXDEV.
// RESOLVE_NO_MAGICLINKS refuses /proc-style links. The mode is passed only with O_CREAT because
// openat2 rejects a nonzero mode otherwise. The result is -1 with errno set on failure.
int openat2Beneath(int dirfd, const char* path, int flags, int mode) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? static_cast<std::uint64_t>(mode) : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof how));
}

} // namespace

// Closes the held descriptor before taking the new one; reset() with no argument leaves the object
// empty at -1.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool SharePath::isValidName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // NUL is checked because a string_view may hold one that a C path would silently cut short.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> SharePath::newNameProblem(std::string_view name) {
    // Stored under it, the item would count as an unfinished copy: hidden, and removed by the next
    // paste or zip into its folder.
    if (StagingFile::isStagingName(name))
        return "This name is kept for unfinished copies: please choose another";
    return itemNameProblem(name);
}

std::optional<SharePath::Problem> SharePath::newItemFolderProblem(const std::vector<std::string>& segments,
                                                                  std::string_view name, UniqueFd& folder) {
    if (auto problem = newNameProblem(name))
        return Problem{400, std::move(*problem)};
    // Example: documents "/docs", segments {"a"} and name "b": "/docs/a" is 7 bytes, plus 1 for
    // the slash and 1 for the name gives 9, against the limit of 4095.
    if (fullPath(segments).size() + 1 + name.size() > kMaxPathBytes)
        return Problem{400, "The path would be too long"};
    return folderProblem(segments, folder);
}

std::optional<SharePath::Problem> SharePath::folderProblem(const std::vector<std::string>& segments,
                                                           UniqueFd& folder) {
    // O_PATH opens the folder without reading it. The caller keeps this descriptor for its later
    // *at calls, so what is made lands in the very folder checked here.
    folder = UniqueFd(openBeneath(segments, O_PATH | O_DIRECTORY));
    if (folder)
        return std::nullopt;
    // ENOENT or ENOTDIR means a segment is gone or is not a folder; EXDEV or ELOOP means a link
    // leads outside or is a refused magic link.
    if (errno == ENOENT || errno == ENOTDIR)
        return Problem{404, "This folder no longer exists"};
    if (errno == EXDEV || errno == ELOOP)
        return Problem{403, "This folder leads outside the shared folder"};
    return Problem{500, "This folder cannot be opened"};
}

std::optional<std::vector<std::string>> SharePath::segmentsOfRequestPath(std::string_view encodedPath) {
    std::vector<std::string> segments;
    if (!segmentsOfRequestPath(encodedPath, segments))
        return std::nullopt;
    return segments;
}

bool SharePath::segmentsOfRequestPath(std::string_view encodedPath, std::vector<std::string>& segments) {
    segments.clear();
    if (encodedPath.empty() || encodedPath.front() != '/')
        return false;
    encodedPath.remove_prefix(1);
    // Only one trailing "/" is dropped: "/a//" keeps an empty last segment, which isValidName
    // refuses.
    if (!encodedPath.empty() && encodedPath.back() == '/')
        encodedPath.remove_suffix(1);
    // "/" and "//" both end here with no segments, which names the documents folder itself.
    if (encodedPath.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = encodedPath.find('/', start);
        // For the last piece cut is npos, and substr with npos takes the rest.
        const auto piece = encodedPath.substr(start, cut == std::string_view::npos ? cut : cut - start);
        // Decoded where it stays.
        std::string& name = segments.emplace_back();
        if (!percentDecodeInto(piece, name) || !isValidName(name) ||
            (segments.size() == 1 && name == kSystemFolder)) {
            // Cleared on refusal so the caller's vector is never left half filled.
            segments.clear();
            return false;
        }
        if (cut == std::string_view::npos)
            break;
        start = cut + 1;
    }
    return true;
}

std::string SharePath::joinedPath(const std::vector<std::string>& segments) {
    if (segments.empty())
        return "/";
    std::string path;
    for (const auto& segment : segments)
        path += "/" + segment;
    return path;
}

std::string SharePath::fullPath(const std::vector<std::string>& segments) {
    std::string path = FileOpertion::applicationDocumentsDirectory();
    for (const auto& segment : segments)
        path += "/" + segment;
    return path;
}

int SharePath::openBeneathAt(int dirfd, std::string_view relative, int flags, int mode) {
    // openat2 needs a path, and "." names dirfd itself.
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    return openat2Beneath(dirfd, path.c_str(), flags, mode);
}

int SharePath::openDocuments() {
    const std::string documents = FileOpertion::applicationDocumentsDirectory();
    // An unset documents folder reports ENOENT, so folderProblem maps it like a missing folder,
    // with a 404.
    if (documents.empty()) {
        errno = ENOENT;
        return -1;
    }
    // A plain open: this descriptor is the anchor from which every openat2 resolution starts.
    return ::open(documents.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int SharePath::openBeneath(const std::vector<std::string>& segments, int flags, int mode) {
    // A fresh documents descriptor on each call; ShareConnectionState keeps one open per
    // connection and uses the overload that takes it.
    UniqueFd root(openDocuments());
    if (!root)
        return -1;
    return openBeneath(root.get(), segments, flags, mode);
}

int SharePath::openBeneath(int documents, const std::vector<std::string>& segments, int flags, int mode) {
    // A file at the top (most downloads) is its own relative path: nothing to join.
    if (segments.size() == 1) {
        // Segments are validated again here because callers also pass segments built from form
        // names.
        if (!isValidName(segments.front())) {
            errno = EINVAL;
            return -1;
        }
        return openat2Beneath(documents, segments.front().c_str(), flags, mode);
    }
    std::string relative;
    for (const auto& segment : segments) {
        if (!isValidName(segment)) {
            errno = EINVAL;
            return -1;
        }
        if (!relative.empty())
            relative += '/';
        relative += segment;
    }
    // The joined path is handed over as it is: every download opens here.
    return openat2Beneath(documents, relative.empty() ? "." : relative.c_str(), flags, mode);
}

std::string SharePath::realRelativePath(const std::vector<std::string>& segments, std::size_t count) {
    // The documents folder itself: every gate asks for it first.
    if (count == 0)
        return std::string();
    // A count beyond the segments is clamped: a count of 5 over {"a","b"} asks for "/a/b".
    count = std::min(count, segments.size());
    const std::vector<std::string> prefix(segments.begin(),
                                          segments.begin() + static_cast<std::ptrdiff_t>(count));
    const std::string lexical = count == 0 ? std::string() : joinedPath(prefix);
    if (count == 0)
        return lexical;
    // O_PATH without O_NOFOLLOW follows a link in the last segment, so the descriptor stands for
    // the item the link points to.
    UniqueFd item(openBeneath(prefix, O_PATH));
    UniqueFd root(
        ::open(FileOpertion::applicationDocumentsDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!item || !root)
        return lexical;
    // readlink of /proc/self/fd/N gives the path the kernel resolved for that descriptor. readlink
    // adds no NUL, so the returned length n bounds the string.
    const auto target = [](int fd) {
        char buffer[PATH_MAX + 1];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    };
    const std::string real = target(item.get());
    const std::string base = target(root.get());
    // Example: documents at "/docs" and a link "a" to "b/c": real is "/docs/b/c", base is "/docs",
    // and the result is "/b/c". A real path equal to base gives "". A failed readlink falls back
    // to the lexical "/a". The '/' test keeps "/docs2/x" from matching "/docs".
    if (base.empty() || real.size() <= base.size() || real.compare(0, base.size(), base) != 0 ||
        real[base.size()] != '/')
        return real == base && !base.empty() ? std::string() : lexical;
    return real.substr(base.size());
}

bool SharePath::parentResolvesBeneath(const std::vector<std::string>& segments) {
    if (segments.empty() || !isValidName(segments.back()))
        return false;
    // Only the parent is opened, and the last segment is not followed, so a link there is judged
    // by where it sits, not by where it points.
    const std::vector<std::string> parent(segments.begin(), segments.end() - 1);
    UniqueFd fd(openBeneath(parent, O_PATH | O_DIRECTORY));
    return static_cast<bool>(fd);
}

bool SharePath::treeStaysBeneath(const std::vector<std::string>& segments) {
    if (segments.empty())
        return false;
    // A link that leads outside fails with EXDEV; a dangling one is no way out.
    const auto staysBeneath = [](const std::vector<std::string>& item) {
        UniqueFd fd(openBeneath(item, O_PATH));
        // Any failure other than EXDEV, such as ENOENT for a dangling link, counts as staying
        // beneath.
        return fd || errno != EXDEV;
    };
    if (!staysBeneath(segments))
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path top = fullPath(segments);
    // symlink_status does not follow a link at the top, so only a real folder is walked; for
    // anything else the check above decides.
    if (!fs::is_directory(fs::symlink_status(top, ec)))
        return true;
    // recursive_directory_iterator does not descend through links to folders by default, so each
    // link is met once as an entry and checked with its own openBeneath.
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec))
            continue;
        std::vector<std::string> item = segments;
        for (const auto& part : it->path().lexically_relative(top))
            item.push_back(part.string());
        if (!staysBeneath(item))
            return false;
    }
    // An error while walking counts as not staying beneath: a tree that could not be read through
    // is refused.
    return !ec;
}

} // namespace vx
