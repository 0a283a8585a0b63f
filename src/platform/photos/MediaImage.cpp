/*
 * Reads picture files through libvips and libexif: the size a header claims, a bounded decoded
 * picture, and the EXIF orientation and capture date. loadImage first asks imageHeaderSize for the
 * claimed dimensions and refuses oversized files before any pixel is decoded. It then lets
 * vips_thumbnail shrink while loading, and forces the pixels into memory so that decode failures
 * surface inside its own try. readPictureFacts is independent of the two loaders: it opens the
 * file with libexif and turns the orientation tag and the DateTimeOriginal text into optional
 * values through the two local helpers. Failures give an empty result rather than an exception.
 */
#include "platform/photos/MediaImage.hpp"

#include <libexif/exif-data.h>
#include <vips/vips8>

#include <ctime>
#include <memory>

namespace vx::platform::photos {

using graphics::Image;
using graphics::Orientation;

std::optional<std::pair<int, int>> imageHeaderSize(const std::string& path) {
    graphics::ensureVips();
    try {
        // Only the header is read here; pixels are decoded lazily and never touched.
        const vips::VImage header = graphics::vipsResult(
            0, vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
        return std::make_pair(header.width(), header.height());
    } catch (const vips::VError&) {
        // Empties the libvips error buffer so that this failure's text does not carry over into
        // the next error message.
        vips_error_clear();
        return std::nullopt;
    }
}

std::shared_ptr<Image> loadImage(const std::string& path, int maxEdge, bool cropSquare) {
    // A non-positive edge has no thumbnail size, so it is refused before the file is opened.
    if (maxEdge <= 0)
        return {};
    auto size = imageHeaderSize(path);
    // The product is taken in long long. For example, 20000 by 20000 gives 400,000,000, which
    // would overflow a 32-bit int; here it is compared correctly against kMaxImagePixels
    // (100,000,000) and refused.
    if (!size || size->first <= 0 || size->second <= 0 ||
        static_cast<long long>(size->first) * size->second > kMaxImagePixels)
        return {};
    try {
        // fail-on error: a truncated file is refused rather than padded with grey.
        VipsImage* thumbnail = nullptr;
        // Both branches fit the picture into a maxEdge by maxEdge box. VIPS_SIZE_DOWN only
        // shrinks, so with maxEdge 1000 a 4000x3000 picture becomes 1000x750 and a 300x200 one
        // stays as it is. With cropSquare, VIPS_SIZE_BOTH may also enlarge, and the centre crop
        // trims the overflow so that the result is exactly maxEdge square.
        const int status =
            cropSquare ? vips_thumbnail(path.c_str(), &thumbnail, maxEdge, "height", maxEdge, "size", VIPS_SIZE_BOTH,
                                        "fail_on", VIPS_FAIL_ON_ERROR, "crop", VIPS_INTERESTING_CENTRE, nullptr)
                       : vips_thumbnail(path.c_str(), &thumbnail, maxEdge, "height", maxEdge, "size", VIPS_SIZE_DOWN,
                                        "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
        vips::VImage image = graphics::vipsResult(status, thumbnail);
        // Decode now, inside the try, so that a broken body fails here and not in a later reader.
        image = image.copy_memory();
        return Image::fromVips(image);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

namespace {

// Maps the EXIF orientation values 1 to 8 onto Orientation. 0, values above 8 and any other number
// give none, so an out-of-range tag leaves the orientation unset.
std::optional<Orientation> orientationFromExif(int value) {
    switch (value) {
    case 1:
        return Orientation::Up;
    case 2:
        return Orientation::UpMirrored;
    case 3:
        return Orientation::Down;
    case 4:
        return Orientation::DownMirrored;
    case 5:
        return Orientation::LeftMirrored;
    case 6:
        return Orientation::Right;
    case 7:
        return Orientation::RightMirrored;
    case 8:
        return Orientation::Left;
    default:
        return std::nullopt;
    }
}

// Parses the EXIF text form "YYYY:MM:DD HH:MM:SS" as UTC through timegm. A null pointer, or text
// that strptime cannot match, gives none.
std::optional<std::chrono::system_clock::time_point> parseExifDate(const char* text) {
    std::tm tm{};
    if (!text || !strptime(text, "%Y:%m:%d %H:%M:%S", &tm))
        return std::nullopt;
    std::time_t seconds = timegm(&tm);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    // The clock counts nanoseconds in 64 bits (about 1677 to 2262); a year outside that is no date.
    using std::chrono::system_clock;
    constexpr auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
    // Checked before from_time_t, because converting seconds outside this range into the clock's
    // nanosecond count would overflow.
    if (seconds > limit || seconds < -limit)
        return std::nullopt;
    return system_clock::from_time_t(seconds);
}

} // namespace

// Returns a default PictureFacts, with both fields none, when libexif finds no EXIF data in the
// file. The unique_ptr unrefs the data on every return.
PictureFacts readPictureFacts(const std::string& path) {
    PictureFacts facts;
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new_from_file(path.c_str()),
                                                               &exif_data_unref);
    if (!data)
        return facts;
    // The byte order of the EXIF block decides how exif_get_short reads the two-byte orientation
    // value.
    ExifByteOrder order = exif_data_get_byte_order(data.get());
    // Only a SHORT entry with at least one component and some data is read, and only its first
    // component is used.
    if (ExifEntry* entry = exif_data_get_entry(data.get(), EXIF_TAG_ORIENTATION);
        entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data)
        facts.orientation = orientationFromExif(exif_get_short(entry->data, order));
    if (ExifEntry* entry = exif_data_get_entry(data.get(), EXIF_TAG_DATE_TIME_ORIGINAL);
        entry && entry->format == EXIF_FORMAT_ASCII && entry->data && entry->size > 0) {
        // Copied with the entry's size, so the text handed to parseExifDate is null-terminated
        // even when the entry data is not.
        std::string text(reinterpret_cast<const char*>(entry->data), entry->size);
        facts.dateTaken = parseExifDate(text.c_str());
    }
    return facts;
}

} // namespace vx::platform::photos
