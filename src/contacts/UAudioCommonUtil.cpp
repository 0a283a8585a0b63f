/*
 * Makes and caches thumbnails and screen-sized pictures for media files, stored as JPEG in a
 * per-item folder under a local or system thumbnail root. Paths are sorted by lower-cased
 * extension against the image, video and combined tables. Pictures are decoded with a bounded
 * edge, and video frames and durations come from the media platform. A film strip with the play
 * time is laid over video thumbnails. Each store maps the path to its cache folder through
 * getThumbFileDirectory, then writes through createJpegImageFileToPath, which deletes the old file
 * and renames a fully written temporary over it. The only shared state is the atomic screen scale
 * that picks the thumbnail size.
 */
#include "contacts/UAudioCommonUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/PathSafety.hpp"
#include "framework/image/ImageUtil.hpp"
#include "framework/image/UIImageFunctions.hpp"
#include "platform/graphics/Canvas.hpp"
#include "platform/media/AudioFile.hpp"
#include "platform/media/VideoThumbnail.hpp"
#include "platform/photos/MediaImage.hpp"
#include "shell/ScreenUtil.hpp"
#include "common/PathPrimitives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

namespace vx {

namespace fs = std::filesystem;
using image::ImageUtil;
using platform::graphics::Canvas;
using platform::graphics::Rgba;

namespace {

// Read by thumbSize and written by setScreenScale, possibly from different threads, hence atomic;
// the starting value of 1 gives 75 x 75 thumbnails.
std::atomic<double> gScreenScale{1.0};

// Lower-cases the extension so lookups ignore case, e.g. "Clip.MOV" gives "mov"; the tables hold
// lower-case keys only.
std::string lowerExtension(std::string_view path) {
    std::string extension = FileUtil::getFileExtension(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension;
}

// Membership is by key only; the table values are never read here.
bool inSet(const FileKindTable& set, std::string_view path) {
    return set.contains(lowerExtension(path));
}

// Decoding stays bounded: never more pixels than the largest picture made from it needs.
int decodeEdge() {
    // Example: a 1170 x 2532 screen gives max(2048, 1170, 2532) = 2532; a screen smaller than 2048
    // on both sides gives 2048.
    auto screen = UAudioCommonUtil::getFullScreenSize();
    return std::max({2048, static_cast<int>(screen.width), static_cast<int>(screen.height)});
}

UAudioCommonUtil::ImagePtr decodePicture(std::string_view path) {
    return platform::photos::loadImage(std::string(path), decodeEdge());
}

struct VideoFrame {
    UAudioCommonUtil::ImagePtr frame;
    double duration = 0;
};

// Duration and frame are fetched independently, so a file may yield one without the other; a
// failure leaves duration 0 (shown as "0:00") and a null frame.
VideoFrame videoFrame(std::string_view path) {
    VideoFrame result;
    const std::string file(path);
    if (auto seconds = platform::media::mediaDuration(file))
        result.duration = *seconds;
    if (auto frame = platform::media::videoThumbnail(file, 0.5))
        result.frame = frame->upright();
    return result;
}

// A plain picture standing in for a missing resource.
UAudioCommonUtil::ImagePtr drawnPlaceholder(int width, int height, Rgba fill, Rgba frame) {
    // Fills the whole rectangle with the frame colour, then the inside inset by 2 pixels with the
    // fill, leaving a 2-pixel border; null when no canvas can be made.
    auto canvas = Canvas::create(width, height, Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    canvas->fillRect(0, 0, width, height, frame);
    canvas->fillRect(2, 2, width - 4, height - 4, fill);
    return canvas->image();
}

// A bundled "video.png" is preferred and returned at its own size, ignoring width; only without it
// is a strip drawn.
UAudioCommonUtil::ImagePtr filmStrip(int width) {
    if (auto strip = platform::graphics::Image::imageNamed("video.png"))
        return strip;
    // Height is a fifth of the width, at least 1: a 150-wide thumbnail gets a 30-pixel strip.
    const int height = std::max(1, width / 5);
    auto canvas = Canvas::create(width, height, Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    canvas->fillRect(0, 0, width, height, {0.1, 0.1, 0.1, 0.85});
    // Marks every 6 pixels from x = 3, stopping before x reaches 24 or the right edge: for width
    // 150 that is x = 3, 9, 15 and 21, each with a 3 x 2 mark near the top and the bottom.
    for (int x = 3; x + 3 < width && x < 24; x += 6) {
        canvas->fillRect(x, 2, 3, 2, {0.9, 0.9, 0.9, 1});
        canvas->fillRect(x, height - 4, 3, 2, {0.9, 0.9, 0.9, 1});
    }
    return canvas->image();
}

// Written beside the target and renamed over it, so a reader never sees half a file; a link at the
// target is replaced, never followed.
bool replaceFile(const std::string& path, const platform::graphics::Image::Bytes& bytes) {
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    std::random_device random;
    // Two random_device draws make the hidden name unlikely to collide; with O_EXCL a collision
    // makes open fail and the call return false instead of reusing a file.
    const fs::path temporary = folder / (".tmp-" + std::to_string(random()) + std::to_string(random()));
    // The temporary sits in the target's folder so the later rename stays on one file system;
    // O_NOFOLLOW and O_EXCL make open fail instead of writing through a link or into an existing
    // file.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    // Loops because write may store fewer bytes than asked; an interrupted call is retried, and a
    // zero or failing write ends the loop with ok false. Empty bytes skip the loop and leave an
    // empty file.
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // close runs even after a failed write so the descriptor is not leaked, and a failing close
    // also fails the call.
    ok = (::close(fd) == 0) && ok;
    // rename puts the finished file in place in one step; a link at the target is itself replaced,
    // not its destination.
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    // Any failure removes the temporary so no hidden file is left in the cache folder.
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

std::string cacheRoot(bool isSystem) {
    return isSystem ? FileOpertion::getSysThumbnailDirectory() : FileOpertion::getLocalThumbnailDirectory();
}

} // namespace

// ---- Sizes ---------------------------------------------------------------------------------------

UAudioCommonUtil::Size UAudioCommonUtil::thumbSize() {
    // Only a scale of exactly 2.0 gives 150 x 150; 1.0, 3.0 or any other value gives 75 x 75.
    return gScreenScale.load() == 2.0 ? Size{150, 150} : Size{75, 75};
}

double UAudioCommonUtil::thumbLength() {
    // Width alone suffices since both sizes are square; getVideoScaleImageFromPath compares
    // against it to decide whether to crop.
    return thumbSize().width;
}

void UAudioCommonUtil::setScreenScale(double scale) {
    gScreenScale = scale;
}

UAudioCommonUtil::Size UAudioCommonUtil::getFullScreenSize(const Image*) {
    // The image argument is ignored; the answer is always the screen's real size.
    return ScreenUtil::screenRealSize();
}

// ---- Media kinds -----------------------------------------------------------------------------------

const FileKindTable& UAudioCommonUtil::imageSet() {
    // Keys are lower-case extensions without the dot; the values are empty.
    static const FileKindTable set{{"jpg", ""}, {"jpeg", ""}, {"bmp", ""},
                                   {"gif", ""}, {"ico", ""},  {"png", ""}};
    return set;
}

const FileKindTable& UAudioCommonUtil::videoSet() {
    static const FileKindTable set{{"mp4", ""}, {"mov", ""}, {"m4v", ""}, {"3gp", ""}};
    return set;
}

const FileKindTable& UAudioCommonUtil::mediaSet() {
    // Built once on first call from copies of both tables, so it holds the ten extensions listed
    // in them.
    static const FileKindTable set = [] {
        FileKindTable all = imageSet();
        all.insert(videoSet().begin(), videoSet().end());
        return all;
    }();
    return set;
}

bool UAudioCommonUtil::isVideo(std::string_view path) {
    // Anything whose extension is not an image counts as video, including unknown extensions such
    // as "notes.txt"; several callers below test videoSet instead.
    return !inSet(imageSet(), path);
}

bool UAudioCommonUtil::isVideo(const platform::photos::Asset& asset) {
    return asset.type() == platform::photos::Asset::Type::Video;
}

// ---- Cache files -----------------------------------------------------------------------------------

std::string UAudioCommonUtil::getThumbFileDirectory(std::string_view path, bool isSystem, bool isCreate) {
    const std::string relative = FileOpertion::getDocumentRelativePath(path);
    // Only paths inside the documents folder map to a cache folder; an empty relative path gives
    // "".
    if (relative.empty())
        return {};
    const std::string root = cacheRoot(isSystem);
    const std::string folder = FileManagerUtil::thumbnailCacheFolder(root, relative);
    // A folder that liesInside does not confirm under the chosen root is refused with "", so a
    // crafted relative path cannot place cache files elsewhere.
    if (folder.empty() || !liesInside(root, folder))
        return {};
    if (isCreate)
        FileOpertion::createDirectory(folder);
    return folder;
}

std::string UAudioCommonUtil::getThumbFileForPath(std::string_view path, bool isSystem, bool isCreate) {
    const std::string folder = getThumbFileDirectory(path, isSystem, isCreate);
    // An empty folder is passed on unchanged, so callers test for "" instead of getting a bare
    // file name.
    return folder.empty() ? folder : folder + "/" + std::string(FileManagerUtil::thumbnailFileName);
}

std::string UAudioCommonUtil::getScreenFilePath(std::string_view path, bool isCreate) {
    const std::string folder = getThumbFileDirectory(path, false, isCreate);
    // Always the local root, even for items whose thumbnail is stored under the system root.
    return folder.empty() ? folder : folder + "/" + std::string(FileManagerUtil::screenFileName);
}

bool UAudioCommonUtil::isHadScreenFilePath(std::string_view path) {
    // Asks with isCreate true, so checking also makes the cache folder when it was missing.
    return somethingAt(getScreenFilePath(path, true));
}

// ---- Pictures --------------------------------------------------------------------------------------

UAudioCommonUtil::ImagePtr UAudioCommonUtil::getDefaultImage(bool isAlbum) {
    // The bundled resource wins; the drawn 75 x 75 placeholder, in different colours for albums
    // and items, is only the fallback and is null if no canvas can be made.
    if (auto resource = Image::imageNamed(isAlbum ? "AlbumThumbnail.png" : "PhotoThumbnail.png"))
        return resource;
    return isAlbum ? drawnPlaceholder(75, 75, {0.78, 0.74, 0.88, 1}, {0.45, 0.4, 0.6, 1})
                   : drawnPlaceholder(75, 75, {0.85, 0.85, 0.85, 1}, {0.6, 0.6, 0.6, 1});
}

std::string UAudioCommonUtil::durationText(double seconds) {
    // Fractions are dropped and non-positive or NaN input gives 0: 59.9 gives "0:59", 3725.9 gives
    // "1:02:05", -3 gives "0:00".
    const long long total = seconds > 0 ? static_cast<long long>(seconds) : 0;
    // 48 bytes hold any hour count a long long can give plus ":mm:ss", so the text is never cut.
    char text[48];
    if (total < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::combinationVideo(const ImagePtr& image,
                                                              const std::optional<std::string>& text) {
    if (!image)
        return nullptr;
    // A missing strip returns the image without overlay rather than failing.
    auto strip = filmStrip(image->pixelWidth());
    if (!strip)
        return image;
    // The offset passed is the image height minus the strip height: a 150-high thumbnail with a
    // 30-high strip gives 120.
    return ImageUtil::combinationImage(*image, *strip, image->pixelHeight() - strip->pixelHeight(), text);
}

bool UAudioCommonUtil::createJpegImageFileToPath(std::string_view path, const ImagePtr& image) {
    const std::string file(path);
    if (file.empty())
        return false;
    // The old file is deleted before the new one is renamed in, so in between a reader finds none;
    // a null image writes empty bytes, leaving an empty marker file.
    FileOpertion::deleteFile(file);
    return replaceFile(file, image ? image->encodeJPEG(100) : Image::Bytes{});
}

bool UAudioCommonUtil::createPngImageFileToPath(std::string_view path, const ImagePtr& image) {
    const std::string file(path);
    if (file.empty())
        return false;
    FileOpertion::deleteFile(file);
    // Same order as the JPEG writer; only the encoding differs.
    return replaceFile(file, image ? image->encodePNG() : Image::Bytes{});
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::getScreenImageScaleImageFormImage(const ImagePtr& image) {
    if (!image)
        return nullptr;
    const Size screen = getFullScreenSize(image.get());
    // When resizedImage gives nothing, the picture is scaled to the size getImageResizeSize
    // derives for this image and screen.
    if (auto fitted = ImageUtil::resizedImage(image, screen))
        return fitted;
    return image::UIImageFunctions::scaleToSize(*image, ImageUtil::getImageResizeSize(image.get(), screen));
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::getScreenImageScaleImageFormPath(std::string_view path) {
    return getScreenImageScaleImageFormImage(decodePicture(path));
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::getImageScaleImageFromPath(std::string_view path, Size size) {
    auto picture = decodePicture(path);
    // A file that fails to decode gives null, not the placeholder.
    return picture ? ImageUtil::imageByScalingAndCroppingForSize(*picture, size) : nullptr;
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::getVideoScaleImageFromPath(std::string_view path, Size size,
                                                                        bool isCombination) {
    VideoFrame video = videoFrame(path);
    // Without a frame the item placeholder stands in, so the overlay still has something to sit
    // on.
    ImagePtr picture = video.frame ? video.frame : getDefaultImage(false);
    // A width equal to thumbLength is treated as a thumbnail and cropped to fill; any other size
    // goes through resizedImage. With scale 2, a width of 150 crops and 75 resizes.
    picture = size.width == thumbLength() ? ImageUtil::imageByScalingAndCroppingForSize(*picture, size)
                                          : ImageUtil::resizedImage(picture, size);
    // If scaling yields null, the unscaled placeholder is used instead.
    if (!picture)
        picture = getDefaultImage(false);
    return isCombination ? combinationVideo(picture, durationText(video.duration)) : picture;
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::getVideoScreenScaleImageFromPath(std::string_view path,
                                                                              bool isCombination) {
    // Passes the screen size, so this takes the resize branch unless the screen width equals
    // thumbLength.
    return getVideoScaleImageFromPath(path, getFullScreenSize(), isCombination);
}

void UAudioCommonUtil::generateThumbnailAndScreen(std::string_view path, int gType) {
    // Both cache paths are computed with isCreate true before gType is checked, so the cache
    // folder is made even when nothing is drawn.
    const std::string thumbFile = getThumbFileForPath(path, false, true);
    const std::string screenFile = getScreenFilePath(path, true);
    const bool makeThumb = gType == 0 || gType == 2;
    const bool makeScreen = gType == 1 || gType == 2;
    // Both files share one folder under the local root, so testing thumbFile alone covers
    // screenFile; a gType other than 0, 1 or 2 returns here.
    if ((!makeThumb && !makeScreen) || thumbFile.empty())
        return;
    ImagePtr thumbnail, screen;
    // Any non-image extension takes this branch; a file that is not a video gets the placeholder
    // with "0:00" over it.
    if (isVideo(path)) {
        VideoFrame video = videoFrame(path);
        const std::string time = durationText(video.duration);
        if (video.frame) {
            if (makeThumb) {
                // A failed crop falls back to the placeholder before the strip is added.
                auto cropped = ImageUtil::imageByScalingAndCroppingForSize(*video.frame, thumbSize());
                thumbnail = combinationVideo(cropped ? cropped : getDefaultImage(false), time);
            }
            if (makeScreen)
                screen = ImageUtil::resizedImage(video.frame, getFullScreenSize());
        } else {
            if (makeThumb)
                thumbnail = combinationVideo(getDefaultImage(false), time);
            if (makeScreen)
                screen = getDefaultImage(false);
        }
    } else if (auto picture = decodePicture(path)) {
        if (makeThumb)
            thumbnail = ImageUtil::imageByScalingAndCroppingForSize(*picture, thumbSize());
        if (makeScreen)
            screen = getScreenImageScaleImageFormImage(picture);
    } else {
        if (makeThumb)
            thumbnail = getDefaultImage(false);
        if (makeScreen)
            screen = getDefaultImage(false);
    }
    // Write results are ignored; a failed store leaves no file at that path.
    if (makeThumb)
        createJpegImageFileToPath(thumbFile, thumbnail);
    if (makeScreen)
        createJpegImageFileToPath(screenFile, screen);
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::createFullScreenItemPicture(std::string_view path) {
    // Only the video table selects the video path here, unlike isVideo: an unknown extension is
    // decoded as a picture and, when it does not decode, ends as the placeholder.
    ImagePtr picture = inSet(videoSet(), path) ? getVideoScreenScaleImageFromPath(path, false)
                                               : getScreenImageScaleImageFormPath(path);
    if (!picture)
        picture = getDefaultImage(false);
    const std::string screenFile = getScreenFilePath(path, true);
    // The screen file is written only for paths that map into the cache; the picture is returned
    // either way.
    if (!screenFile.empty())
        createJpegImageFileToPath(screenFile, picture);
    return picture;
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::createFullScreenFromImage(const ImagePtr& image,
                                                                       std::string_view path) {
    // A null image becomes the item placeholder before storing, so what is returned is what was
    // written.
    ImagePtr picture = image ? image : getDefaultImage(false);
    const std::string screenFile = getScreenFilePath(path, true);
    if (!screenFile.empty())
        createJpegImageFileToPath(screenFile, picture);
    return picture;
}

void UAudioCommonUtil::createFullScreenPicture(std::string_view path) {
    const std::string item(path);
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is handled as a single item, as
    // is a path whose status cannot be read.
    if (!fs::is_directory(fs::symlink_status(item, ec))) {
        createFullScreenItemPicture(item);
        return;
    }
    std::vector<std::string> files;
    // Only files whose extension is in mediaSet are listed, and each gets its own screen image.
    CommonUtil::filesInFolder(item, files, false, &mediaSet());
    for (const auto& file : files)
        createFullScreenItemPicture(file);
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::generateThumbnailForPath(std::string_view path,
                                                                      ImagePtr thumbnail, bool isCombination,
                                                                      bool isSystem, double duration) {
    const std::string thumbFile = getThumbFileForPath(path, isSystem, true);
    if (!thumbnail)
        thumbnail = getDefaultImage(false);
    // Stretched to the thumbnail size, so a 300 x 200 picture becomes 150 x 150 at scale 2.
    ImagePtr stored = image::UIImageFunctions::scaleToSize(*thumbnail, thumbSize());
    // The overlay is skipped when scaling gave null; null is then stored as an empty file.
    if (stored && isCombination)
        stored = combinationVideo(stored, durationText(duration));
    if (!thumbFile.empty())
        createJpegImageFileToPath(thumbFile, stored);
    return stored;
}

std::optional<std::string> UAudioCommonUtil::getFolderFirstPicPath(std::string_view folder) {
    std::error_code ec;
    // std::filesystem leaves iteration order unspecified, so the first match is whichever entry
    // comes first; any error stops the scan and gives nullopt.
    for (fs::directory_iterator it(std::string(folder), ec), end; !ec && it != end; it.increment(ec)) {
        // is_directory follows links, so a link to a folder is skipped too.
        if (it->is_directory(ec))
            continue;
        const std::string path = it->path().string();
        if (inSet(mediaSet(), path))
            return path;
    }
    return std::nullopt;
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::getFirstThumbnail(std::string_view folder) {
    const std::string own = getThumbFileForPath(folder, false, false);
    // The folder's own cached thumbnail wins; when Image::fromFile returns null it is rebuilt.
    if (somethingAt(own))
        if (auto cached = Image::fromFile(own))
            return cached;
    ImagePtr picture;
    if (auto first = getFolderFirstPicPath(folder)) {
        // The first item's cache is only read here, never created (isCreate false).
        const std::string firstThumb = getThumbFileForPath(*first, false, false);
        if (somethingAt(firstThumb))
            picture = Image::fromFile(firstThumb);
        // Without a cached item thumbnail the first item is cropped fresh; videos get no strip
        // here.
        if (!picture) {
            if (inSet(videoSet(), *first)) {
                VideoFrame video = videoFrame(*first);
                if (video.frame)
                    picture = ImageUtil::imageByScalingAndCroppingForSize(*video.frame, thumbSize());
            } else {
                picture = getImageScaleImageFromPath(*first, thumbSize());
            }
        }
    }
    // A folder with no media, or nothing readable, gets the album placeholder.
    if (!picture)
        picture = getDefaultImage(true);
    // Stored stretched under the local root without overlay, while the unstretched picture is
    // returned.
    generateThumbnailForPath(folder, picture, false, false, 0);
    return picture;
}

std::string UAudioCommonUtil::getThumbFileForVideo(std::string_view fileURL) {
    std::string_view path = fileURL;
    if (path.starts_with("file://"))
        path.remove_prefix(7);
    return getThumbFileForPath(path, false, true);
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::genearteThumbFileForVideo(std::string_view path) {
    VideoFrame video = videoFrame(path);
    ImagePtr picture =
        video.frame ? ImageUtil::imageByScalingAndCroppingForSize(*video.frame, thumbSize()) : nullptr;
    // The strip and play time are always added, also over the placeholder.
    picture = combinationVideo(picture ? picture : getDefaultImage(false), durationText(video.duration));
    // An item outside the documents folder gives an empty path, and the store returns false
    // without writing.
    createJpegImageFileToPath(getThumbFileForPath(path, false, true), picture);
    return picture;
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::createThumbImageNoCreateFile(std::string_view path) {
    if (inSet(videoSet(), path)) {
        VideoFrame video = videoFrame(path);
        // No placeholder here: a video without a frame, or a picture that does not decode, gives
        // null.
        return video.frame ? ImageUtil::imageByScalingAndCroppingForSize(*video.frame, thumbSize()) : nullptr;
    }
    return getImageScaleImageFromPath(path, thumbSize());
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::generateThumbnailOnlyFile(std::string_view path) {
    const std::string thumbFile = getThumbFileForPath(path, false, true);
    // Items outside the documents folder get the placeholder and nothing is stored.
    if (thumbFile.empty())
        return getDefaultImage(false);
    // Anything already at the thumbnail path is loaded, including an empty marker file left by an
    // earlier attempt, so no rebuild is tried.
    if (somethingAt(thumbFile))
        return Image::fromFile(thumbFile);
    // Videos, chosen by the video table, get the strip and play time; other items are stretched
    // without overlay.
    if (inSet(videoSet(), path))
        return genearteThumbFileForVideo(path);
    return generateThumbnailForPath(path, decodePicture(path), false, false, 0);
}

UAudioCommonUtil::ImagePtr UAudioCommonUtil::generateThumbnailFromPath(std::string_view path) {
    std::error_code ec;
    // As in createFullScreenPicture, a link to a folder counts as a file.
    if (fs::is_directory(fs::symlink_status(std::string(path), ec)))
        return getFirstThumbnail(path);
    return generateThumbnailOnlyFile(path);
}

void UAudioCommonUtil::genearteThumbFileForFolderPath(std::string_view folder) {
    std::vector<std::string> names;
    // Names of media files are returned rather than paths, so each is joined to the folder with
    // "/" before being handled as a file or folder.
    CommonUtil::filesnameInCurrentFolder(std::string(folder), names, true, &mediaSet());
    for (const auto& name : names)
        generateThumbnailFromPath(std::string(folder) + "/" + name);
}

} // namespace vx
