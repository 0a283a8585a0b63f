#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/graphics/Image.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vx::platform::photos {

// The stored form of one asset: the media file itself, read as it is on disk (never re-encoded).
class AssetRepresentation {
public:
    AssetRepresentation(std::filesystem::path file, std::string url);

    // The file's size now; 0 when it is gone.
    std::uint64_t size() const;
    const std::string& url() const { return url_; }
    std::string filename() const { return file_.filename().string(); }
    graphics::Orientation orientation() const;

    // Copies up to `length` bytes at `offset` into `buffer`: the count copied, 0 at the end. 0 with
    // `error` filled when the file cannot be read.
    std::size_t getBytes(std::uint8_t* buffer, std::uint64_t offset, std::size_t length,
                         foundation::Error* error) const;

    // Upright pictures: fitted to the screen's pixel size / the whole picture (within the decoder's
    // pixel limit); a video's frame at half a second. Empty when nothing can be decoded.
    std::shared_ptr<graphics::Image> fullScreenImage() const;
    std::shared_ptr<graphics::Image> fullResolutionImage() const;

private:
    std::filesystem::path file_;
    std::string url_;
};

} // namespace vx::platform::photos
