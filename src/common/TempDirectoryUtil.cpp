/*
 * Hands out per-feature scratch folders under the application's tmp directory, which
 * systemTempDirectory creates on demand and accepts only as a real directory owned by the
 * effective user with mode 0700. Every folder path is built by subFolder, so an empty result from
 * systemTempDirectory makes every path empty. The delete functions resolve the same paths and pass
 * them to FileOpertion::deleteFile, and tempFiles lists the tmp directory's entries.
 */
#include "common/TempDirectoryUtil.hpp"

#include "common/FileOpertion.hpp"
#include "platform/foundation/ApplicationHome.hpp"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

using platform::foundation::ApplicationHome;

constexpr const char* kAddressBook = "addressBook";
constexpr const char* kHttpServer = "wifishare";
constexpr const char* kWebDrive = "webdrive";
constexpr const char* kCloudDrive = "clouddrive";

// The named sub-folder; with `create`, a link or file squatting on the name is replaced by a folder.
std::string subFolder(const char* name, bool create) {
    std::string temp = TempDirectoryUtil::systemTempDirectory();
    if (temp.empty())
        return {};
    std::string path = temp + "/" + name;
    if (create) {
        // lstat does not follow links, so a link to a directory is also removed and replaced by a
        // real folder.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            FileOpertion::deleteFile(path);
        FileOpertion::createDirectory(path);
    }
    return path;
}

bool removeSubFolder(const char* name, bool createFirst) {
    // With createFirst, a file or link occupying the name is replaced by a folder before the
    // delete; the result is true in every case.
    FileOpertion::deleteFile(subFolder(name, createFirst));
    return true;
}

} // namespace

std::string TempDirectoryUtil::systemTempDirectory() {
    // With no application home, the result is "", which every caller treats as unavailable.
    if (ApplicationHome::root().empty())
        return {};
    std::string temp = ApplicationHome::tmp().string();
    struct stat st {};
    if (::lstat(temp.c_str(), &st) != 0) {
        // Only a missing entry is created; any other lstat error, or a failed mkdir, gives "".
        if (errno != ENOENT || ::mkdir(temp.c_str(), 0700) != 0 || ::lstat(temp.c_str(), &st) != 0)
            return {};
    }
    // A link, a non-directory or a directory owned by another user is refused rather than used.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    // Any other permission bits, including setuid and sticky, are reset to owner-only access.
    if ((st.st_mode & 07777) != 0700 && ::chmod(temp.c_str(), 0700) != 0)
        return {};
    return temp;
}

std::string TempDirectoryUtil::addressBookDirectory(bool create) {
    return subFolder(kAddressBook, create);
}
std::string TempDirectoryUtil::httpServerDirectory() {
    return httpServerDirectory(true);
}
std::string TempDirectoryUtil::httpServerDirectory(bool create) {
    return subFolder(kHttpServer, create);
}
std::string TempDirectoryUtil::webdriveDirectory() {
    return webdriveDirectory(true);
}
std::string TempDirectoryUtil::webdriveDirectory(bool create) {
    return subFolder(kWebDrive, create);
}
std::string TempDirectoryUtil::clouddriveDirectory() {
    return clouddriveDirectory(true);
}
std::string TempDirectoryUtil::clouddriveDirectory(bool create) {
    return subFolder(kCloudDrive, create);
}

bool TempDirectoryUtil::deleteHttpAddressBook() {
    return removeSubFolder(kAddressBook, false);
}
bool TempDirectoryUtil::deleteHttpServerDirectory() {
    return removeSubFolder(kHttpServer, false);
}
bool TempDirectoryUtil::deleteWebDriveDirectory() {
    return removeSubFolder(kWebDrive, true);
}
bool TempDirectoryUtil::deleteCloudDriveDirectory() {
    return removeSubFolder(kCloudDrive, true);
}

std::optional<std::vector<std::string>> TempDirectoryUtil::tempFiles() {
    std::string temp = systemTempDirectory();
    if (temp.empty())
        return std::nullopt;
    DIR* dir = ::opendir(temp.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    // Collects names only, without "." and "..", in readdir order; an empty directory gives an
    // empty vector rather than nullopt.
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace vx
