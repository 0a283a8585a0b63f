#include "transfer/session/ReceiveFolder.hpp"

#include "common/StagingFile.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/PercentCoding.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace vx {

using platform::foundation::LogLevel;

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<std::vector<std::string>> peerPathSegments(std::string_view path, bool single) {
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::vector<std::string> segments;
    for (;;) {
        const auto slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find('\0') != std::string_view::npos || !isValidUtf8(segment))
            return std::nullopt;
        segments.emplace_back(segment);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    if (single && segments.size() != 1)
        return std::nullopt;
    return segments;
}

std::optional<std::string> checkedPeerPath(std::string_view path, bool single) {
    auto segments = peerPathSegments(path, single);
    if (!segments)
        return std::nullopt;
    std::string joined;
    for (const auto& segment : *segments) {
        if (!joined.empty())
            joined.push_back('/');
        // A staging entry's name is this program's own: a peer's item of that name is stored under
        // it without its leading dot, listed like any other.
        joined += StagingFile::visibleName(segment);
    }
    return joined;
}

namespace {

constexpr const char* kPartialAttribute = "user.vantorilex.partial";
constexpr const char* kReceivedAttribute = "user.vantorilex.received";
constexpr const char* kProbeAttribute = "user.vantorilex.probe";

std::int64_t modifiedOf(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The marks of the files of a folder whose file system keeps none, kept in the application's home:
// one store per folder (named by a digest of its path, which its first line repeats), by relative
// path, each with the file's inode, so that a file put at the path by someone else is not taken for
// the one marked. A change is one line appended and flushed; each line carries a check of its own, so
// that a line a cut or crash left half written, or any damage, is known and dropped. The store is
// written whole (aside, then renamed over) when opened without the marks of files that went, and
// whenever its lines far outnumber its marks.
class MarkStore {
public:
    // The inode of the plain file at the relative path; nothing when there is none.
    using InodeOf = std::function<std::optional<std::uint64_t>(const std::string&)>;

    MarkStore(const std::string& folder, const InodeOf& inodeOf) : folder_(folder) {
        const auto home = platform::foundation::ApplicationHome::applicationSupport() / "ReceiveMarks";
        file_ = home / PartialMark::identity("receive marks", folder, {}, {});
        bool whole = true;
        int error = 0;
        if (auto text = readAll(file_, &error)) {
            whole = load(*text);
        } else if (error != ENOENT) {
            // Something else at its path (a folder, or a link, never followed) or a store that cannot
            // be read: the marks kept there are lost to this folder.
            lost_ = true;
            platform::foundation::log(LogLevel::Warning, "transfer: the marks kept for " + folder +
                                                             " cannot be read: " + std::strerror(error));
        } else {
            // Kept by a program before this one: read once, then written anew.
            std::uint64_t hash = 1469598103934665603ull;
            for (const unsigned char c : folder)
                hash = (hash ^ c) * 1099511628211ull;
            char name[17];
            std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
            if (auto old = readAll(home / name); old && loadFirstKind(*old))
                std::filesystem::remove(home / name);
        }
        std::size_t gone = 0;
        for (auto marks = marks_.begin(); marks != marks_.end();)
            if (inodeOf(marks->first) != marks->second.inode) {
                marks = marks_.erase(marks);
                ++gone;
            } else {
                ++marks;
            }
        if (!whole)
            platform::foundation::log(LogLevel::Warning, "transfer: the marks kept for " + folder +
                                                             " were damaged; what could be read is kept");
        std::size_t live = 0;
        for (const auto& each : marks_)
            live += each.second.texts.size();
        if (!whole || gone > 0 || lines_ > live)
            compact();
    }
    ~MarkStore() {
        if (appendFd_ >= 0)
            ::close(appendFd_);
    }
    MarkStore(const MarkStore&) = delete;
    MarkStore& operator=(const MarkStore&) = delete;

    // Whether the marks hold from one transfer to the next: none was lost on reading nor failed to be
    // written. The marks made since are still answered while the store lives.
    bool kept() const { return !lost_ && !unwritable_; }

    std::optional<std::string> read(const std::string& relative, std::uint64_t inode,
                                    const char* attribute) const {
        const auto found = marks_.find(relative);
        if (found == marks_.end() || found->second.inode != inode)
            return std::nullopt;
        const auto text = found->second.texts.find(attribute);
        return text == found->second.texts.end() ? std::nullopt : std::optional(text->second);
    }
    bool write(const std::string& relative, std::uint64_t inode, const char* attribute,
               const std::string& text) {
        if (!fits(relative) || !fits(text))
            return false;
        auto& marks = marks_[relative];
        std::string lines;
        if (marks.inode != inode) {
            marks = {inode, {}};
            lines = line({"F", relative});
        }
        marks.texts[attribute] = text;
        return append(lines + line({"S", relative, std::to_string(inode), attribute, text}));
    }
    void remove(const std::string& relative, const char* attribute) {
        const auto found = marks_.find(relative);
        if (found == marks_.end() || found->second.texts.erase(attribute) == 0)
            return;
        if (found->second.texts.empty())
            marks_.erase(found);
        append(line({"R", relative, attribute}));
    }
    void forget(const std::string& relative) {
        if (marks_.erase(relative) > 0)
            append(line({"F", relative}));
    }
    struct Marks {
        std::uint64_t inode = 0;
        std::map<std::string, std::string> texts;
    };
    // The marks of `from` are also `to`'s from now on (the file is about to be moved); what `to`
    // had before is answered, to be put back should the move fail.
    std::optional<Marks> copy(const std::string& from, const std::string& to) {
        std::optional<Marks> before;
        if (const auto old = marks_.find(to); old != marks_.end())
            before = old->second;
        const auto found = marks_.find(from);
        putBack(to, found == marks_.end() ? std::nullopt : std::optional(found->second));
        return before;
    }
    void putBack(const std::string& relative, const std::optional<Marks>& marks) {
        std::string lines = line({"F", relative});
        marks_.erase(relative);
        if (marks && fits(relative)) {
            marks_[relative] = *marks;
            for (const auto& [attribute, text] : marks->texts)
                lines += line({"S", relative, std::to_string(marks->inode), attribute, text});
        }
        append(lines);
    }

private:
    static constexpr std::string_view kHeader = "vantorilex receive marks 2";

    static bool fits(const std::string& field) { return field.find_first_of("\t\n") == std::string::npos; }
    static std::string check(std::string_view body) {
        std::uint64_t hash = 1469598103934665603ull;
        for (const unsigned char c : body)
            hash = (hash ^ c) * 1099511628211ull;
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return text;
    }
    // The fields joined by tabs, and the check of them.
    static std::string line(std::initializer_list<std::string_view> fields) {
        std::string body;
        for (const auto field : fields) {
            body.append(field);
            body.push_back('\t');
        }
        return body + check(body) + "\n";
    }
    // Nothing, with why in `error`, when it cannot be read.
    static std::optional<std::string> readAll(const std::filesystem::path& path, int* error = nullptr) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            if (error)
                *error = errno;
            return std::nullopt;
        }
        std::string text;
        char block[1 << 16];
        for (ssize_t got; (got = ::read(fd.get(), block, sizeof block)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                if (error)
                    *error = errno;
                return std::nullopt;
            }
            text.append(block, static_cast<std::size_t>(got));
        }
        return text;
    }
    // Reads the lines that are whole and pass their check; false when any did not, or when the first
    // line is not this folder's.
    bool load(std::string_view text) {
        bool whole = true, first = true;
        while (!text.empty()) {
            const auto end = text.find('\n');
            if (end == std::string_view::npos)
                return false; // cut while it was written
            const std::string_view each = text.substr(0, end);
            text.remove_prefix(end + 1);
            const auto tab = each.rfind('\t');
            if (tab == std::string_view::npos || check(each.substr(0, tab + 1)) != each.substr(tab + 1)) {
                whole = false;
                if (first)
                    return false;
                continue;
            }
            std::vector<std::string> fields;
            for (std::string_view rest = each.substr(0, tab + 1); !rest.empty();) {
                const auto next = rest.find('\t');
                fields.emplace_back(rest.substr(0, next));
                rest.remove_prefix(next + 1);
            }
            if (first) {
                first = false;
                // Another folder's (their digests alike), or not a store: nothing of it is this folder's.
                if (fields.size() != 2 || fields[0] != kHeader || fields[1] != folder_)
                    return false;
                continue;
            }
            ++lines_;
            if (fields[0] == "S" && fields.size() == 5) {
                auto& marks = marks_[fields[1]];
                const auto inode = std::strtoull(fields[2].c_str(), nullptr, 10);
                if (marks.inode != inode)
                    marks = {inode, {}};
                marks.texts[fields[3]] = fields[4];
            } else if (fields[0] == "R" && fields.size() == 3) {
                if (const auto found = marks_.find(fields[1]); found != marks_.end()) {
                    found->second.texts.erase(fields[2]);
                    if (found->second.texts.empty())
                        marks_.erase(found);
                }
            } else if (fields[0] == "F" && fields.size() == 2) {
                marks_.erase(fields[1]);
            } else {
                whole = false;
            }
        }
        return whole && !first;
    }
    // The store as the program before this one kept it: its first line the folder, then a mark a line.
    bool loadFirstKind(std::string_view text) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos || text.substr(0, end) != folder_)
            return false;
        std::istringstream lines{std::string(text.substr(end + 1))};
        for (std::string each; std::getline(lines, each);) {
            std::istringstream fields(each);
            std::string relative, inode, attribute, value;
            if (std::getline(fields, relative, '\t') && std::getline(fields, inode, '\t') &&
                std::getline(fields, attribute, '\t') && std::getline(fields, value)) {
                auto& marks = marks_[relative];
                marks.inode = std::strtoull(inode.c_str(), nullptr, 10);
                marks.texts[attribute] = value;
            }
        }
        return true;
    }
    bool append(const std::string& lines) {
        if (unwritable_)
            return false;
        if (lines_ > 2 * marks_.size() + kSlack)
            return compact();
        if (appendFd_ < 0 && !openForAppending())
            return compact();
        std::size_t done = 0;
        while (done < lines.size()) {
            const ssize_t written = ::write(appendFd_, lines.data() + done, lines.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // Whatever part of it went is dropped on reading (its check fails): written whole anew.
                ::close(std::exchange(appendFd_, -1));
                return compact();
            }
            done += static_cast<std::size_t>(written);
        }
        lines_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
        if (::fdatasync(appendFd_) == 0)
            return true;
        unwritable_ = true;
        platform::foundation::log(LogLevel::Warning, "transfer: the marks kept for " + folder_ +
                                                         " cannot be written: " + std::strerror(errno));
        return false;
    }
    bool openForAppending() {
        // Never through a link at its path: the store is this folder's file alone.
        appendFd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        return appendFd_ >= 0;
    }
    // Written whole, aside and renamed over the store: a cut leaves the old store or the new one.
    bool compact() {
        if (unwritable_)
            return false;
        if (appendFd_ >= 0)
            ::close(std::exchange(appendFd_, -1));
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
        std::string text = line({kHeader, folder_});
        for (const auto& [relative, marks] : marks_)
            for (const auto& [attribute, value] : marks.texts)
                text += line({"S", relative, std::to_string(marks.inode), attribute, value});
        std::string error;
        if (!platform::foundation::writeFileAtomically(file_, text, &error)) {
            platform::foundation::log(LogLevel::Warning, "transfer: the marks kept for " + folder_ +
                                                             " cannot be written: " + error);
            // Not tried again while the store lives: each try costs a flush to the disk.
            unwritable_ = true;
            return false;
        }
        lines_ = 0;
        for (const auto& each : marks_)
            lines_ += each.second.texts.size();
        openForAppending();
        return true;
    }

    // Lines beyond twice the marks before the store is written whole again.
    static constexpr std::size_t kSlack = 256;
    std::filesystem::path file_;
    std::string folder_;
    std::map<std::string, Marks> marks_;
    // The lines of marks in the store, the header aside.
    std::size_t lines_ = 0;
    int appendFd_ = -1;
    bool lost_ = false;
    bool unwritable_ = false;
};

