#pragma once

#include "platform/foundation/AsciiText.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One folder read through its descriptor, for the walks of the file and listing helpers. Entries
// come in the order the file system gives them. Kinds come from lstat semantics: a link is never a
// folder, so walks built on this never descend through one (and a link loop cannot occur).
class FolderReader {
public:
    enum class Kind : unsigned char { Folder, File, Link, Other };
    struct Entry {
        std::string name;
        Kind kind;
        bool isFolder() const { return kind == Kind::Folder; }
    };

    // Opens the folder the caller names at `path` (a link to a folder there is followed, so the
    // documents folder may itself be a link), or the entry `name` inside `parent`, never a link.
    explicit FolderReader(const std::string& path);
    FolderReader(const FolderReader& parent, const std::string& name);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Every entry but "." and "..". False (with `out` left as it was) when the folder cannot be read.
    bool entries(std::vector<Entry>& out) const;

private:
    int fd_ = -1;
};

// Small path helpers shared by the walks.
std::string appendPathComponent(std::string_view folder, std::string_view name);
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return platform::foundation::equalsIgnoringAsciiCase(a, b);
}
using platform::foundation::lowerAscii;
// The calling worker thread was cancelled (never on the main thread).
bool currentThreadIsCancelled();

} // namespace vx
