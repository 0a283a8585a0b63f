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

// The folder that receives a transfer, as the session sees it: names, sizes, times, the marks that
// tell a partial or received copy of an item, rename and remove. The real one is held open on disk
// (every path a peer names is opened beneath it, so no name, link or race reaches outside); the
// searches over every order of events keep one in memory, in their own code.
class ReceiveFolder {
public:
    // The folder on disk; empty when it cannot be opened. Where its file system keeps no marks with
    // the files, they are kept in a small store in the application's home, keyed by the file.
    static std::unique_ptr<ReceiveFolder> open(const std::string& path);
    virtual ~ReceiveFolder() = default;
    ReceiveFolder(const ReceiveFolder&) = delete;
    ReceiveFolder& operator=(const ReceiveFolder&) = delete;

    virtual const std::string& path() const = 0;
    // Whether the file system keeps marks with the files (asked once, when opened). Where it does
    // not, marks are kept beside: a file renamed or rewritten by someone else then loses its mark.
    virtual bool keepsMarksWithFiles() const = 0;
    // False once the marks kept beside could not be read or written: what arrives here then keeps
    // no mark from one transfer to the next, so a later Resume cannot tell the item's copies here
    // (and takes none of them for the item). Asked again as the transfer goes on.
    virtual bool marksKept() const { return true; }

    // Blocked: a file stands where the path needs a folder.
    enum class Kind { Missing, File, Folder, Blocked, Other };
    struct Entry {
        Kind kind = Kind::Missing;
        std::uint64_t size = 0;
        // A file's modification time, in nanoseconds.
        std::int64_t modified = 0;
        // Which file it is (its inode), and when it last changed in any way, put at its path
        // included (its status change time, in nanoseconds).
        std::uint64_t id = 0;
        std::int64_t changed = 0;
    };
    // What is at the relative path; Other also for anything that cannot be looked at safely.
    virtual Entry entry(const std::string& relative) const = 0;
    // The time by the folder's clock: a file that changes from now on has a change time no earlier.
    virtual std::int64_t now() const = 0;
    // The names of the plain files in the folder (relative; "" for the folder itself).
    virtual std::vector<std::string> fileNames(const std::string& folder) const = 0;
    // Creates the folder and its missing parents; false when something else (a file, a link) is
    // in the way, which is never removed.
    virtual bool makeFolders(const std::string& relative) const = 0;

    // A file held open for appending, so that the chunks of one item need no lookup each.
    class AppendFile {
    public:
        virtual ~AppendFile() = default;
        AppendFile(const AppendFile&) = delete;
        AppendFile& operator=(const AppendFile&) = delete;
        const std::string& relative() const { return relative_; }
        // The folder gave the file another name.
        void movedTo(std::string relative) { relative_ = std::move(relative); }
        // Bytes in the file: its size when opened and what was appended since, counted rather
        // than asked of the file system.
        std::uint64_t size() const { return size_; }
        // What the file system says now (differs from size() when someone else changed the file).
        virtual std::uint64_t sizeOnDisk() const = 0;
        // False unless every byte was written.
        virtual bool append(std::span<const std::uint8_t> bytes) = 0;
        // Why the last append that failed did (an errno value); 0 while none has.
        int error() const { return error_; }
        // The file is whole: it is no partial copy any more.
        virtual void unmark() const = 0;
        // The file holds the item `item` of that version of the sender's file, whole: marked so,
        // with its size and time as they are now.
        virtual bool markReceived(const std::string& item, std::uint64_t total,
                                  std::int64_t senderModified) const = 0;

    protected:
        AppendFile(std::string relative, std::uint64_t size) : relative_(std::move(relative)), size_(size) {}
        std::string relative_;
        std::uint64_t size_;
        int error_ = 0;
    };
    // A new, empty file made for appending (its parents too); empty when anything is at the path
    // already or the file cannot be made. Most received items are new: this one call then stands for
    // looking at the path and opening it.
    virtual std::unique_ptr<AppendFile> createAppend(const std::string& relative) const = 0;
    // The same, marked as the partial copy `mark` says; where the marks cannot be kept (marksKept()),
    // made all the same, without a mark that outlasts the transfer.
    virtual std::unique_ptr<AppendFile> createPartial(const std::string& relative,
                                                      const PartialMark& mark) const = 0;
    // The partial copy at the path opened for appending: empty unless it is a plain file marked as
    // the copy of the item `item` (a PartialMark::item).
    virtual std::unique_ptr<AppendFile> openPartial(const std::string& relative,
                                                    const std::string& item) const = 0;
    // The mark of the plain file at the path, and its size; nothing for an unmarked one.
    virtual std::optional<PartialMark> markOf(const std::string& relative,
                                              std::uint64_t* size = nullptr) const = 0;
    // The mark of a plain file received whole (see AppendFile::markReceived); nothing for an
    // unmarked one.
    virtual std::optional<receive::ReceivedMark> receivedMarkOf(const std::string& relative) const = 0;
    // The bytes of the plain file at the path, when it holds no more than `limit`; nothing otherwise.
    virtual std::optional<std::string> contents(const std::string& relative, std::uint64_t limit) const = 0;
    // Removes the file (never a folder); false when nothing was removed.
    virtual bool removeFile(const std::string& relative) const = 0;
    // Gives the file at `from` the path `to`, replacing a file there when `replace` (never a
    // folder); false, with errno set, when it cannot (EEXIST: something is there and may stay).
    // Its marks go with it.
    virtual bool moveFile(const std::string& from, const std::string& to, bool replace = true) const = 0;

protected:
    ReceiveFolder() = default;
};

// The segments of a path a peer sent, each checked: not "", "." or "..", no NUL, valid UTF-8. One
// leading "/" is allowed (the sender's paths start with one). Empty when any segment fails, or when
// `single` and there is more than one.
std::optional<std::vector<std::string>> peerPathSegments(std::string_view path, bool single);
// The checked segments joined with "/" (no leading slash), a staging entry's name (see StagingFile)
// without its leading dot.
std::optional<std::string> checkedPeerPath(std::string_view path, bool single);

} // namespace vx
