#pragma once

#include "common/FileKindTable.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/photos/Asset.hpp"
#include "platform/photos/AssetsLibrary.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Thumbnails and screen-size images of the media files of the documents folder, kept as JPEG files in
// the thumbnail trees of the working folder (one cache folder per item, laid out by
// FileManagerUtil::thumbnailCacheFolder), the media kinds by extension, the placeholders and the film
// strip over video thumbnails. The class operations keep no state: everything lives in the cache
// files, written whole (a reader sees the old file, none or the new one).
//
// The shared instance saves files of the documents folder into the photo library one at a time, on
// the photo platform's shared import (platform/photos/LibraryImport), by the media kinds here.
class UAudioCommonUtil {
public:
    using Image = platform::graphics::Image;
    using ImagePtr = std::shared_ptr<const Image>;
    using Size = platform::ui::Size;

    // ---- Sizes ---------------------------------------------------------------------------------
    // 75 x 75, or 150 x 150 on a screen whose scale is exactly 2.
    static Size thumbSize();
    static double thumbLength();
    // The headless screen has scale 1; a host showing on a double-density screen sets 2.
    static void setScreenScale(double scale);
    static Size getFullScreenSize(const Image* image = nullptr);

    // ---- Media kinds (lower-cased extension) -----------------------------------------------------
    static const FileKindTable& imageSet(); // jpg jpeg bmp gif ico png
    static const FileKindTable& videoSet(); // mp4 mov m4v 3gp
    static const FileKindTable& mediaSet();
    // A path is a video when its extension is not in the image set; an asset when it is one.
    static bool isVideo(std::string_view path);
    static bool isVideo(const platform::photos::Asset& asset);

    // ---- Cache files -------------------------------------------------------------------------------
    // The item's cache folder under the local ("LocalThumbnail") or system ("SysThumbnail") root;
    // with `isCreate` it is made. "" for items outside the documents folder.
    static std::string getThumbFileDirectory(std::string_view path, bool isSystem, bool isCreate = true);
    static std::string getThumbFileForPath(std::string_view path, bool isSystem, bool isCreate = true);
    // Always under the local root.
    static std::string getScreenFilePath(std::string_view path, bool isCreate = true);
    static bool isHadScreenFilePath(std::string_view path);

    // ---- Pictures ----------------------------------------------------------------------------------
    // "PhotoThumbnail.png" (an item) or "AlbumThumbnail.png" (a folder or album); drawn when the
    // resource is missing, so never empty.
    static ImagePtr getDefaultImage(bool isAlbum);
    // Kind 0 thumbnail, 1 screen image, 2 both, others neither; both cache paths are made first.
    static void generateThumbnailAndScreen(std::string_view path, int gType = 2);
    static ImagePtr createFullScreenItemPicture(std::string_view path);
    static ImagePtr getScreenImageScaleImageFormImage(const ImagePtr& image);
    static ImagePtr getScreenImageScaleImageFormPath(std::string_view path);
    // Scaled and cropped to the size; empty when the file does not decode.
    static ImagePtr getImageScaleImageFromPath(std::string_view path, Size size);
    static ImagePtr getVideoScaleImageFromPath(std::string_view path, Size size, bool isCombination);
    static ImagePtr getVideoScreenScaleImageFromPath(std::string_view path, bool isCombination);
    // The film strip along the bottom edge with the text (when there is one) in it.
    static ImagePtr combinationVideo(const ImagePtr& image, const std::optional<std::string>& text);
    static ImagePtr combinationVideo(const ImagePtr& image) { return combinationVideo(image, std::nullopt); }
    // Replaces the file whole with the picture as JPEG (quality 1.0) / PNG; an empty picture leaves an
    // empty file, marking an item for which no picture was made. False when nothing could be written.
    static bool createJpegImageFileToPath(std::string_view path, const ImagePtr& image);
    static bool createPngImageFileToPath(std::string_view path, const ImagePtr& image);
    // Stores a given picture (or the placeholder) stretched to the thumbnail size, with the play time
    // laid over when asked, as the item's thumbnail; answers what was stored.
    static ImagePtr generateThumbnailForPath(std::string_view path, ImagePtr thumbnail, bool isCombination,
                                             bool isSystem, double duration);
    // A folder's thumbnail: its cached one, else made from its first media file (or the album
    // placeholder) and stored; answers the picture before it was stretched for storing.
    static ImagePtr getFirstThumbnail(std::string_view folder);
    static std::optional<std::string> getFolderFirstPicPath(std::string_view folder);
    static ImagePtr createFullScreenFromImage(const ImagePtr& image, std::string_view path);
    // Thumbnails made on their own (no screen image): a video's frame cropped with the strip, stored
    // under the local root; any item whose thumbnail file is missing; a folder's items one level down.
    static std::string getThumbFileForVideo(std::string_view fileURL);
    static ImagePtr genearteThumbFileForVideo(std::string_view path);
    static ImagePtr generateThumbnailOnlyFile(std::string_view path);
    static ImagePtr generateThumbnailFromPath(std::string_view path);
    static void genearteThumbFileForFolderPath(std::string_view folder);
    // A picture of the item cropped to the thumbnail size without storing it; empty without one.
    static ImagePtr createThumbImageNoCreateFile(std::string_view path);
    static bool isCanGenerateScreen() { return true; }
    // A folder: the screen image of every media file in it and below; a file: its own.
    static void createFullScreenPicture(std::string_view path);

