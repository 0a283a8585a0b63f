#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class UniqueFd;

// Names and paths that a browser sends, checked one segment at a time, and files opened strictly
// beneath the documents folder. A link, "..", or a rename racing with the request can never carry
// an open outside the folder: every open goes through openat2 with RESOLVE_BENEATH from a descriptor
// of the documents folder itself.
class SharePath {
public:
    // One name of a folder entry: not "", ".", "..", and without "/" or NUL.
    static bool isValidName(std::string_view name);

    // Why `name` cannot name a new item, in words the page shows; nullopt when it can. Besides what
    // isValidName refuses: control characters (a line break in a name forges lines in listings and
    // logs), direction overrides (which make "exe.txt" of "txt.exe"), more than 255 bytes, and the
    // name of an unfinished copy (see StagingFile), which would hide the item.
    static std::optional<std::string> newNameProblem(std::string_view name);

    // Why nothing can be made in the folder named by the segments, as an HTTP status and words for
    // the page; nullopt (and the folder opened in `folder`) when something can.
    struct Problem {
        int status;
        std::string reason;
    };
    static std::optional<Problem> newItemFolderProblem(const std::vector<std::string>& segments,
                                                       std::string_view name, UniqueFd& folder);
    // As above for the folder alone.
    static std::optional<Problem> folderProblem(const std::vector<std::string>& segments, UniqueFd& folder);

    static constexpr std::size_t kMaxNameBytes = 255;
    static constexpr std::size_t kMaxPathBytes = 4095;

    // The decoded segments of an encoded request path ("/a%20b/c" -> {"a b", "c"}). Each segment is
    // decoded on its own, so "%2F" can never add a level. One leading and one trailing "/" are
    // allowed; empty inner segments, invalid names, broken escapes and the working folder "System"
    // at the top are refused.
    static std::optional<std::vector<std::string>> segmentsOfRequestPath(std::string_view encodedPath);
    // As above into `segments` (emptied first, left empty when refused), whose room is reused.
    static bool segmentsOfRequestPath(std::string_view encodedPath, std::vector<std::string>& segments);

    // "/a/b" for {"a", "b"}, "/" for none.
    static std::string joinedPath(const std::vector<std::string>& segments);
    // Documents folder + "/a/b" (the documents folder itself for none).
    static std::string fullPath(const std::vector<std::string>& segments);

    // Opens the item named by the segments beneath the documents folder (the folder itself for
    // none) with O_CLOEXEC added to `flags`; -1 with errno set on failure.
    static int openBeneath(const std::vector<std::string>& segments, int flags, int mode = 0);
    // As openBeneath, beneath `documents`, an open documents folder.
    static int openBeneath(int documents, const std::vector<std::string>& segments, int flags, int mode = 0);
    // The documents folder, open for openBeneath.
    static int openDocuments();
    // As openBeneath, relative to an open folder.
    static int openBeneathAt(int dirfd, std::string_view relative, int flags, int mode = 0);

    // "/a/b" of the item the first `count` segments lead to, links beneath the documents folder
    // followed: locks belong to items, not to the names a link gives them. The plain joined path
    // when the item is missing; "" for the documents folder itself.
    static std::string realRelativePath(const std::vector<std::string>& segments, std::size_t count);

    // True when the segments name something strictly inside the documents folder whose every
    // folder on the way resolves beneath it (the last segment may be a link or missing).
    static bool parentResolvesBeneath(const std::vector<std::string>& segments);

    // True when the item named by the segments, and every link anywhere inside it, resolves beneath
    // the documents folder: what a zip of it reads never comes from outside.
    static bool treeStaysBeneath(const std::vector<std::string>& segments);
};

// Closes a descriptor when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

} // namespace vx
