/*
 * Keeps the application's home and resources folders as process-wide paths behind one mutex. use()
 * creates the whole layout first and only then publishes the new root and advances the generation,
 * so a failed use() leaves the previous root in place. Each folder getter builds its path from a
 * fresh root() copy, and before any use() the root is empty, so documents() then yields the
 * relative path "Documents".
 */
#include "platform/foundation/ApplicationHome.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform::foundation {
namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
// Never destroyed: a worker that outlives main (screens leave their jobs behind rather than wait)
// may still ask for the home while the process exits.
fs::path& gRoot = *new fs::path;
fs::path& gResources = *new fs::path;
std::atomic<std::uint64_t> gGeneration{0};

// lstat does not follow a symlink, so a link at the path is reported as not a folder; a null
// `error` is allowed.
bool makePrivateFolder(const fs::path& dir, std::string* error) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        if (error)
            *error = dir.string() + " exists and is not a folder";
        return false;
    }
    // EEXIST counts as success, covering a folder another process made between the lstat and the
    // mkdir; the mode is reduced by the umask.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = "cannot create " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

fs::path executablePrefix() {
    std::error_code ec;
    // On failure the prefix is empty, so resources() then tests the relative path
    // "share/vantorilex".
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    // For "/opt/vx/bin/app" this yields "/opt/vx".
    return exe.parent_path().parent_path();
}
} // namespace

// Variables that are set but empty are skipped like unset ones.
fs::path ApplicationHome::defaultRoot() {
    if (const char* home = std::getenv("VANTORILEX_HOME"); home && *home)
        return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "vantorilex";
    const char* user = std::getenv("HOME");
    return fs::path(user && *user ? user : ".") / ".local/share/vantorilex";
}

bool ApplicationHome::use(const fs::path& root, std::string* error) {
    fs::path absolute = fs::absolute(root).lexically_normal();
    std::error_code ec;
    // Its error is ignored; a missing parent then makes the first makePrivateFolder below fail
    // with a reason.
    fs::create_directories(absolute.parent_path(), ec);
    // Parents come before their children, so each mkdir finds its parent; a failure partway leaves
    // the earlier folders made.
    for (const fs::path& dir :
         {absolute, absolute / "Documents", absolute / "Library", absolute / "Library/Preferences",
          absolute / "Library/Application Support", absolute / "Library/Caches", absolute / "tmp"}) {
        if (!makePrivateFolder(dir, error))
            return false;
    }
    ::chmod(absolute.c_str(), 0700);
    ::chmod((absolute / "tmp").c_str(), 0700);
    std::lock_guard lock(gMutex);
    gRoot = absolute;
    ++gGeneration;
    return true;
}

fs::path ApplicationHome::root() {
    std::lock_guard lock(gMutex);
    return gRoot;
}

std::uint64_t ApplicationHome::generation() {
    return gGeneration.load();
}

fs::path ApplicationHome::documents() {
    return root() / "Documents";
}
fs::path ApplicationHome::library() {
    return root() / "Library";
}
fs::path ApplicationHome::preferences() {
    return root() / "Library/Preferences";
}
fs::path ApplicationHome::applicationSupport() {
    return root() / "Library/Application Support";
}
fs::path ApplicationHome::caches() {
    return root() / "Library/Caches";
}
fs::path ApplicationHome::tmp() {
    return root() / "tmp";
}
fs::path ApplicationHome::addressBook() {
    return root() / "AddressBook";
}
fs::path ApplicationHome::media() {
    return root() / "Media";
}

void ApplicationHome::setResources(const fs::path& dir) {
    std::lock_guard lock(gMutex);
    gResources = fs::absolute(dir);
}

fs::path ApplicationHome::resources() {
    {
        std::lock_guard lock(gMutex);
        if (!gResources.empty())
            return gResources;
    }
    std::error_code ec;
    // With an error code, a failing check yields false rather than throwing.
    if (auto installed = executablePrefix() / "share/vantorilex"; fs::is_directory(installed, ec))
        return installed;
    return fs::path(VX_SOURCE_DIR) / "resources";
}

} // namespace vx::platform::foundation