class DiskFolder final : public ReceiveFolder {
public:
    DiskFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
        // One look per receive: a mark set and taken back on the folder itself.
        Fd folder(openBeneath(".", O_RDONLY | O_DIRECTORY));
        if (folder.get() >= 0 && ::fsetxattr(folder.get(), kProbeAttribute, "1", 1, 0) != 0 &&
            (errno == ENOTSUP || errno == EOPNOTSUPP))
            store_ = std::make_unique<MarkStore>(path_, [this](const std::string& relative) {
                Fd file(openBeneath(relative, O_PATH | O_NOFOLLOW));
                struct stat info {};
                return file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)
                           ? std::optional<std::uint64_t>(info.st_ino)
                           : std::nullopt;
            });
        else if (folder.get() >= 0)
            ::fremovexattr(folder.get(), kProbeAttribute);
    }
    ~DiskFolder() override { ::close(fd_); }

    const std::string& path() const override { return path_; }
    bool keepsMarksWithFiles() const override { return !store_; }
    bool marksKept() const override { return !store_ || store_->kept(); }
    Entry entry(const std::string& relative) const override;
    std::int64_t now() const override;
    std::vector<std::string> fileNames(const std::string& folder) const override;
    bool makeFolders(const std::string& relative) const override;
    std::unique_ptr<AppendFile> createAppend(const std::string& relative) const override;
    std::unique_ptr<AppendFile> createPartial(const std::string& relative,
                                              const PartialMark& mark) const override;
    std::unique_ptr<AppendFile> openPartial(const std::string& relative,
                                            const std::string& item) const override;
    std::optional<PartialMark> markOf(const std::string& relative, std::uint64_t* size) const override;
    std::optional<receive::ReceivedMark> receivedMarkOf(const std::string& relative) const override;
    std::optional<std::string> contents(const std::string& relative, std::uint64_t limit) const override;
    bool removeFile(const std::string& relative) const override;
    bool moveFile(const std::string& from, const std::string& to, bool replace) const override;

    // A mark of the file open as `fd` at `relative`: with the file, or in the store.
    std::optional<std::string> readMark(int fd, const std::string& relative, const char* attribute) const;
    bool writeMark(int fd, const std::string& relative, const char* attribute, const std::string& text) const;
    void removeMark(int fd, const std::string& relative, const char* attribute) const;

