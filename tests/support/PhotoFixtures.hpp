#pragma once

// Small picture files for the photo-library tests: solid JPEG/PNG files, a JPEG carrying an EXIF
// orientation and date, and damaged files that no decoder may trust.

#include "platform/graphics/Image.hpp"

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vx::tests {

// A width x height picture of one colour, written as JPEG or PNG by the extension.
inline void makeParent(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
}

inline bool writePicture(const std::string& path, int width, int height, std::uint8_t r = 200,
                         std::uint8_t g = 40, std::uint8_t b = 40) {
    makeParent(path);
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(width) * height * 3);
    for (int i = 0; i < width * height; ++i) {
        pixels.push_back(r);
        pixels.push_back(g);
        pixels.push_back(b);
    }
    auto image = platform::graphics::Image::fromPixels(width, height, pixels, false);
    return image && image->writeToFile(path);
}

// A JPEG whose EXIF says how to turn it (1..8) and when it was taken ("YYYY:MM:DD hh:mm:ss").
inline bool writeJpegWithExif(const std::string& path, int width, int height, int orientation,
                              const std::string& dateTaken) {
    makeParent(path);
    platform::graphics::ensureVips();
    try {
        vips::VImage image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 90;
        image = image.cast(VIPS_FORMAT_UCHAR).copy();
        image.set("orientation", orientation);
        image.set("exif-ifd2-DateTimeOriginal",
                  (dateTaken + " (" + dateTaken + ", ASCII, 20 components)").c_str());
        image.jpegsave(path.c_str());
        return true;
    } catch (const vips::VError&) {
        vips_error_clear();
        return false;
    }
}

// A real, tiny file of a picture with a huge pixel count (one-bit black), as a decompression bomb.
inline bool writePngBomb(const std::string& path, int width, int height) {
    makeParent(path);
    platform::graphics::ensureVips();
    try {
        vips::VImage::black(width, height)
            .cast(VIPS_FORMAT_UCHAR)
            .pngsave(path.c_str(), vips::VImage::option()->set("bitdepth", 1)->set("compression", 9));
        return true;
    } catch (const vips::VError&) {
        vips_error_clear();
        return false;
    }
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    makeParent(path);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A PNG whose header claims width x height pixels but that carries no picture data.
inline std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(std::uint8_t(v >> shift));
    };
    be32(width);
    be32(height);
    b.insert(b.end(), {8, 2, 0, 0, 0});
    // CRC of the IHDR chunk.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < b.size(); ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    be32(crc ^ 0xFFFFFFFFu);
    return b;
}

// The first half of a real file: a header that promises more than the body holds.
inline void truncateToHalf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    bytes.resize(bytes.size() / 2);
    writeBytes(path, bytes);
}

} // namespace vx::tests
