/*
 * Maps the photo library onto a media folder: each real subfolder is an album, and writes land in
 * "Saved Photos" under fresh IMG_nnnn names. Reads scan the folder synchronously; enumerateGroups,
 * assetForURL and both write calls do their work on the library's serial queue and answer there,
 * each task holding a shared_ptr to the library so it outlives the pending work. startWrite admits
 * one write at a time through the atomic writing_ flag, and storeNew lets a written file appear
 * under its final name only once it is completely written.
 */
#include "platform/photos/AssetsLibrary.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/FileWrite.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/media/AudioFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

namespace vx::platform::photos {

namespace fs = std::filesystem;
using foundation::Error;

namespace {

// Wraps a library error code with the library's error domain and a description.
Error libraryError(AssetsLibrary::ErrorCode code, std::string description) {
    return Error::make(std::string(AssetsLibrary::errorDomain), code, std::move(description));
}

// lstat makes a symlink to a folder count as no folder.
bool isRealFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string upperCased(std::string text) {
    // The unsigned char parameter keeps toupper defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

using foundation::writeAll;

// Fills a new hidden file in `folder` through `fill`, then gives it the first free name
// "IMG_nnnn.<EXT>" without ever replacing an existing item. Nothing is left behind on failure.
std::optional<fs::path> storeNew(const fs::path& folder, const std::string& extension,
                                 const std::function<bool(int fd)>& fill) {
    // The directory descriptor anchors openat and renameat2, so the temporary and final names both
    // resolve in the same directory.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    std::random_device random;
    std::string temporary;
    int fd = -1;
    // Tries up to 16 random hidden names; O_EXCL refuses any name that already exists, so no file
    // is overwritten here.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = ".write-" + std::to_string(random()) + std::to_string(random());
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        ::close(dir);
        return std::nullopt;
    }
    bool filled = fill(fd);
    // A failing close also fails the store, since write errors can be reported at close.
    filled = (::close(fd) == 0) && filled;
    std::optional<fs::path> stored;
    if (filled) {
        std::error_code ec;
        // Hidden names (this write's own temporary file among them) are no items of the album.
        std::size_t number = 1;
        // Numbering starts after the count of visible entries: a folder holding IMG_0001.JPG and
        // IMG_0002.JPG starts by trying IMG_0003.JPG.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (!it->path().filename().string().starts_with('.'))
                ++number;
        // RENAME_NOREPLACE fails with EEXIST when the name is taken, which moves on to the next
        // number; any other error stops the search.
        for (int attempt = 0; attempt < 100000 && !stored; ++attempt, ++number) {
            char name[64];
            // %04zu pads to four digits, as in IMG_0007; numbers above 9999 grow wider.
            std::snprintf(name, sizeof name, "IMG_%04zu.%s", number, extension.c_str());
            if (::renameat2(dir, temporary.c_str(), dir, name, RENAME_NOREPLACE) == 0)
                stored = folder / name;
            else if (errno != EEXIST)
                break;
        }
    }
    // On any failure the temporary file is unlinked, so nothing is left in the album.
    if (!stored)
        ::unlinkat(dir, temporary.c_str(), 0);
    ::close(dir);
    return stored;
}

} // namespace

std::shared_ptr<AssetsLibrary> AssetsLibrary::create(fs::path root) {
    // An empty root selects the application home's media folder.
    if (root.empty())
        root = foundation::ApplicationHome::media();
    // The constructor is protected, so make_shared cannot reach it and new is used directly.
    return std::shared_ptr<AssetsLibrary>(new AssetsLibrary(std::move(root)));
}

AssetsLibrary::AssetsLibrary(fs::path root)
    : root_(std::move(root)), queue_(dispatch::DispatchQueue::create("photos.library")) {}

std::optional<std::vector<std::shared_ptr<AssetsGroup>>> AssetsLibrary::groups() const {
    if (root_.empty())
        return std::nullopt;
    std::error_code ec;
    // "Saved Photos" is created on every read so it can be listed first; the error is ignored
    // because the folder checks below decide.
    fs::create_directories(root_ / savedPhotosAlbumName, ec);
    if (!isRealFolder(root_))
        return std::nullopt;
    std::vector<std::string> names;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Hidden names, links, plain files and the saved album are left out here; the saved album
        // is added first below.
        if (!name.empty() && name[0] != '.' && name != savedPhotosAlbumName && isRealFolder(it->path()))
            names.push_back(std::move(name));
    }
    // An error partway through the scan fails the whole read rather than returning a partial list.
    if (ec)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    std::vector<std::shared_ptr<AssetsGroup>> result;
    if (isRealFolder(root_ / savedPhotosAlbumName))
        result.push_back(
            std::make_shared<AssetsGroup>(root_ / savedPhotosAlbumName, std::string(savedPhotosAlbumName)));
    for (auto& name : names)
        result.push_back(std::make_shared<AssetsGroup>(root_ / name, name));
    return result;
}