private:
    int openBeneath(const std::string& relative, int flags, unsigned mode = 0) const;
    // The folder that holds `relative` (O_PATH), and its last name in `name`.
    int openParent(const std::string& relative, std::string& name) const;
    // openBeneath for a file to write, its missing folders made when that is what it lacks.
    int openForWriting(const std::string& relative, int flags) const;
    int fd_;
    std::string path_;
    std::unique_ptr<MarkStore> store_;
};

class DiskAppendFile final : public ReceiveFolder::AppendFile {
public:
    DiskAppendFile(const DiskFolder& folder, int fd, std::string relative, std::uint64_t size)
        : AppendFile(std::move(relative), size), folder_(folder), fd_(fd) {}
    ~DiskAppendFile() override { ::close(fd_); }
    std::uint64_t sizeOnDisk() const override {
        struct stat info {};
        return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    bool append(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error_ = written < 0 ? errno : EIO;
                errno = error_;
                return false;
            }
            done += static_cast<std::size_t>(written);
            size_ += static_cast<std::uint64_t>(written);
        }
        return true;
    }
    void unmark() const override { folder_.removeMark(fd_, relative_, kPartialAttribute); }
    bool markReceived(const std::string& item, std::uint64_t total,
                      std::int64_t senderModified) const override {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            return false;
        const std::string text =
            receive::ReceivedMark{item, total, senderModified, static_cast<std::uint64_t>(info.st_size),
                                  modifiedOf(info)}
                .text();
        return folder_.writeMark(fd_, relative_, kReceivedAttribute, text);
    }

