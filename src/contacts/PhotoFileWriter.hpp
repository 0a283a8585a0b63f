#pragma once

#include "platform/photos/Asset.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

class IActionProgress;

// Writes library items to files so that no reader ever finds half a file and no failure or cancel
// leaves one: the bytes go to a hidden file made new in the destination folder, which takes its name
// only once complete. Links at the destination are never followed.
class PhotoFileWriter {
public:
    // Fills the open file; false stops the write (failure or cancel).
    using Fill = std::function<bool(int fd)>;

    // A new file in `folder` under the first free name made from `name` (see freeName); an existing
    // item is never replaced. The path written, or none (nothing left behind).
    static std::optional<std::string> createUnique(const std::string& folder, std::string_view name,
                                                   const Fill& fill);
    // Replaces whatever is at `path` (a link itself, not its target) with the new file.
    static bool replace(const std::string& path, const Fill& fill);

    // Copies the asset's stored bytes into `fd` in chunks of `chunk` bytes; after each chunk
    // `onChunk` gets its size and may answer false to stop. False on a read error or a stop.
    static bool copyAssetBytes(const platform::photos::Asset& asset, int fd, std::size_t chunk,
                               const std::function<bool(std::size_t)>& onChunk);
    static bool replaceWithAsset(const platform::photos::Asset& asset, const std::string& path,
                                 IActionProgress* delegate);
};

} // namespace vx
