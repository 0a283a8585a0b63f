/*
 * Builds every working-folder path from the application home: the documents folder, its System
 * folder and the folders below it, and Application Support, with most getters creating what they
 * name. Paths are composed through join, which keeps an empty base empty, so without a home every
 * getter answers "" and nothing is created. below and leavesByDotDot turn a full path into its
 * documents-relative form, refusing paths outside the folder or ones that leave it through "..".
 * createFile and deleteFile act on a link itself rather than on its target, and errors are ignored
 * throughout.
 */
#include "common/FileOpertion.hpp"

#include "common/TempDirectoryUtil.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "common/PathPrimitives.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <vector>

namespace vx {
namespace fs = std::filesystem;
using platform::foundation::ApplicationHome;

namespace {

constexpr std::string_view SystemFolder = "System";
constexpr std::string_view TmpFolder = "Tmp";
constexpr std::string_view LocalThumbnailFolder = "LocalThumbnail";
constexpr std::string_view SysThumbnailFolder = "SysThumbnail";
constexpr std::string_view EpubFolder = "Epub";
constexpr std::string_view ImagesFolder = "Images";
constexpr std::string_view PlayBackgroundFolder = "PlayBackgroundImages";
constexpr std::string_view OtherBackgroundFolder = "OtherBackgroundImages";
constexpr std::string_view ApplicationsFolder = "Applications";
constexpr std::string_view ApplicationSupportFolder = "Application Support";

// An empty base stays empty, so that no folder is ever made relative to the working directory.
std::string join(const std::string& base, std::string_view name) {
    if (base.empty())
        return {};
    return base + "/" + std::string(name);
}

std::string createdJoin(const std::string& base, std::string_view name) {
    // The folder is created before the path is returned; createDirectory skips an empty path.
    std::string path = join(base, name);
    FileOpertion::createDirectory(path);
    return path;
}

// The remainder after `folder` when `path` is `folder` or lies below it, else nothing.
std::optional<std::string_view> below(std::string_view path, std::string_view folder) {
    // Example: with folder "/D", the path "/D/a" gives "/a" and "/D" gives "", while "/Docs"
    // leaves the rest "s", which does not start a component, so the answer is nothing.
    if (folder.empty() || !path.starts_with(folder))
        return std::nullopt;
    std::string_view rest = path.substr(folder.size());
    if (!rest.empty() && rest.front() != '/' && folder.back() != '/')
        return std::nullopt;
    return rest;
}

bool leavesByDotDot(std::string_view rest) {
    // Prefixing "x" lets normalisation reveal an escape: "/a/../b" becomes "x/b" and keeps "x"
    // first, whereas "/../b" becomes "b" and "/.." becomes ".", so the first element is no longer
    // "x".
    fs::path normal = fs::path("x" + std::string(rest)).lexically_normal();
    return normal.empty() || *normal.begin() != "x";
}

} // namespace

std::string FileOpertion::applicationDocumentsDirectory() {
    // No home means no documents folder, and the empty answer then flows through every join.
    if (ApplicationHome::root().empty())
        return {};
    return ApplicationHome::documents().string();
}

std::string FileOpertion::getDocumentRelativePath(std::string_view path) {
    std::string documents = applicationDocumentsDirectory();
    auto rest = below(path, documents);
    // The documents folder itself gives the rest "", so it shares the empty answer with outside
    // paths.
    if (!rest || leavesByDotDot(*rest))
        return {};
    return std::string(*rest);
}

std::string FileOpertion::getRelativePath(std::string_view path) {
    std::string relative = getDocumentRelativePath(path);
    // Drops the leading "/", so "/x/y.zip" becomes "x/y.zip"; an empty answer stays empty.
    return relative.empty() ? relative : relative.substr(1);
}

std::string FileOpertion::getRelativePath(std::string_view path, std::string_view relative) {
    auto rest = below(path, relative);
    return rest ? std::string(*rest) : std::string();
}

std::string FileOpertion::getSystemDirectory() {
    // Every System getter starts here, so System exists before its child is created.
    return createdJoin(applicationDocumentsDirectory(), SystemFolder);
}

std::string FileOpertion::getTempDirectory() {
    return createdJoin(getSystemDirectory(), TmpFolder);
}

std::string FileOpertion::getLocalThumbnailDirectory() {
    return createdJoin(getSystemDirectory(), LocalThumbnailFolder);
}

std::string FileOpertion::getSysThumbnailDirectory() {
    return createdJoin(getSystemDirectory(), SysThumbnailFolder);
}

std::string FileOpertion::getEpubDirectory() {
    return createdJoin(getSystemDirectory(), EpubFolder);
}

std::string FileOpertion::GetImageDirectory() {
    // Only System is made here; Images is not, while the two background getters create Images but
    // not their own last folder.
    return join(getSystemDirectory(), ImagesFolder);
}

std::string FileOpertion::GetPlayBackgroundDirectory() {
    return join(createdJoin(getSystemDirectory(), ImagesFolder), PlayBackgroundFolder);
}

std::string FileOpertion::GetOtherBackgroundDirectory() {
    return join(createdJoin(getSystemDirectory(), ImagesFolder), OtherBackgroundFolder);
}

std::string FileOpertion::getSoftApplicationDirectory() {
    fs::path root = ApplicationHome::root();
    // Applications is only named here, never created.
    return root.empty() ? std::string() : join(root.string(), ApplicationsFolder);
}

std::string FileOpertion::getSupportDirectory() {
    std::string support =
        ApplicationHome::root().empty() ? std::string() : ApplicationHome::applicationSupport().string();
    // When the platform gives no Application Support path, Applications/Application Support serves
    // instead and is created.
    if (support.empty())
        support = join(getSoftApplicationDirectory(), ApplicationSupportFolder);
    createDirectory(support);
    return support;
}

std::string FileOpertion::getSupportSystemDirectory() {
    return createdJoin(getSupportDirectory(), SystemFolder);
}

void FileOpertion::createDirectory(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    // Anything already at the path, a file included, stops here; errors are ignored and leave the
    // folder absent.
    if (fs::exists(path, ec))
        return;
    // Another thread may create it at the same moment; either way the folder is there.
    fs::create_directories(path, ec);
}

void FileOpertion::createFile(const std::string& path) {
    if (path.empty())
        return;
    // Removing first lets O_EXCL succeed, and O_EXCL with O_NOFOLLOW then fails rather than
    // writing through anything, a link included, that appears at the path in between.
    deleteFile(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

void FileOpertion::deleteFile(const std::string& path) {
    if (path.empty() || !somethingAt(path))
        return;
    std::error_code ec;
    // remove_all deletes a link itself rather than its target, and its error is ignored.
    fs::remove_all(path, ec);
}

bool FileOpertion::SaveBackgroundImage(std::span<const std::uint8_t> image, const std::string& folderpath,
                                       const std::string& filename) {
    // A name containing "/", or one equal to "." or "..", could reach outside folderpath, so it is
    // refused before anything is made.
    if (folderpath.empty() || filename.empty() || filename == "." || filename == ".." ||
        filename.find('/') != std::string::npos)
        return false;
    // The folder is created first because the background getters do not make their last folder.
    createDirectory(folderpath);
    // Replaced whole: a failed write keeps the earlier picture rather than leaving half a file.
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    return platform::foundation::writeFileAtomically(fs::path(folderpath) / filename, bytes, nullptr, 0644);
}

void FileOpertion::removeTempDirectory() {
    deleteFile(getTempDirectory());
}

void FileOpertion::removeSystemTempDirectory() {
    // Only the application's own private temporary folder, never what a link there points to.
    std::string temp = TempDirectoryUtil::systemTempDirectory();
    // Without a temporary folder there is nothing to empty.
    if (temp.empty())
        return;
    std::error_code ec;
    std::vector<std::string> entries;
    // Names are collected before any removal so that deleting does not disturb the directory
    // iteration; an unreadable folder yields no entries through ec.
    for (const auto& entry : fs::directory_iterator(temp, ec))
        entries.push_back(entry.path().string());
    // Each entry goes through deleteFile, so links are removed as links and the folder itself
    // stays.
    for (const std::string& entry : entries)
        deleteFile(entry);
}

} // namespace vx