private:
    const DiskFolder& folder_;
    int fd_;
};

int DiskFolder::openBeneath(const std::string& relative, int flags, unsigned mode) const {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do
        fd = ::syscall(SYS_openat2, fd_, relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

std::optional<std::string> DiskFolder::readMark(int fd, const std::string& relative,
                                                const char* attribute) const {
    if (store_) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return std::nullopt;
        return store_->read(relative, info.st_ino, attribute);
    }
    char value[1024];
    const ssize_t size = ::fgetxattr(fd, attribute, value, sizeof value);
    if (size <= 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

bool DiskFolder::writeMark(int fd, const std::string& relative, const char* attribute,
                           const std::string& text) const {
    if (store_) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 && store_->write(relative, info.st_ino, attribute, text);
    }
    return ::fsetxattr(fd, attribute, text.data(), text.size(), 0) == 0;
}

void DiskFolder::removeMark(int fd, const std::string& relative, const char* attribute) const {
    if (store_)
        store_->remove(relative, attribute);
    else
        ::fremovexattr(fd, attribute);
}

ReceiveFolder::Entry DiskFolder::entry(const std::string& relative) const {
    Fd fd(openBeneath(relative, O_PATH | O_NOFOLLOW));
    if (fd.get() < 0)
        return {errno == ENOENT ? Kind::Missing : errno == ENOTDIR ? Kind::Blocked : Kind::Other, 0, 0};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return {Kind::Other, 0, 0};
    if (S_ISREG(info.st_mode))
        return {Kind::File, static_cast<std::uint64_t>(info.st_size), modifiedOf(info),
                static_cast<std::uint64_t>(info.st_ino),
                static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
    if (S_ISDIR(info.st_mode))
        return {Kind::Folder, 0, 0};
    return {Kind::Other, 0, 0};
}

std::int64_t DiskFolder::now() const {
    // The file systems stamp changes with the coarse clock.
    struct timespec time {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::vector<std::string> DiskFolder::fileNames(const std::string& folder) const {
    std::vector<std::string> names;
    const int fd = openBeneath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
            const std::string name = entry->d_name;
            const std::string relative = folder.empty() ? name : folder + "/" + name;
            if (entry->d_type == DT_REG || this->entry(relative).kind == Kind::File)
                names.push_back(relative);
        }
    ::closedir(listing);
    return names;
}

bool DiskFolder::makeFolders(const std::string& relative) const {
    std::string prefix;
    std::string_view rest = relative;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        if (!prefix.empty())
            prefix.push_back('/');
        prefix += rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        const auto parentEnd = prefix.rfind('/');
        const std::string parent = parentEnd == std::string::npos ? "." : prefix.substr(0, parentEnd);
        const std::string name = parentEnd == std::string::npos ? prefix : prefix.substr(parentEnd + 1);
        Fd dir(openBeneath(parent, O_PATH | O_DIRECTORY));
        if (dir.get() < 0)
            return false;
        if (::mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (entry(prefix).kind != Kind::Folder)
            return false;
    }
    return true;
}

int DiskFolder::openForWriting(const std::string& relative, int flags) const {
    // The folders are made only when the file cannot be opened for want of them: most items of a
    // tree arrive in a folder that is there already. The open itself never leaves the folder.
    int fd = openBeneath(relative, flags, 0600);
    const auto slash = relative.rfind('/');
    if (fd < 0 && errno == ENOENT && slash != std::string::npos) {
        if (!makeFolders(relative.substr(0, slash)))
            return -1;
        fd = openBeneath(relative, flags, 0600);
    }
    return fd;
}

// Not blocking: a FIFO in the way must not hold the loop (it fails the plain-file check).
constexpr int kAppendFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK;

std::unique_ptr<ReceiveFolder::AppendFile> DiskFolder::createAppend(const std::string& relative) const {
    // Made by this call (O_EXCL, no link followed): a plain, empty file, nothing to check.
    const int fd = openForWriting(relative, kAppendFlags | O_EXCL);
    if (fd < 0)
        return nullptr;
    if (store_)
        store_->forget(relative);
    return std::make_unique<DiskAppendFile>(*this, fd, relative, 0);
}

std::unique_ptr<ReceiveFolder::AppendFile> DiskFolder::createPartial(const std::string& relative,
                                                                     const PartialMark& mark) const {
    const int fd = openForWriting(relative, kAppendFlags | O_EXCL);
    if (fd < 0)
        return nullptr;
    // Where the store cannot keep it, the copy is made without a lasting mark: the item still arrives,
    // and a later transfer takes no file here for its copy (that is said once, by the session).
    if (!writeMark(fd, relative, kPartialAttribute, mark.text()) && (!store_ || store_->kept())) {
        // Unmarked, the copy would be found by nothing: it is not made.
        const int error = errno;
        ::close(fd);
        std::string name;
        Fd dir(openParent(relative, name));
        if (dir.get() >= 0)
            ::unlinkat(dir.get(), name.c_str(), 0);
        errno = error == EEXIST ? EIO : error;
        return nullptr;
    }
    return std::make_unique<DiskAppendFile>(*this, fd, relative, 0);
}

std::unique_ptr<ReceiveFolder::AppendFile> DiskFolder::openPartial(const std::string& relative,
                                                                   const std::string& item) const {
    const int fd = openBeneath(relative, kAppendFlags & ~O_CREAT);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    const auto text = readMark(fd, relative, kPartialAttribute);
    const auto mark = text ? PartialMark::parse(*text) : std::nullopt;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !mark || mark->item != item) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DiskAppendFile>(*this, fd, relative, static_cast<std::uint64_t>(info.st_size));
}

std::optional<PartialMark> DiskFolder::markOf(const std::string& relative, std::uint64_t* size) const {
    Fd fd(openBeneath(relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (size)
        *size = static_cast<std::uint64_t>(info.st_size);
    const auto text = readMark(fd.get(), relative, kPartialAttribute);
    return text ? PartialMark::parse(*text) : std::nullopt;
}

std::optional<receive::ReceivedMark> DiskFolder::receivedMarkOf(const std::string& relative) const {
    Fd fd(openBeneath(relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto text = readMark(fd.get(), relative, kReceivedAttribute);
    return text ? receive::ReceivedMark::parse(*text) : std::nullopt;
}

std::optional<std::string> DiskFolder::contents(const std::string& relative, std::uint64_t limit) const {
    Fd fd(openBeneath(relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > limit)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    // Grown meanwhile: not the file that was looked at.
    char more;
    if (::read(fd.get(), &more, 1) != 0)
        return std::nullopt;
    return bytes;
}

int DiskFolder::openParent(const std::string& relative, std::string& name) const {
    const auto slash = relative.rfind('/');
    name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return openBeneath(slash == std::string::npos ? "." : relative.substr(0, slash), O_PATH | O_DIRECTORY);
}

bool DiskFolder::removeFile(const std::string& relative) const {
    if (entry(relative).kind != Kind::File)
        return false;
    std::string name;
    Fd dir(openParent(relative, name));
    if (dir.get() < 0 || ::unlinkat(dir.get(), name.c_str(), 0) != 0)
        return false;
    if (store_)
        store_->forget(relative);
    return true;
}

bool DiskFolder::moveFile(const std::string& from, const std::string& to, bool replace) const {
    const auto fromSlash = from.rfind('/'), toSlash = to.rfind('/');
    const std::string fromFolder = fromSlash == std::string::npos ? std::string() : from.substr(0, fromSlash);
    const std::string toFolder = toSlash == std::string::npos ? std::string() : to.substr(0, toSlash);
    const std::string fromName = from.substr(fromSlash + 1), toName = to.substr(toSlash + 1);
    // The folders are opened beneath this one (the same one once); the last names are not resolved:
    // a link at either is itself moved or replaced, never followed, and a folder at `to` makes the
    // rename fail.
    Fd fromOpened(fromFolder.empty() ? -1 : openBeneath(fromFolder, O_PATH | O_DIRECTORY));
    Fd toOpened(toFolder.empty() || toFolder == fromFolder ? -1
                                                           : openBeneath(toFolder, O_PATH | O_DIRECTORY));
    const int fromDir = fromFolder.empty() ? fd_ : fromOpened.get();
    const int toDir = toFolder.empty() ? fd_ : toFolder == fromFolder ? fromDir : toOpened.get();
    if (fromDir < 0 || toDir < 0)
        return false;
    struct stat info {};
    if (::fstatat(fromDir, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // Kept beside, the marks are the new name's before the file is: a stop between leaves them
    // with both names, and only the one whose file is the marked one counts.
    std::optional<MarkStore::Marks> before;
    if (store_)
        before = store_->copy(from, to);
    const auto moved = [&] {
        if (replace)
            return ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0;
        if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL)
            return false;
        // A file system that cannot refuse to replace: looked at first, which leaves a moment between.
        if (::fstatat(toDir, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0;
    }();
    if (store_) {
        const int error = errno;
        if (moved)
            store_->forget(from);
        else
            store_->putBack(to, before);
        errno = error;
    }
    return moved;
}

} // namespace

std::unique_ptr<ReceiveFolder> ReceiveFolder::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<DiskFolder>(fd, path);
}

} // namespace vx
