#pragma once

#include "common/PartialMark.hpp"
#include "transfer/session/receive/ItemReceipt.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The folder that receives a transfer, held open: every path a peer names is opened beneath it
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), so no name, link or race reaches outside.
class ReceiveFolder {
public:
    // Empty when the folder cannot be opened.
    static std::unique_ptr<ReceiveFolder> open(const std::string& path);
    ~ReceiveFolder();
    ReceiveFolder(const ReceiveFolder&) = delete;
    ReceiveFolder& operator=(const ReceiveFolder&) = delete;

    const std::string& path() const { return path_; }

    // Blocked: a file stands where the path needs a folder.
    enum class Kind { Missing, File, Folder, Blocked, Other };
    struct Entry {
        Kind kind = Kind::Missing;
        std::uint64_t size = 0;
        // A file's modification time, in nanoseconds.
        std::int64_t modified = 0;
    };
    // What is at the relative path; Other also for anything that cannot be looked at safely.
    Entry entry(const std::string& relative) const;
    // Creates the folder and its missing parents; false when something else (a file, a link) is
    // in the way, which is never removed.
    bool makeFolders(const std::string& relative) const;
    // Appends to the file (created when missing, its parents too); false unless every byte was
    // written.
    bool append(const std::string& relative, std::span<const std::uint8_t> bytes) const;
    // A file held open for appending, so that the chunks of one item need no lookup each.
    class AppendFile {
    public:
        ~AppendFile();
        AppendFile(const AppendFile&) = delete;
        AppendFile& operator=(const AppendFile&) = delete;
        const std::string& relative() const { return relative_; }
        // Bytes in the file: its size when opened and what was appended since, counted rather
        // than asked of the file system.
        std::uint64_t size() const { return size_; }
        // What the file system says now (differs from size() when someone else changed the file).
        std::uint64_t sizeOnDisk() const;
        // False unless every byte was written.
        bool append(std::span<const std::uint8_t> bytes);
        // Why the last append that failed did (an errno value); 0 while none has.
        int error() const { return error_; }
        // The file is whole: it is no partial copy any more.
        void unmark() const;
        // The file holds the item `item` of that version of the sender's file, whole: marked so,
        // with its size and time as they are now (false where the file system keeps no marks).
        bool markReceived(const std::string& item, std::uint64_t total, std::int64_t senderModified) const;

    private:
        friend class ReceiveFolder;
        AppendFile(int fd, std::string relative, std::uint64_t size)
            : fd_(fd), relative_(std::move(relative)), size_(size) {}
        int fd_;
        std::string relative_;
        std::uint64_t size_;
        int error_ = 0;
    };
    // The file opened for appending (created when missing, its parents too); empty when that
    // fails or something other than a plain file is there.
    std::unique_ptr<AppendFile> openAppend(const std::string& relative) const;
    // A new, empty file made for appending (its parents too); empty when anything is at the path
    // already or the file cannot be made. Most received items are new: this one call then stands for
    // looking at the path and opening it.
    std::unique_ptr<AppendFile> createAppend(const std::string& relative) const;
    // The same, marked as the partial copy `mark` says (unmarked where the file system keeps no
    // marks: such a copy is then never found again, and never taken for another).
    std::unique_ptr<AppendFile> createPartial(const std::string& relative, const PartialMark& mark) const;
    // The partial copy at the path opened for appending: empty unless it is a plain file marked as
    // the copy of the item `item` (a PartialMark::item).
    std::unique_ptr<AppendFile> openPartial(const std::string& relative, const std::string& item) const;
    // The mark of the plain file at the path, and its size; nothing for an unmarked one.
    std::optional<PartialMark> markOf(const std::string& relative, std::uint64_t* size = nullptr) const;
    // The mark of a plain file received whole (see AppendFile::markReceived); nothing for an
    // unmarked one.
    std::optional<receive::ReceivedMark> receivedMarkOf(const std::string& relative) const;
    // The names that partial copies in the folder will take when whole.
    std::set<std::string> partialTargets(const std::string& folder) const;
    // Removes the file (never a folder); false when nothing was removed.
    bool removeFile(const std::string& relative) const;
    // Gives the file at `from` the path `to`, replacing a file there when `replace` (never a
    // folder); false, with errno set, when it cannot (EEXIST: something is there and may stay).
    bool moveFile(const std::string& from, const std::string& to, bool replace = true) const;

private:
    ReceiveFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int openBeneath(const std::string& relative, int flags, unsigned mode = 0) const;
    // The folder that holds `relative` (O_PATH), and its last name in `name`.
    int openParent(const std::string& relative, std::string& name) const;
    // openBeneath for a file to write, its missing folders made when that is what it lacks.
    int openForWriting(const std::string& relative, int flags) const;
    int fd_;
    std::string path_;
};

// The segments of a path a peer sent, each checked: not "", "." or "..", no NUL, valid UTF-8. One
// leading "/" is allowed (the sender's paths start with one). Empty when any segment fails, or when
// `single` and there is more than one.
std::optional<std::vector<std::string>> peerPathSegments(std::string_view path, bool single);
// The checked segments joined with "/" (no leading slash), a staging entry's name (see StagingFile)
// without its leading dot.
std::optional<std::string> checkedPeerPath(std::string_view path, bool single);

} // namespace vx