    // ---- Photo-library thumbnails under the system root -------------------------------------------
    // Keyed by documents folder / album name / last component of the asset URL.
    static std::string getPhotoLibraryAssetPath(std::string_view albumName, std::string_view assetURL);
    // Every item's URL, storing the item's own thumbnail (with the play time for videos) when missing.
    static std::vector<std::string> generateThumbnailForLibrary(const platform::photos::AssetsGroup& group);
    // Each album's poster as the thumbnail of documents folder / album name.
    static void
    generateThumbnailForGroups(const std::vector<std::shared_ptr<platform::photos::AssetsGroup>>& groups);
    static std::vector<std::shared_ptr<platform::photos::Asset>>
    getSystemALAssetsFromGroup(const platform::photos::AssetsGroup& group);
    static std::uint64_t getTotalSizeForALAssetsGroup(const platform::photos::AssetsGroup& group);
    // Copies every item of the album into the folder (made when missing) under unique names, stopping
    // when the calling worker thread is cancelled; the paths written.
    static std::vector<std::string> generateFilesForLibrary(const platform::photos::AssetsGroup& group,
                                                            const std::string& folderPath);

    // Expiry of those thumbnails: two dates in the user defaults, each made "now" on first read.
    using Date = std::chrono::system_clock::time_point;
    static Date getSystemCacheClearTime();
    static void saveClearTime(Date date);
    static Date getSystemCacheClearChildTime();
    static void saveClearChildTime(Date date);
    // Past 15 days since the last sweep: removes the system root's folders of albums not listed.
    static bool removeMoreTimeCache(const std::vector<std::string>& albumNames);
    // Past 15 days since the last sweep: removes the album's item caches whose items are not listed.
    static void removeChildCache(std::string_view albumName,
                                 const std::vector<std::shared_ptr<platform::photos::Asset>>& items);

    // "m:ss" below an hour, "h:mm:ss" from one hour, of the whole seconds.
    static std::string durationText(double seconds);

    // ---- Export helpers ---------------------------------------------------------------------------
    // Writes the asset's stored bytes whole to a new file at `newPath` (replacing only a file
    // already there, never following a link); false on any failure, with nothing left behind.
    static bool saveImageFromALAsset(const platform::photos::Asset& asset, const std::string& newPath);
    static std::uint64_t
    getPhotosFileSize(const std::vector<std::shared_ptr<platform::photos::Asset>>& assets);
    // Sets the file's modification time to the asset's date (nothing when it has none).
    static void updateExportedDate(const platform::photos::Asset& asset, const std::string& newPath);

    // ---- Import into the photo library (one shared job) ----------------------------------------
    // Receives the progress text on the main thread ("Importing...[n/m]"); the import goes on once it
    // has run, so a stop asked from it holds for the next file.
    using ProgressTarget = std::function<void(const std::string& text)>;

    static UAudioCommonUtil& currentAudioCommonUtil();
    // Starts saving the files (folders: every media file under them) into the library; returns once
    // the first file is under way. The end is announced by "PhotoImportFinishedNotification".
    static void importFilesToLibrary(const std::vector<std::string>& paths, ProgressTarget target);
    static void importFilesToLibrary(const std::vector<std::string>& paths) {
        importFilesToLibrary(paths, {});
    }
    static bool isCurrentBusy();

    // The library written to (the application home's media folder unless set).
    void setLibrary(std::shared_ptr<platform::photos::AssetsLibrary> library);
    void setIsCopy(bool isCopy);
    bool isCopy() const;
    // Asks the running import to end before its next file.
    void setIsStop(bool isStop);
    bool isStop() const;
    std::uint32_t totalCount() const;
    std::uint32_t updateCount() const;
    void stopAction();

private:
    UAudioCommonUtil() = default;
};

} // namespace vx
