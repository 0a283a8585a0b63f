/*
 * Maps photo-library albums and assets onto paths under the documents folder, makes thumbnails for
 * assets and album posters, copies a group's assets into a folder, and prunes the system thumbnail
 * folder. Pruning is rate-limited: each of the two sweeps runs at most once per 15-day period,
 * timed by its own settings date, which is rewritten before the sweep starts. A sweep keeps only
 * the entries whose names are in a keep set built from the current album or asset names. It
 * deletes nothing outside the system thumbnail root.
 */
#include "contacts/UAudioCommonUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "common/Settings.hpp"
#include "contacts/PhotoFileWriter.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <filesystem>
#include <set>

namespace vx {

namespace fs = std::filesystem;

namespace {

// Settings keys for the last run of each sweep, so the album sweep and the per-album child sweep
// are timed apart.
constexpr std::string_view kClearTimeKey = "SYSTEM_CLEAR_PHOTO_THUMBNAIL_TIME";
constexpr std::string_view kClearChildTimeKey = "SYSTEM_CLEAR_PHOTO_CHILD_TIME";
constexpr double kSweepSeconds = 1296000; // 15 days

// Text after the last '/', or the whole text when it has none. Example: "a/b/c.jpg" gives "c.jpg",
// and "x/" gives "".
std::string lastComponent(std::string_view text) {
    const auto slash = text.find_last_of('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// Removes every entry of `folder` whose name is not kept; only inside the system root.
void sweep(const std::string& folder, const std::set<std::string>& keep) {
    // Refuses to run when no root is known, when folder is empty, or when folder is neither the
    // root nor inside it as liesInside judges.
    const std::string root = FileOpertion::getSysThumbnailDirectory();
    if (root.empty() || folder.empty() || (folder != root && !liesInside(root, folder)))
        return;
    std::error_code ec;
    // Entries are collected first and removed only after the listing ends, so the folder is not
    // changed while it is iterated. A listing error ends the loop, and the entries already
    // collected are still removed.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!keep.contains(it->path().filename().string()))
            doomed.push_back(it->path());
    for (const auto& path : doomed)
        if (liesInside(root, path))
            fs::remove_all(path, ec);
}

// The last path element, e.g. "/a/b/c" gives "c". An empty path stays empty, and a trailing slash
// gives "".
std::string leafOf(const std::string& path) {
    return path.empty() ? path : fs::path(path).filename().string();
}

} // namespace

std::string UAudioCommonUtil::getPhotoLibraryAssetPath(std::string_view albumName,
                                                       std::string_view assetURL) {
    // Example: album "Trip" and URL ".../x/IMG_1.JPG" give <documents>/Trip/IMG_1.JPG.
    return FileOpertion::applicationDocumentsDirectory() + "/" + std::string(albumName) + "/" +
           lastComponent(assetURL);
}

std::vector<std::string>
UAudioCommonUtil::generateThumbnailForLibrary(const platform::photos::AssetsGroup& group) {
    // Every asset's URL is returned, including those that already have a thumbnail. A thumbnail is
    // made only when the thumb file path is non-empty and nothing is there; a dangling symlink
    // counts as present.
    std::vector<std::string> urls;
    for (const auto& asset : group.assets()) {
        urls.push_back(asset->url());
        const std::string path = getPhotoLibraryAssetPath(group.name(), asset->url());
        const std::string thumbFile = getThumbFileForPath(path, true, false);
        if (thumbFile.empty() || fs::exists(fs::symlink_status(thumbFile)))
            continue;
        // A video passes its duration, or 0 when that is unknown; a picture passes 0.
        const bool video = isVideo(*asset);
        generateThumbnailForPath(path, asset->thumbnail(static_cast<int>(thumbLength())), video, true,
                                 video ? asset->duration().value_or(0) : 0);
    }
    return urls;
}

void UAudioCommonUtil::generateThumbnailForGroups(
    const std::vector<std::shared_ptr<platform::photos::AssetsGroup>>& groups) {
    const std::string documents = FileOpertion::applicationDocumentsDirectory();
    // Each album's poster becomes the thumbnail of <documents>/<album name>; null groups are
    // skipped.
    for (const auto& group : groups)
        if (group)
            generateThumbnailForPath(documents + "/" + group->name(), group->posterImage(), false, true, 0);
}

std::vector<std::shared_ptr<platform::photos::Asset>>
UAudioCommonUtil::getSystemALAssetsFromGroup(const platform::photos::AssetsGroup& group) {
    return group.assets();
}

std::uint64_t UAudioCommonUtil::getTotalSizeForALAssetsGroup(const platform::photos::AssetsGroup& group) {
    return getPhotosFileSize(group.assets());
}

std::vector<std::string> UAudioCommonUtil::generateFilesForLibrary(const platform::photos::AssetsGroup& group,
                                                                   const std::string& folderPath) {
    // Assets are written one at a time under unique names. A cancelled worker thread stops the
    // loop before the next asset and ends the copy in progress through the chunk callback. Only
    // the paths that createUnique returned are listed.
    FileOpertion::createDirectory(folderPath);
    std::vector<std::string> written;
    for (const auto& asset : group.assets()) {
        if (platform::foundation::WorkerThread::currentIsCancelled())
            break;
        auto path =
            PhotoFileWriter::createUnique(folderPath, UPickPhotoUtil::getALAssetName(*asset), [&](int fd) {
                return PhotoFileWriter::copyAssetBytes(*asset, fd, UPickPhotoUtil::kVideoChunk,
                                                       [](std::size_t) { return !platform::foundation::WorkerThread::currentIsCancelled(); });
            });
        if (path)
            written.push_back(*path);
    }
    return written;
}

UAudioCommonUtil::Date UAudioCommonUtil::getSystemCacheClearTime() {
    return settings::dateStoredOnFirstRead(kClearTimeKey);
}

void UAudioCommonUtil::saveClearTime(Date date) {
    settings::write(kClearTimeKey, settings::Value(date));
}

UAudioCommonUtil::Date UAudioCommonUtil::getSystemCacheClearChildTime() {
    return settings::dateStoredOnFirstRead(kClearChildTimeKey);
}

void UAudioCommonUtil::saveClearChildTime(Date date) {
    settings::write(kClearChildTimeKey, settings::Value(date));
}

bool UAudioCommonUtil::removeMoreTimeCache(const std::vector<std::string>& albumNames) {
    // The sweep runs only when isMoreTime finds 15 days (1296000 s) passed since the stored clear
    // time.
    if (!CommonUtil::isMoreTime(getSystemCacheClearTime(), kSweepSeconds))
        return false;
    // The time is saved before the sweep, so a sweep that fails is not tried again until the next
    // period.
    saveClearTime(settings::now());
    const std::string root = FileOpertion::getSysThumbnailDirectory();
    std::set<std::string> keep;
    // For each album, the leaf names of both its mirror folder and its cache folder under the root
    // are kept. Every other entry directly in the root is removed.
    for (const auto& name : albumNames) {
        const std::string relative = "/" + name;
        keep.insert(leafOf(FileManagerUtil::thumbnailMirrorFolder(root, relative)));
        keep.insert(leafOf(FileManagerUtil::thumbnailCacheFolder(root, relative)));
    }
    sweep(root, keep);
    // Returns false whether or not a sweep ran.
    return false;
}

void UAudioCommonUtil::removeChildCache(std::string_view albumName,
                                        const std::vector<std::shared_ptr<platform::photos::Asset>>& items) {
    if (!CommonUtil::isMoreTime(getSystemCacheClearChildTime(), kSweepSeconds))
        return;
    saveClearChildTime(settings::now());
    const std::string root = FileOpertion::getSysThumbnailDirectory();
    const std::string album = "/" + std::string(albumName);
    std::set<std::string> keep;
    // Keeps the cache-folder leaf of each listed item, with null items skipped. Every other entry
    // in the album's mirror folder is removed.
    for (const auto& item : items)
        if (item)
            keep.insert(leafOf(
                FileManagerUtil::thumbnailCacheFolder(root, album + "/" + lastComponent(item->url()))));
    sweep(FileManagerUtil::thumbnailMirrorFolder(root, album), keep);
}

} // namespace vx
