/*
 * Holds image pixels in one of three forms: a libvips image, packed RGB or RGBA bytes, or
 * premultiplied ARGB32 rows borrowed from cairo and kept alive by an owner. All three live in a
 * Bitmap that copies of an Image share. A libvips image is built from the other two forms at most
 * once, on first need, and drives encoding, turning, resizing, cropping and adding alpha. Single
 * pixels come from the packed bytes or the cairo rows directly when present, otherwise from the
 * libvips image. Conversions to and from cairo's premultiplied layout link the two libraries, and
 * libvips failures are caught and turned into empty results.
 */
#include "platform/graphics/Image.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/FileStream.hpp"

#include <cairo.h>
#include <vips/vips8>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vx::platform::graphics {

using vips::VImage;

// Shared through bitmap_ by copies, such as those withOrientation makes, so the lazy libvips
// conversion runs once for all of them.
struct Image::Bitmap {
    // Guards the single creation of `image`. The VImage constructor triggers it at once, so vips()
    // never rebuilds that image.
    std::once_flag made;
    vips::VImage image;
    Bytes pixels; // when made from pixels; kept after `image` is made, as readers may be using them
    // When made from cairo's layout: premultiplied ARGB32 rows in memory `owner` keeps.
    const std::uint8_t* argb = nullptr;
    int stride = 0;
    // Holds whatever owns the memory `argb` points into, so those rows outlive every Image sharing
    // this bitmap.
    std::shared_ptr<const void> owner;
};

// Quarter-turn orientations, for which the visible width and height are the pixel height and width
// swapped.
bool isTransposed(Orientation o) {
    return o == Orientation::Left || o == Orientation::Right || o == Orientation::LeftMirrored ||
           o == Orientation::RightMirrored;
}

void ensureVips() {
    static std::once_flag once;
    // Initialises libvips once per process. An init error is cleared, and the operation cache is
    // set to hold nothing.
    std::call_once(once, [] {
        if (VIPS_INIT("vantorilex"))
            vips_error_clear();
        vips_cache_set_max(0);
    });
}

// Takes ownership of `out` with STEAL on success. On failure it releases any partial output and
// throws VError, which callers catch.
vips::VImage vipsResult(int status, VipsImage* out) {
    if (status != 0 || out == nullptr) {
        if (out != nullptr)
            g_object_unref(out);
        throw vips::VError();
    }
    return VImage(out, vips::STEAL);
}

namespace {

// 8-bit sRGB with 3 or 4 bands, whatever was decoded.
VImage normalise(VImage image) {
    // Brings any decoded image to 8-bit sRGB with 3 or 4 bands: colourspace first, then the sample
    // type, then the band count.
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB &&
        image.interpretation() != VIPS_INTERPRETATION_RGB) {
        if (image.bands() <= 2)
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        else
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    // Extra bands beyond four are dropped by keeping bands 0 to 3.
    if (image.bands() > 4) {
        VipsImage* out = nullptr;
        const int status = vips_extract_band(image.get_image(), &out, 0, "n", 4, nullptr);
        image = vipsResult(status, out);
    }
    // Grey plus alpha becomes RGBA: the grey band three times, then the alpha band.
    if (image.bands() == 2)
        image = image.extract_band(0)
                    .bandjoin(image.extract_band(0))
                    .bandjoin(image.extract_band(0))
                    .bandjoin(image.extract_band(1));
    if (image.bands() == 1)
        image = image.bandjoin(image).bandjoin(image);
    // Renders the lazy pipeline into memory, so later pixel reads do not re-run the conversions.
    return image.copy_memory();
}

} // namespace

Image::Image(VImage image, Orientation orientation)
    : bitmap_(std::make_shared<Bitmap>()), width_(image.width()), height_(image.height()),
      bands_(image.bands()), orientation_(orientation) {
    // Uses up the once flag, so vips() returns this image as it is.
    std::call_once(bitmap_->made, [&] { bitmap_->image = std::move(image); });
}

