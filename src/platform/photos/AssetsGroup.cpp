/*
 * Lists an album folder's media as Asset objects, rebuilt from the directory on every call with
 * nothing cached. assets() skips hidden names, symlinks and non-regular files, files Asset::atPath
 * rejects, and items outside the current filter, then orders the rest by modification time, with
 * nanoseconds and the file name as tie-breakers. numberOfAssets, enumerateAssets and posterImage
 * all go through assets(), so each one costs a full directory scan.
 */
#include "platform/photos/AssetsGroup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

namespace vx::platform::photos {

AssetsGroup::AssetsGroup(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

std::vector<std::shared_ptr<Asset>> AssetsGroup::assets() const {
    struct Entry {
        std::int64_t seconds;
        long nanoseconds;
        std::string name;
        std::shared_ptr<Asset> asset;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // Any iteration error ends the loop quietly, so a folder that cannot be opened yields an empty
    // list.
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        struct stat info {};
        // lstat keeps links out: a symlink is skipped even when it points at a regular file.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        auto asset = Asset::atPath(it->path(), name_);
        if (!asset)
            continue;
        if ((filter_ == Filter::Photos && asset->type() != Asset::Type::Photo) ||
            (filter_ == Filter::Videos && asset->type() != Asset::Type::Video))
            continue;
        entries.push_back({info.st_mtim.tv_sec, info.st_mtim.tv_nsec, name, std::move(asset)});
    }
    // With equal seconds and nanoseconds the name decides, so "a.jpg" comes before "b.jpg".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.seconds, a.nanoseconds, a.name) < std::tie(b.seconds, b.nanoseconds, b.name);
    });
    std::vector<std::shared_ptr<Asset>> result;
    result.reserve(entries.size());
    for (auto& entry : entries)
        result.push_back(std::move(entry.asset));
    return result;
}

void AssetsGroup::enumerateAssets(
    const std::function<void(const std::shared_ptr<Asset>&, std::size_t, bool& stop)>& handler) const {
    bool stop = false;
    std::size_t index = 0;
    // The list is taken once, so files added during the enumeration are not delivered; the index
    // counts delivered items from 0.
    for (const auto& asset : assets()) {
        handler(asset, index++, stop);
        if (stop)
            break;
    }
}

std::shared_ptr<graphics::Image> AssetsGroup::posterImage() const {
    auto all = assets();
    // Walks from the newest item backwards and skips items whose thumbnail is empty, such as
    // undecodable files.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto picture = (*it)->thumbnail())
            return picture;
    return {};
}

} // namespace vx::platform::photos
