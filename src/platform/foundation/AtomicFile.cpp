/*
 * Replaces a file's contents by writing a hidden temporary file next to it, flushing that file,
 * renaming it over the target and then flushing the folder. Failures after the temporary exists
 * remove it before returning false. The exception is a false answer from beforeRename, which
 * returns at once and leaves the temporary in place. Every failure path fills the optional error
 * string with the folder or path and, for system calls, the errno text.
 */
#include "platform/foundation/AtomicFile.hpp"

#include "platform/foundation/FileWrite.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform::foundation {

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                         mode_t mode, const std::function<bool()>& beforeRename) {
    // A bare file name has an empty parent, so "." is used. This keeps the temporary in the same
    // folder as the target, and the rename then stays within one file system.
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // mkostemp replaces the six X's with a unique suffix. For example, "notes.json" gets a
    // temporary such as ".notes.json.k3Zq9a" beside it.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is captured before close can overwrite it, so the message names the step that actually
    // failed.
    int failure = errno;
    // A close error counts only when every earlier step succeeded; otherwise the first failure's
    // errno is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && beforeRename && !beforeRename()) {
        if (error)
            *error = "stopped before replacing " + path.string();
        return false;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        if (error)
            *error = "cannot write " + path.string() + ": " + std::strerror(failure);
        return false;
    }
    // The rename itself is durable only once the folder is flushed.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace vx::platform::foundation