Image::Image(int width, int height, int bands, Bytes pixels, Orientation orientation)
    : bitmap_(std::make_shared<Bitmap>()), width_(width), height_(height), bands_(bands),
      orientation_(orientation) {
    // Only the bytes are stored; the libvips image is made from them on the first vips() call.
    bitmap_->pixels = std::move(pixels);
}

Image::Image(int width, int height, int stride, const std::uint8_t* argb, std::shared_ptr<const void> owner)
    : bitmap_(std::make_shared<Bitmap>()), width_(width), height_(height), bands_(4),
      orientation_(Orientation::Up) {
    bitmap_->argb = argb;
    bitmap_->stride = stride;
    bitmap_->owner = std::move(owner);
}

const VImage& Image::vips() const {
    // Cairo rows go through pixels(), which unpremultiplies them into 4-band RGBA. Packed bytes
    // are used as they are with bands_ bands.
    std::call_once(bitmap_->made, [this] {
        ensureVips();
        // libvips takes straight RGBA: cairo's layout is converted once, into a copy of its own.
        const Bytes converted = bitmap_->argb ? pixels() : Bytes();
        const Bytes& rows = bitmap_->argb ? converted : bitmap_->pixels;
        // new_from_memory wraps `rows` without copying, so the copy_memory below is what lets the
        // local `converted` go away afterwards.
        VImage image = VImage::new_from_memory(const_cast<std::uint8_t*>(rows.data()), rows.size(), width_,
                                               height_, bands_, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        const int status =
            vips_copy(image.get_image(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
        bitmap_->image = vipsResult(status, out).copy_memory();
    });
    return bitmap_->image;
}

const std::uint8_t* Image::pixelAddress(int x, int y) const {
    // Packed bytes are indexed directly. Example: width 10, 4 bands, (2, 1) lies at (1 × 10 + 2) ×
    // 4 = 48.
    if (!bitmap_->pixels.empty())
        return bitmap_->pixels.data() + (static_cast<std::size_t>(y) * width_ + x) * bands_;
    return static_cast<const std::uint8_t*>(VIPS_IMAGE_ADDR(vips().get_image(), x, y));
}

std::shared_ptr<Image> Image::fromVips(VImage image, Orientation orientation) {
    ensureVips();
    try {
        // normalise can throw partway through; the error is cleared and the caller gets a null
        // image.
        return std::make_shared<Image>(normalise(std::move(image)), orientation);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path) {
    ensureVips();
    foundation::InputFile in(path, std::ios::binary);
    if (!in)
        return {};
    // The whole file is read into memory and decoded from that buffer.
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fromData(data);
}

std::shared_ptr<Image> Image::fromData(const Bytes& data) {
    ensureVips();
    if (data.empty())
        return {};
    try {
        // Random access lets later operations read rows in any order. A null result is turned into
        // a throw by vipsResult.
        VipsImage* image =
            vips_image_new_from_buffer(data.data(), data.size(), "", "access", VIPS_ACCESS_RANDOM, nullptr);
        return fromVips(vipsResult(0, image));
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

namespace {

Image::NamedImageProvider& namedImageProvider() {
    // A function-local static, so it exists before any call to setNamedImageProvider or
    // imageNamed.
    static Image::NamedImageProvider provider;
    return provider;
}

} // namespace

void Image::setNamedImageProvider(NamedImageProvider provider) {
    namedImageProvider() = std::move(provider);
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    // Empty names and names containing ".." give nothing. Otherwise the resources folder is
    // searched, then its images subfolder, then the provider.
    if (name.empty() || name.find("..") != std::string::npos)
        return {};
    const auto resources = foundation::ApplicationHome::resources();
    for (const auto& candidate : {resources / name, resources / "images" / name}) {
        std::error_code ec;
        // The error_code overload makes a filesystem error count as "not there" instead of
        // throwing.
        if (std::filesystem::is_regular_file(candidate, ec))
            return fromFile(candidate);
    }
    if (const auto& provider = namedImageProvider())
        return provider(name);
    return {};
}

std::shared_ptr<Image> Image::fromPixels(int width, int height, Bytes pixels, bool alpha,
                                         Orientation orientation) {
    const int bands = alpha ? 4 : 3;
    // The buffer must match exactly: a 2 × 3 RGBA image needs 24 bytes.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * bands)
        return {};
    return std::make_shared<Image>(width, height, bands, std::move(pixels), orientation);
}

std::shared_ptr<Image> Image::fromARGB32(int width, int height, int stride, const std::uint8_t* data,
                                         std::shared_ptr<const void> owner) {
    // Rows must hold at least width × 4 bytes and start on 4-byte boundaries, since pixels are
    // read as 32-bit words.
    if (width <= 0 || height <= 0 || !data || stride < width * 4 || stride % 4 != 0)
        return {};
    return std::make_shared<Image>(width, height, stride, data, std::move(owner));
}

double Image::width() const {
    // Example: a 100 × 50 bitmap with orientation Left reports width 50 and height 100.
    return isTransposed(orientation_) ? pixelHeight() : pixelWidth();
}

double Image::height() const {
    return isTransposed(orientation_) ? pixelWidth() : pixelHeight();
}

std::shared_ptr<Image> Image::withOrientation(Orientation orientation) const {
    // The copy shares bitmap_, so no pixels are duplicated; only the orientation differs.
    auto turned = std::make_shared<Image>(*this);
    turned->orientation_ = orientation;
    return turned;
}

std::array<std::uint8_t, 4> Image::pixel(int x, int y) const {
    // Opaque black, returned as it is for coordinates outside the bitmap.
    std::array<std::uint8_t, 4> out{0, 0, 0, 255};
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return out;
    if (bitmap_->argb) {
        std::uint32_t v;
        std::memcpy(&v,
                    bitmap_->argb + static_cast<std::size_t>(y) * bitmap_->stride +
                        static_cast<std::size_t>(x) * 4,
                    4);
        // Cairo stores premultiplied colour, so each channel is scaled back by 255 / a with
        // rounding. Example: a 128, c 64 gives (16320 + 64) / 128 = 128.
        const std::uint32_t a = v >> 24;
        const auto un = [a](std::uint32_t c) {
            c &= 0xFF;
            if (a == 255)
                return static_cast<std::uint8_t>(c);
            return static_cast<std::uint8_t>(a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0);
        };
        return {un(v >> 16), un(v >> 8), un(v), static_cast<std::uint8_t>(a)};
    }
    const std::uint8_t* p = pixelAddress(x, y);
    // A 3-band source leaves the alpha at 255.
    for (int b = 0; b < bands_ && b < 4; ++b)
        out[static_cast<std::size_t>(b)] = p[b];
    return out;
}

Image::Bytes Image::pixels() const {
    Bytes out;
    // Always 4 bytes per pixel, RGBA, rows top to bottom in stored pixel order, whatever the
    // source form.
    out.reserve(static_cast<std::size_t>(pixelWidth()) * pixelHeight() * 4);
    for (int y = 0; y < pixelHeight(); ++y)
        for (int x = 0; x < pixelWidth(); ++x) {
            const auto p = pixel(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

Image::Bytes Image::encodePNG() const {
    try {
        void* buf = nullptr;
        size_t size = 0;
        // libvips allocates the encoded buffer with GLib, so it is copied out and released with
        // g_free.
        vips().write_to_buffer(".png", &buf, &size);
        Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + size);
        g_free(buf);
        return out;
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

Image::Bytes Image::encodeJPEG(int quality) const {
    try {
        void* buf = nullptr;
        size_t size = 0;
        VImage flat = vips();
        // JPEG has no alpha, so transparent pixels are composited over white, and the float result
        // of flatten is cast back to 8 bits.
        if (hasAlpha()) {
            VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
            VipsImage* out = nullptr;
            const int status = vips_flatten(flat.get_image(), &out, "background", white, nullptr);
            vips_area_unref(VIPS_AREA(white));
            flat = vipsResult(status, out).cast(VIPS_FORMAT_UCHAR);
        }
        if (vips_image_write_to_buffer(flat.get_image(), ".jpg", &buf, &size, "Q", quality, nullptr) != 0)
            throw vips::VError();
        Bytes out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + size);
        g_free(buf);
        return out;
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

bool Image::writeToFile(const std::filesystem::path& path) const {
    // The extension is lower-cased so ".JPG" also picks JPEG. Every other extension, or none,
    // writes PNG.
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const Bytes data = (ext == ".jpg" || ext == ".jpeg") ? encodeJPEG() : encodePNG();
    if (data.empty())
        return false;
    foundation::OutputFile out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Reports the stream state after the write, so a failed open or a short write gives false.
    return static_cast<bool>(out);
}

std::shared_ptr<Image> Image::upright() const {
    // Turns the stored pixels so they appear as the orientation says, and returns them with
    // orientation Up.
    VImage out = vips();
    switch (orientation_) {
    case Orientation::Up:
        break;
    case Orientation::Down:
        out = out.rot(VIPS_ANGLE_D180);
        break;
    case Orientation::Left:
        out = out.rot(VIPS_ANGLE_D270);
        break;
    case Orientation::Right:
        out = out.rot(VIPS_ANGLE_D90);
        break;
    case Orientation::UpMirrored:
        out = out.flip(VIPS_DIRECTION_HORIZONTAL);
        break;
    case Orientation::DownMirrored:
        out = out.flip(VIPS_DIRECTION_VERTICAL);
        break;
    case Orientation::LeftMirrored:
        // Mirrored quarter turns are flipped horizontally first and then rotated the same way as
        // their plain counterparts.
        out = out.flip(VIPS_DIRECTION_HORIZONTAL).rot(VIPS_ANGLE_D270);
        break;
    case Orientation::RightMirrored:
        out = out.flip(VIPS_DIRECTION_HORIZONTAL).rot(VIPS_ANGLE_D90);
        break;
    }
    return std::make_shared<Image>(out.copy_memory(), Orientation::Up);
}

std::shared_ptr<Image> Image::resized(int width, int height) const {
    if (width <= 0 || height <= 0)
        return {};
    try {
        VipsImage* scaled = nullptr;
        // Horizontal and vertical scales are separate, so the aspect ratio is not kept.
        const int resizedStatus = vips_resize(vips().get_image(), &scaled, double(width) / pixelWidth(),
                                              "vscale", double(height) / pixelHeight(), nullptr);
        VImage out = vipsResult(resizedStatus, scaled);
        // Rounding in vips_resize can leave the result a pixel short or long. vips_embed pads or
        // cuts it to the exact size, repeating edge pixels.
        if (out.width() != width || out.height() != height) {
            VipsImage* embedded = nullptr;
            const int embeddedStatus = vips_embed(out.get_image(), &embedded, 0, 0, width, height, "extend",
                                                  VIPS_EXTEND_COPY, nullptr);
            out = vipsResult(embeddedStatus, embedded);
        }
        return std::make_shared<Image>(out.copy_memory(), orientation_);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

std::shared_ptr<Image> Image::cropped(int x, int y, int width, int height) const {
    // Clamped to the bitmap in stored pixel coordinates. Example: x -5 and width 20 on a 100-wide
    // image gives columns 0 to 15. Orientation is kept.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(pixelWidth(), x + width), y1 = std::min(pixelHeight(), y + height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return std::make_shared<Image>(vips().extract_area(x0, y0, x1 - x0, y1 - y0).copy_memory(), orientation_);
}

std::shared_ptr<Image> Image::withAlpha() const {
    // An image that already has alpha is shared as it is; otherwise a fourth band of 255 is added.
    if (hasAlpha())
        return std::make_shared<Image>(*this);
    return std::make_shared<Image>(vips().bandjoin_const({255}).copy_memory(), orientation_);
}

cairo_surface_t* Image::newCairoSurface() const {
    const int w = pixelWidth(), h = pixelHeight();
    // The caller gets a new surface reference from cairo and must destroy it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Flush before touching the data directly and mark dirty after writing, as cairo requires for
    // direct access.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (bitmap_->argb && data) {
        // Already in cairo's layout, so rows are copied one by one, since the two strides can
        // differ.
        for (int y = 0; y < h; ++y)
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                        bitmap_->argb + static_cast<std::ptrdiff_t>(y) * bitmap_->stride,
                        static_cast<std::size_t>(w) * 4);
        cairo_surface_mark_dirty(surface);
        return surface;
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const auto p = pixel(x, y);
            const std::uint32_t a = p[3];
            // Premultiplies with rounding. Example: c 200, a 128 gives (25600 + 127) / 255 = 100.
            auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

cairo_surface_t* Image::cairoSurface() const {
    // Without cairo rows there is nothing to wrap, so a premultiplied copy is made.
    if (!bitmap_->argb)
        return newCairoSurface();
    // cairo only reads a source surface; the bitmap (and so the memory) lives as long as the surface.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(bitmap_->argb), CAIRO_FORMAT_ARGB32,
                                            pixelWidth(), pixelHeight(), bitmap_->stride);
    // Only the key's address matters, so a static gives a single stable key. The user data holds a
    // shared_ptr to the Bitmap, keeping `owner` and its memory alive until cairo destroys the
    // surface and runs the deleter.
    static cairo_user_data_key_t keeps;
    auto* kept = new std::shared_ptr<const Bitmap>(bitmap_);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &keeps, kept, [](void* p) {
            delete static_cast<std::shared_ptr<const Bitmap>*>(p);
        }) != CAIRO_STATUS_SUCCESS) {
        // If the surface or the user data fails, the extra reference is freed and a copying
        // surface is returned instead.
        delete kept;
        cairo_surface_destroy(surface);
        return newCairoSurface();
    }
    return surface;
}

std::shared_ptr<Image> Image::fromCairoSurface(cairo_surface_t* surface, bool alpha) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return {};
    // Flushed so pending drawing reaches the memory read below.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    // A zero-size surface, or one whose data cannot be read, gives a null image.
    if (w <= 0 || h <= 0 || !data)
        return {};
    // Written in place and handed over without a copy: a window-sized picture (the tablet's background)
    // is made while the first screen is built.
    const int bands = alpha ? 4 : 3;
    Bytes pixels(static_cast<std::size_t>(w) * h * bands);
    std::uint8_t* out = pixels.data();
    for (int y = 0; y < h; ++y) {
        const auto* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x, out += bands) {
            if (format == CAIRO_FORMAT_A8) {
                // An A8 surface holds one byte per pixel, taken as a grey level with full alpha.
                out[0] = out[1] = out[2] = row[x];
                if (alpha)
                    out[3] = 255;
                continue;
            }
            const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
            // RGB24 leaves the top byte unused, so alpha is taken as opaque. ARGB32 pixels below
            // full alpha are unpremultiplied as in pixel().
            const std::uint32_t a = format == CAIRO_FORMAT_RGB24 ? 255 : v >> 24;
            const std::uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            if (a == 255) {
                out[0] = static_cast<std::uint8_t>(r);
                out[1] = static_cast<std::uint8_t>(g);
                out[2] = static_cast<std::uint8_t>(b);
            } else {
                auto un = [a](std::uint32_t c) {
                    return static_cast<std::uint8_t>(a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)
                                                       : 0);
                };
                out[0] = un(r);
                out[1] = un(g);
                out[2] = un(b);
            }
            if (alpha)
                out[3] = static_cast<std::uint8_t>(a);
        }
    }
    // The packed bytes are moved into the Image; the libvips image is built from them only when
    // first needed.
    return std::make_shared<Image>(w, h, bands, std::move(pixels), Orientation::Up);
}

} // namespace vx::platform::graphics
