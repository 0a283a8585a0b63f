#pragma once

#include "platform/graphics/Image.hpp"
#include "platform/photos/Asset.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::photos {

// An album: one folder of the media folder. Its items are read from the folder at each call, in the
// library's order (oldest first by modification time, then by name); links and hidden files are no
// items.
class AssetsGroup {
public:
    enum class Filter { All, Photos, Videos };

    AssetsGroup(std::filesystem::path folder, std::string name);

    const std::string& name() const { return name_; }
    const std::filesystem::path& folder() const { return folder_; }
    void setAssetsFilter(Filter filter) { filter_ = filter; }
    Filter assetsFilter() const { return filter_; }

    std::vector<std::shared_ptr<Asset>> assets() const;
    std::size_t numberOfAssets() const { return assets().size(); }
    // Each item with its index until the handler sets `stop`.
    void enumerateAssets(
        const std::function<void(const std::shared_ptr<Asset>&, std::size_t, bool& stop)>& handler) const;
    // The newest item's square thumbnail; empty for an album without pictures.
    std::shared_ptr<graphics::Image> posterImage() const;

private:
    std::filesystem::path folder_;
    std::string name_;
    Filter filter_ = Filter::All;
};

} // namespace vx::platform::photos
