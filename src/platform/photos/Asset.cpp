/*
 * Builds library assets from media files and reads their facts from the file on demand. atPath
 * picks the type from the extension and derives a URL from a hash of the album and file name. Each
 * Asset then reads its duration, orientation, date and thumbnail when asked: photos go through
 * picture decoding, and videos through the media helpers.
 */
#include "platform/photos/Asset.hpp"

#include "platform/foundation/AsciiText.hpp"
#include "platform/media/AudioFile.hpp"
#include "platform/media/VideoThumbnail.hpp"
#include "platform/photos/MediaImage.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace vx::platform::photos {

namespace {

using foundation::lowerAscii;

std::string upper(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char so that bytes above 127 never reach toupper as negative
    // values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// FNV-1a: a stable id for an album and file name, the same in every run.
std::uint64_t stableId(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    // Each byte is XORed in before the multiply, and the multiply wraps modulo 2^64.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string extensionOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // Drops the dot that extension() keeps, so "a.JPG" gives "JPG"; a name without an extension
    // gives an empty string, which typeForExtension rejects.
    if (!extension.empty())
        extension.erase(0, 1);
    return extension;
}

std::shared_ptr<graphics::Image> squareOf(const graphics::Image& image, int edge) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    // An empty image gives none, which also keeps the scale below from dividing by zero.
    if (width <= 0 || height <= 0)
        return {};
    // The larger ratio makes both sides reach at least edge, and the middle is then cropped. For
    // example, 400x200 at edge 100 scales by 0.5 to 200x100 and crops from x=50, y=0.
    const double scale = std::max(double(edge) / width, double(edge) / height);
    const int scaledWidth = std::max(edge, static_cast<int>(width * scale + 0.5));
    const int scaledHeight = std::max(edge, static_cast<int>(height * scale + 0.5));
    auto scaled = image.resized(scaledWidth, scaledHeight);
    return scaled ? scaled->cropped((scaledWidth - edge) / 2, (scaledHeight - edge) / 2, edge, edge)
                  : nullptr;
}

} // namespace

std::optional<Asset::Type> Asset::typeForExtension(std::string_view extension) {
    static const char* const photos[] = {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp"};
    static const char* const videos[] = {"mp4", "mov", "m4v", "3gp"};
    // Lowered first, so "JPG" and "jpg" both match.
    const std::string kind = lowerAscii(extension);
    for (const char* name : photos)
        if (kind == name)
            return Type::Photo;
    for (const char* name : videos)
        if (kind == name)
            return Type::Video;
    return std::nullopt;
}

std::shared_ptr<Asset> Asset::atPath(std::filesystem::path file, std::string albumName) {
    const std::string extension = extensionOf(file);
    auto type = typeForExtension(extension);
    if (!type)
        return {};
    // Sixteen hex digits plus the terminator; %016 zero-pads, so the id always has 16 characters.
    char id[17];
    // The hash covers "album/filename", so the same name in another album gets another id.
    std::snprintf(id, sizeof id, "%016" PRIX64, stableId(albumName + "/" + file.filename().string()));
    const std::string ext = upper(extension);
    std::string url = "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
    return std::make_shared<Asset>(std::move(file), std::move(albumName), *type, std::move(url));
}

Asset::Asset(std::filesystem::path file, std::string albumName, Type type, std::string url)
    : file_(std::move(file)), albumName_(std::move(albumName)), type_(type), url_(std::move(url)),
      representation_(file_, url_) {}

std::optional<double> Asset::duration() const {
    if (type_ != Type::Video)
        return std::nullopt;
    return media::mediaDuration(file_.string());
}

graphics::Orientation Asset::orientation() const {
    if (type_ != Type::Photo)
        return graphics::Orientation::Up;
    return representation_.orientation();
}

std::optional<Asset::Date> Asset::date() const {
    // For photos, an EXIF date taken wins; videos, and photos without one, fall back on the
    // modification time.
    if (type_ == Type::Photo)
        if (auto taken = readPictureFacts(file_.string()).dateTaken)
            return taken;
    struct stat info {};
    // lstat reads a symlink itself rather than its target; any failure gives none.
    if (::lstat(file_.c_str(), &info) != 0)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::nanoseconds(info.st_mtim.tv_nsec));
}

std::shared_ptr<graphics::Image> Asset::thumbnail(int edge) const {
    if (edge <= 0)
        return {};
    if (type_ == Type::Photo)
        return loadImage(file_.string(), edge, true);
    // The frame is taken at half a second and turned upright before squaring.
    auto frame = media::videoThumbnail(file_.string(), 0.5);
    return frame ? squareOf(*frame->upright(), edge) : nullptr;
}

} // namespace vx::platform::photos
