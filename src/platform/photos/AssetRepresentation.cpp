/*
 * Reads one stored media file as it lies on disk: its current size, its orientation from the
 * picture facts, raw byte ranges through positioned reads, and decoded images. Video files,
 * recognised by their extension through Asset's type table, yield one upright frame from the video
 * thumbnailer instead of a picture decode. Picture decodes go through loadImage with a
 * longest-edge bound, taken from the main screen for the screen-sized image and from the file's
 * own header for the full image. Calls share no state; each one stats or opens the path afresh.
 */
#include "platform/photos/AssetRepresentation.hpp"

#include "platform/graphics/Screen.hpp"
#include "platform/media/VideoThumbnail.hpp"
#include "platform/photos/Asset.hpp"
#include "platform/photos/MediaImage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vx::platform::photos {

namespace {

// Read failures are reported in this domain with code -3310, the same value as
// AssetsLibrary::DataUnavailableError.
constexpr std::string_view kErrorDomain = "ALAssetsLibraryErrorDomain";

bool isVideoFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // Drops the leading dot, so "clip.mov" gives "mov"; a file without an extension gives an empty
    // string.
    if (!extension.empty())
        extension.erase(0, 1);
    return Asset::typeForExtension(extension) == Asset::Type::Video;
}

std::shared_ptr<graphics::Image> videoFrame(const std::filesystem::path& file) {
    auto frame = media::videoThumbnail(file.string(), 0.5);
    return frame ? frame->upright() : nullptr;
}

} // namespace

AssetRepresentation::AssetRepresentation(std::filesystem::path file, std::string url)
    : file_(std::move(file)), url_(std::move(url)) {}

std::uint64_t AssetRepresentation::size() const {
    struct stat info {};
    // lstat does not follow links, so a symlink or any non-regular entry reports 0 rather than its
    // target's size.
    if (::lstat(file_.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

graphics::Orientation AssetRepresentation::orientation() const {
    return readPictureFacts(file_.string()).orientation.value_or(graphics::Orientation::Up);
}

std::size_t AssetRepresentation::getBytes(std::uint8_t* buffer, std::uint64_t offset, std::size_t length,
                                          foundation::Error* error) const {
    // O_NOFOLLOW makes the open fail on a symlink, matching what size() reports for it.
    int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = foundation::Error::make(std::string(kErrorDomain), -3310, std::strerror(errno));
        return 0;
    }
    std::size_t done = 0;
    while (done < length) {
        // pread at an absolute offset needs no shared file position; e.g. offset 100 and length 50
        // with a first read of 30 asks next for 20 bytes at offset 130.
        ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = foundation::Error::make(std::string(kErrorDomain), -3310, std::strerror(errno));
            // A read error discards the partial count, so the caller sees 0 together with the
            // error.
            done = 0;
            break;
        }
        // End of file returns the short count; an offset at or past the end returns 0 with no
        // error.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done;
}

std::shared_ptr<graphics::Image> AssetRepresentation::fullScreenImage() const {
    if (isVideoFile(file_))
        return videoFrame(file_);
    auto screen = graphics::Screen::mainBounds().size;
    // The screen's longer side is the decode bound; with no screen bounds (0) it falls back to
    // 1024.
    int edge = static_cast<int>(std::max(screen.width, screen.height));
    return loadImage(file_.string(), edge > 0 ? edge : 1024);
}

std::shared_ptr<graphics::Image> AssetRepresentation::fullResolutionImage() const {
    if (isVideoFile(file_))
        return videoFrame(file_);
    // The header was checked against the pixel limit, so its longer side bounds the decode.
    auto size = imageHeaderSize(file_.string());
    // An unreadable or unrecognised header gives an empty image.
    if (!size)
        return {};
    return loadImage(file_.string(), std::max(size->first, size->second));
}

} // namespace vx::platform::photos
