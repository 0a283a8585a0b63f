#pragma once

#include "platform/graphics/Image.hpp"
#include "platform/photos/AssetRepresentation.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::photos {

// One photo or video of the library: a media file in an album folder of the media folder.
class Asset {
public:
    enum class Type { Photo, Video };
    using Date = std::chrono::system_clock::time_point;

    // None when the file's extension is no photo or video kind the library keeps.
    static std::shared_ptr<Asset> atPath(std::filesystem::path file, std::string albumName);
    // The kind an extension (without dot, any case) stands for in the library; none for others.
    static std::optional<Type> typeForExtension(std::string_view extension);

    Type type() const { return type_; }
    // Seconds, for videos that open as media; none otherwise.
    std::optional<double> duration() const;
    // From the picture's EXIF orientation; Up without one (and for videos).
    graphics::Orientation orientation() const;
    // The EXIF date taken, else the file's modification time; none when the file is gone.
    std::optional<Date> date() const;
    // "assets-library://asset/asset.<EXT>?id=<hex>&ext=<EXT>": stable for the same album and name.
    const std::string& url() const { return url_; }
    const AssetRepresentation& defaultRepresentation() const { return representation_; }
    // A square picture of `edge` pixels (the middle of a photo, a video's frame at half a second);
    // empty when nothing can be decoded.
    std::shared_ptr<graphics::Image> thumbnail(int edge = 75) const;

    const std::filesystem::path& path() const { return file_; }
    const std::string& albumName() const { return albumName_; }

    Asset(std::filesystem::path file, std::string albumName, Type type, std::string url);

private:
    std::filesystem::path file_;
    std::string albumName_;
    Type type_;
    std::string url_;
    AssetRepresentation representation_;
};

} // namespace vx::platform::photos
