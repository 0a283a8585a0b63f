#pragma once

#include "platform/dispatch/Queue.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/photos/Asset.hpp"
#include "platform/photos/AssetsGroup.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::photos {

// The photo library over a real media folder (the application home's "Media" by default): every
// folder in it is an album, "Saved Photos" (made on demand) receives what is written. Reads may be
// synchronous; the asynchronous calls answer on the library's own serial queue, as the platform's
// library answered on a thread of its choosing. One write at a time: a write asked for while another
// is pending is refused with WriteBusyError.
class AssetsLibrary : public std::enable_shared_from_this<AssetsLibrary> {
public:
    static constexpr std::string_view errorDomain = "ALAssetsLibraryErrorDomain";
    static constexpr std::string_view savedPhotosAlbumName = "Saved Photos";
    enum ErrorCode : std::int64_t {
        UnknownError = -1,
        WriteFailedError = -3300,
        WriteBusyError = -3301,
        WriteInvalidDataError = -3302,
        WriteIncompatibleDataError = -3303,
        DataUnavailableError = -3310,
    };

    using GroupHandler = std::function<void(const std::shared_ptr<AssetsGroup>&)>; // null: the end
    using AssetHandler = std::function<void(const std::shared_ptr<Asset>&)>;       // null: no such asset
    using FailureHandler = std::function<void(const foundation::Error&)>;
    using WriteCompletion =
        std::function<void(const std::string& assetURL, const std::optional<foundation::Error>& error)>;

    static std::shared_ptr<AssetsLibrary> create(std::filesystem::path root = {});
    virtual ~AssetsLibrary() = default;
    AssetsLibrary(const AssetsLibrary&) = delete;
    AssetsLibrary& operator=(const AssetsLibrary&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Synchronous reads: "Saved Photos" first, then the other albums by name; none when the media
    // folder cannot be read.
    std::optional<std::vector<std::shared_ptr<AssetsGroup>>> groups() const;
    std::shared_ptr<Asset> assetForURLNow(std::string_view url) const;

    // Every album, then a null group; or the failure when the media folder cannot be read.
    void enumerateGroups(GroupHandler result, FailureHandler failure);
    void assetForURL(std::string url, AssetHandler result, FailureHandler failure);

    // The picture turned by `orientation`, stored as JPEG in "Saved Photos".
    virtual void writeImageToSavedPhotosAlbum(std::shared_ptr<const graphics::Image> image,
                                              graphics::Orientation orientation, WriteCompletion completion);
    // A video file the library keeps (its kind, and FFmpeg opens it with a picture).
    virtual bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const;
    // A copy of the file in "Saved Photos".
    virtual void writeVideoAtPathToSavedPhotosAlbum(const std::string& path, WriteCompletion completion);

    // The queue the library answers on (tests wait for it to drain).
    const dispatch::Queue& queue() const { return queue_; }

protected:
    explicit AssetsLibrary(std::filesystem::path root);

private:
    using Writer = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)>;
    void startWrite(Writer writer, WriteCompletion completion);

    std::filesystem::path root_;
    dispatch::Queue queue_;
    std::atomic<bool> writing_{false};
};

} // namespace vx::platform::photos