std::shared_ptr<Asset> AssetsLibrary::assetForURLNow(std::string_view url) const {
    // Scans every album in order; the first item whose URL matches wins.
    auto all = groups();
    if (!all)
        return {};
    for (const auto& group : *all)
        for (const auto& asset : group->assets())
            if (asset->url() == url)
                return asset;
    return {};
}

void AssetsLibrary::enumerateGroups(GroupHandler result, FailureHandler failure) {
    auto self = shared_from_this();
    // Capturing self keeps the library alive until the queued task has run.
    queue_->async([self, result = std::move(result), failure = std::move(failure)] {
        auto all = self->groups();
        if (!all) {
            if (failure)
                failure(libraryError(DataUnavailableError, "The media folder cannot be read."));
            return;
        }
        if (result) {
            for (const auto& group : *all)
                result(group);
            // A null group after all albums tells the handler the list has ended.
            result(nullptr);
        }
    });
}

void AssetsLibrary::assetForURL(std::string url, AssetHandler result, FailureHandler failure) {
    auto self = shared_from_this();
    queue_->async([self, url = std::move(url), result = std::move(result), failure = std::move(failure)] {
        // groups() tells an unreadable media folder (failure) apart from a missing asset (null
        // result); assetForURLNow then scans again.
        if (!self->groups()) {
            if (failure)
                failure(libraryError(DataUnavailableError, "The media folder cannot be read."));
            return;
        }
        if (result)
            result(self->assetForURLNow(url));
    });
}

void AssetsLibrary::startWrite(Writer writer, WriteCompletion completion) {
    auto self = shared_from_this();
    // exchange sets the flag and returns its previous value; true means another write is pending,
    // and the refusal is still answered on the queue so completions always arrive there.
    if (writing_.exchange(true)) {
        queue_->async([completion = std::move(completion)] {
            if (completion)
                completion({}, libraryError(WriteBusyError, "The library is busy with another write."));
        });
        return;
    }
    queue_->async([self, writer = std::move(writer), completion = std::move(completion)] {
        std::optional<fs::path> stored;
        fs::path folder = self->root_ / savedPhotosAlbumName;
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Both checks use lstat, so a symlinked root or album gets no write.
        if (isRealFolder(self->root_) && isRealFolder(folder))
            stored = writer(folder);
        std::string url;
        // The URL comes from Asset::atPath on the stored file; an empty URL is reported as
        // WriteFailedError.
        if (stored)
            if (auto asset = Asset::atPath(*stored, std::string(savedPhotosAlbumName)))
                url = asset->url();
        // Free before answering: the answer may start the next write.
        self->writing_ = false;
        if (!completion)
            return;
        if (url.empty())
            completion({}, libraryError(WriteFailedError, "The item could not be written."));
        else
            completion(url, std::nullopt);
    });
}

void AssetsLibrary::writeImageToSavedPhotosAlbum(std::shared_ptr<const graphics::Image> image,
                                                 graphics::Orientation orientation,
                                                 WriteCompletion completion) {
    // A null picture is refused on the queue without taking the writing flag.
    if (!image) {
        queue_->async([completion = std::move(completion)] {
            if (completion)
                completion({}, libraryError(WriteInvalidDataError, "There is no picture to write."));
        });
        return;
    }
    startWrite(
        [image, orientation](const fs::path& folder) -> std::optional<fs::path> {
            // The orientation is applied and then baked into the pixels, so the stored JPEG
            // (quality 95) is upright.
            auto upright = image->withOrientation(orientation)->upright();
            auto bytes = upright ? upright->encodeJPEG(95) : graphics::Image::Bytes{};
            // Empty encoded bytes yield no path, which startWrite reports as WriteFailedError.
            if (bytes.empty())
                return std::nullopt;
            return storeNew(folder, "JPG", [&](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
        },
        std::move(completion));
}

bool AssetsLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) const {
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The cheap extension check comes first, then stat (which, unlike the other checks, follows
    // links), then the media duration probe must succeed.
    if (Asset::typeForExtension(extension) != Asset::Type::Video)
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return media::mediaDuration(path).has_value();
}

void AssetsLibrary::writeVideoAtPathToSavedPhotosAlbum(const std::string& path, WriteCompletion completion) {
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // Upper-cased, so "clip.mov" is stored as IMG_nnnn.MOV; a path without an extension gives a
    // name ending in a bare dot.
    extension = upperCased(extension);
    startWrite(
        [path, extension](const fs::path& folder) -> std::optional<fs::path> {
            // The source is opened before any name is claimed; an unreadable source fails the
            // write with nothing created.
            int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0)
                return std::nullopt;
            auto stored = storeNew(folder, extension, [&](int fd) {
                // Copies in 64 KiB chunks, retrying on EINTR; a read or write error returns false
                // so storeNew removes the temporary file.
                std::vector<std::uint8_t> buffer(1 << 16);
                for (;;) {
                    ssize_t n = ::read(in, buffer.data(), buffer.size());
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0)
                        return false;
                    if (n == 0)
                        return true;
                    if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(n)))
                        return false;
                }
            });
            ::close(in);
            // The source descriptor is closed whether or not the store succeeded.
            return stored;
        },
        std::move(completion));
}

} // namespace vx::platform::photos
