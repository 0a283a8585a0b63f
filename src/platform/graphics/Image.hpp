#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
// libvips' headers cost each file that includes this one seconds to compile: only what uses them
// includes <vips/vips8>.
typedef struct _VipsImage VipsImage;
namespace vips {
class VImage;
}

namespace vx::platform::graphics {

// The platform's image orientations: how the stored bitmap must be turned to be seen upright.
enum class Orientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// True for the four orientations that exchange width and height when shown.
bool isTransposed(Orientation orientation);

// An immutable 8-bit sRGB bitmap (with or without alpha) and its orientation, over libvips. One made
// from pixels (drawn icons, decoded frames) keeps them as they are until an operation needs libvips,
// so that showing it never loads the library. One made from cairo's own layout (a drawn PDF page, a
// finished canvas) is shown from that memory as it is, never converted.
class Image {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Decoded JPEG or PNG (or whatever libvips reads); empty on any failure.
    static std::shared_ptr<Image> fromFile(const std::filesystem::path& path);
    static std::shared_ptr<Image> fromData(const Bytes& data);
    // A resource image by name (e.g. "Background.png") from the resources folder or its images/, else
    // from the named-image provider when one is installed (the renderer's icon set).
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    using NamedImageProvider = std::function<std::shared_ptr<Image>(const std::string& name)>;
    // Main thread, at start (empty removes it).
    static void setNamedImageProvider(NamedImageProvider provider);
    // Pixels row by row, 4 bytes (R, G, B, A) or 3 bytes (R, G, B) each; a vector handed over is kept
    // without a copy.
    static std::shared_ptr<Image> fromPixels(int width, int height, Bytes pixels, bool alpha,
                                             Orientation orientation = Orientation::Up);
    // Rows of premultiplied ARGB32 words (cairo's layout, native byte order), `stride` bytes apart, in
    // memory that `owner` keeps and that nobody writes again; the image shows it without a copy.
    // Empty for a size that does not fit.
    static std::shared_ptr<Image> fromARGB32(int width, int height, int stride, const std::uint8_t* data,
                                             std::shared_ptr<const void> owner);
    static std::shared_ptr<Image> fromVips(vips::VImage image, Orientation orientation = Orientation::Up);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // The size shown: the pixel size, exchanged for transposed orientations.
    double width() const;
    double height() const;
    Orientation orientation() const { return orientation_; }
    std::shared_ptr<Image> withOrientation(Orientation orientation) const;
    bool hasAlpha() const { return bands_ == 4; }

    // The stored bitmap's pixel as R, G, B, A (A = 255 without alpha).
    std::array<std::uint8_t, 4> pixel(int x, int y) const;
    Bytes pixels() const; // RGBA rows

    Bytes encodePNG() const;
    Bytes encodeJPEG(int quality = 90) const;
    // PNG or JPEG by the file's extension; false when it cannot be written.
    bool writeToFile(const std::filesystem::path& path) const;

    // The bitmap turned as its orientation says, with orientation Up.
    std::shared_ptr<Image> upright() const;
    // The stored bitmap resampled to exactly that pixel size (orientation kept).
    std::shared_ptr<Image> resized(int width, int height) const;
    // Part of the stored bitmap, clipped to it; empty when nothing is left.
    std::shared_ptr<Image> cropped(int x, int y, int width, int height) const;
    // The same pixels with an alpha band (opaque) added when there is none.
    std::shared_ptr<Image> withAlpha() const;

    // Made on first use for an image made from pixels; throws vips::VError when it cannot be.
    const vips::VImage& vips() const;
    // A new premultiplied ARGB32 cairo surface of the stored bitmap (caller destroys it).
    cairo_surface_t* newCairoSurface() const;
    // The same, but over the image's own memory where it is in cairo's layout already (no copy; the
    // surface keeps that memory alive and must only be read). Caller destroys it.
    cairo_surface_t* cairoSurface() const;
    static std::shared_ptr<Image> fromCairoSurface(cairo_surface_t* surface, bool alpha = true);

    Image(vips::VImage image, Orientation orientation);
    // Rows of `bands` (3 or 4) bytes a pixel, exactly width * height * bands of them.
    Image(int width, int height, int bands, Bytes pixels, Orientation orientation);
    // See fromARGB32.
    Image(int width, int height, int stride, const std::uint8_t* argb, std::shared_ptr<const void> owner);

private:
    // Shared by the images that differ only in orientation.
    struct Bitmap;

    const std::uint8_t* pixelAddress(int x, int y) const;

    std::shared_ptr<Bitmap> bitmap_;
    int width_ = 0, height_ = 0, bands_ = 0;
    Orientation orientation_;
};

// Starts libvips once for the process; every entry point calls it.
void ensureVips();

// The image a libvips C operation made; throws vips::VError when it failed (`status` not 0 or no
// image). Call the operation in a statement of its own: the order in which a call's arguments are
// evaluated is unspecified. Operations with options go through the C interface, as the C++ option
// lists live in the library's data, which would make the program load libvips at its start.
vips::VImage vipsResult(int status, VipsImage* out);

} // namespace vx::platform::graphics
