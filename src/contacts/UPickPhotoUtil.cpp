/*
 * Turns photo-library assets into files: a batch export by name and bytes, single files looked up
 * by URL, and files in fresh temporary folders. URL lookups go to one process-wide library slot.
 * The assetForURL callbacks finish a shared LibraryWait that the calling thread blocks on, so the
 * URL functions return only when the work is done. All file writing goes through PhotoFileWriter;
 * videos are copied in kVideoChunk pieces, and the chunk callback reports progress and can stop
 * the copy. Names taken from the library or a URL pass through sanitizeOutsideName, with a fixed
 * fallback name.
 */
#include "contacts/UPickPhotoUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/PathSafety.hpp"
#include "common/StringUtil.hpp"
#include "common/TempDirectoryUtil.hpp"
#include "contacts/PhotoFileWriter.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/photos/SharedLibrary.hpp"
#include "platform/ui/Application.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace vx {

namespace {

using platform::foundation::LogLevel;
using platform::foundation::WorkerThread;
using platform::photos::Asset;

// A function-local static slot, shared by setLibrary and library().
platform::photos::LibrarySlot& librarySlot() {
    static platform::photos::LibrarySlot slot;
    return slot;
}

// "5.0" and later compare by number, component by component.
bool versionAtLeast(std::string_view version, std::string_view minimum) {
    // Splits on '.' and reads each piece with strtol, so a piece that is not a number counts as 0.
    // The shorter list is padded with zeros and the two are compared element by element. Example:
    // "10.2" against "5.0" is [10,2] against [5,0], not less, so true; "4.3.1" gives [4,3,1] <
    // [5,0,0], so false.
    auto parts = [](std::string_view text) {
        std::vector<long> out;
        std::string piece;
        std::stringstream in{std::string(text)};
        while (std::getline(in, piece, '.'))
            out.push_back(std::strtol(piece.c_str(), nullptr, 10));
        return out;
    };
    auto a = parts(version), b = parts(minimum);
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n), b.resize(n);
    return !(a < b);
}

// Finds "id=" and the next "&ext=" without regard to case, but copies the id from the URL in its
// original case. It then drops every '-' and trims leading and trailing '0's. Example:
// "?id=00A1-B200&ext=JPG" gives "A1B2". The result is "" when either marker is missing or the id
// is all zeros.
std::string idFromURL(std::string_view url) {
    const std::string lowered = platform::foundation::lowerAscii(url);
    const auto start = lowered.find("id=");
    if (start == std::string::npos)
        return {};
    const auto end = lowered.find("&ext=", start + 3);
    if (end == std::string::npos)
        return {};
    std::string id(url.substr(start + 3, end - start - 3));
    std::erase(id, '-');
    const auto first = id.find_first_not_of('0');
    if (first == std::string::npos)
        return {};
    id.erase(0, first);
    id.erase(id.find_last_not_of('0') + 1);
    return id;
}

using Wait = platform::photos::LibraryWait;

// Replaces desPath with the video's bytes in kVideoChunk pieces. After each piece, a delegate that
// answers ProgressFinished gets the count n passed to the callback, and a true stopped() ends the
// copy.
bool copyVideo(const Asset& asset, const std::string& desPath, IActionProgress* delegate,
               const std::function<bool()>& stopped) {
    return PhotoFileWriter::replace(desPath, [&](int fd) {
        return PhotoFileWriter::copyAssetBytes(asset, fd, UPickPhotoUtil::kVideoChunk, [&](std::size_t n) {
            if (delegate && delegate->answers(IActionProgress::ProgressFinished))
                delegate->progressFinished(static_cast<std::uint32_t>(n));
            return !stopped();
        });
    });
}

} // namespace

void UPickPhotoUtil::setLibrary(std::shared_ptr<platform::photos::AssetsLibrary> library) {
    librarySlot().set(std::move(library));
}

std::shared_ptr<platform::photos::AssetsLibrary> UPickPhotoUtil::library() {
    return librarySlot().get();
}

std::string UPickPhotoUtil::getAssetsUrl(const Asset& asset) {
    return asset.defaultRepresentation().url();
}

std::string UPickPhotoUtil::getALAssetName(const Asset& asset) {
    std::string name;
    // From system version 5.0 on, the representation's stored filename is tried first. On older
    // versions, or when that name is empty, a name is built from the URL.
    if (versionAtLeast(platform::ui::Application::sharedApplication().systemVersion(), "5.0"))
        name = asset.defaultRepresentation().filename();
    if (name.empty()) {
        const std::string url = getAssetsUrl(asset);
        std::string file = CommonUtil::getUrlFileName(url);
        if (file == CommonUtil::unTitleName())
            file.clear(); // the URL names no file
        const std::string id = idFromURL(url);
        // An id is used only when it has at most 16 hex digits, so it fits an unsigned 64-bit
        // value. It is written in decimal with the URL file's extension. Example: id "1F" and file
        // "asset.JPG" give "31.JPG".
        if (!id.empty() && id.size() <= 16 &&
            id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            name = std::to_string(std::stoull(id, nullptr, 16));
            const std::string extension = FileUtil::getFileExtension(file);
            if (!extension.empty())
                name += "." + extension;
        } else if (!file.empty()) {
            // With no usable id, the URL's own file name is used, if it has one.
            name = file;
        }
    }
    // When sanitizeOutsideName gives nothing, the name falls back to a fixed one chosen by media
    // kind.
    if (auto safe = sanitizeOutsideName(name))
        return *safe;
    return UAudioCommonUtil::isVideo(asset) ? "Video.mov" : "IMG.jpg";
}

std::vector<std::string> UPickPhotoUtil::exportAssetsFromLibrary(const std::vector<AssetPtr>& assets,
                                                                 const std::string& desPath,
                                                                 IActionProgress* delegate) {
    std::vector<std::string> written;
    // Whether the delegate answers ProgressFinished is asked once per batch, not once per asset.
    const bool reports = delegate && delegate->answers(IActionProgress::ProgressFinished);
    for (const auto& asset : assets) {
        // Cancellation is checked before each asset, and null assets are skipped without a report.
        if (platform::foundation::WorkerThread::currentIsCancelled())
            break;
        if (!asset)
            continue;
        std::optional<std::string> path;
        if (UAudioCommonUtil::isVideo(*asset)) {
            path = PhotoFileWriter::createUnique(desPath, getALAssetName(*asset), [&](int fd) {
                return PhotoFileWriter::copyAssetBytes(*asset, fd, kVideoChunk, [&](std::size_t n) {
                    if (reports)
                        delegate->progressFinished(static_cast<std::uint32_t>(n));
                    return !platform::foundation::WorkerThread::currentIsCancelled();
                });
            });
        } else {
            // A picture reports its whole size, capped at UINT32_MAX, before its copy starts. It
            // is then copied in FileUtil::kCopyChunk pieces with an empty callback.
            if (reports) {
                const std::uint64_t size = asset->defaultRepresentation().size();
                delegate->progressFinished(
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
            }
            path = PhotoFileWriter::createUnique(desPath, getALAssetName(*asset), [&](int fd) {
                return PhotoFileWriter::copyAssetBytes(*asset, fd, FileUtil::kCopyChunk, {});
            });
        }
        if (path)
            written.push_back(*path);
    }
    return written;
}

platform::dispatch::Job
UPickPhotoUtil::exportAssetsInBackground(std::vector<AssetPtr> assets, std::string desPath,
                                         IActionProgress* delegate,
                                         std::function<void(std::vector<std::string>)> done) {
    // tell wraps done so that one function serves as both reply and discarded, and an export that
    // is thrown away still delivers its paths. With no done, tell stays empty.
    std::function<void(std::vector<std::string>)> tell;
    if (done)
        tell = [done = std::move(done)](std::vector<std::string> written) { done(std::move(written)); };
    // The job owns moved copies of assets and desPath but only the raw delegate pointer, so the
    // delegate must outlive the job.
    return platform::dispatch::startJob(platform::dispatch::unowned(), "photo export",
                                        [assets = std::move(assets), desPath = std::move(desPath),
                                         delegate](platform::dispatch::JobContext<>&) {
                                            return exportAssetsFromLibrary(assets, desPath, delegate);
                                        },
                                        {.reply = tell, .discarded = tell});
}

bool UPickPhotoUtil::videoAssetURLToFile(std::string_view assetURL, const std::string& desPath,
                                         IActionProgress* delegate) {
    if (assetURL.empty())
        return false;
    // The wait is shared by this frame and both callbacks, so it stays alive even if a callback
    // runs after the wait returns.
    auto wait = std::make_shared<Wait>();
    library()->assetForURL(
        std::string(assetURL),
        [wait, desPath, delegate](const std::shared_ptr<Asset>& asset) {
            if (!asset) {
                platform::foundation::log(LogLevel::Warning, "Can not get asset - no such item");
                wait->finish(false);
                return;
            }
            // The copy stops as soon as the wait is cancelled, and a cancelled copy logs nothing.
            bool ok = copyVideo(*asset, desPath, delegate, [&] { return wait->isCancelled(); });
            if (!ok && !wait->isCancelled())
                platform::foundation::log(LogLevel::Warning, "Can not create tmp file.");
            wait->finish(ok);
        },
        [wait](const platform::foundation::Error& error) {
            platform::foundation::log(LogLevel::Warning,
                                      "Can not get asset - " + error.localizedDescription());
            wait->finish(false);
        });
    // After a cancelled wait the result is false, even when the copy itself reported success.
    bool ok = wait->wait(true);
    return ok && !wait->isCancelled();
}

// Unlike videoAssetURLToFile, an empty URL still goes to the library, and no progress is reported.
bool UPickPhotoUtil::createFileFromLibraryURL(std::string_view assetURL, const std::string& toPath) {
    auto wait = std::make_shared<Wait>();
    library()->assetForURL(
        std::string(assetURL),
        [wait, toPath](const std::shared_ptr<Asset>& asset) {
            if (!asset) {
                platform::foundation::log(LogLevel::Warning, "booya, cant get image - no such item");
                wait->finish(false);
                return;
            }
            // A video is copied in chunks with a stop function that always returns false; a
            // picture goes through saveImageFromALAsset.
            wait->finish(UAudioCommonUtil::isVideo(*asset)
                             ? copyVideo(*asset, toPath, nullptr, [] { return false; })
                             : UAudioCommonUtil::saveImageFromALAsset(*asset, toPath));
        },
        [wait](const platform::foundation::Error& error) {
            platform::foundation::log(LogLevel::Warning,
                                      "booya, cant get image - " + error.localizedDescription());
            wait->finish(false);
        });
    return wait->wait(false);
}

std::string UPickPhotoUtil::createLibraryTempPath(std::string_view urlOrName) {
    // With no temporary folder there is no path.
    const std::string temporary = TempDirectoryUtil::systemTempDirectory();
    if (temporary.empty())
        return {};
    // The URL's file name comes first; an empty or untitled one falls back to
    // FileUtil::getFileName of the same text.
    std::string name = CommonUtil::getUrlFileName(urlOrName);
    if (name.empty() || name == CommonUtil::unTitleName())
        name = FileUtil::getFileName(urlOrName);
    auto safe = sanitizeOutsideName(name);
    // Every call makes a new UUID folder, so two calls with the same name never share a path. If
    // the folder cannot be made, the result is "".
    const std::string folder = temporary + "/" + StringUtil::stringWithUUID();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return {};
    // A name that sanitizeOutsideName rejects becomes the untitled name.
    return folder + "/" + (safe ? *safe : std::string(CommonUtil::unTitleName()));
}

std::string UPickPhotoUtil::createFileFromLibraryURLTemp(std::string_view assetURL,
                                                         std::string_view filename) {
    // The filename, when given, names the temp file; otherwise the URL does.
    const std::string path = createLibraryTempPath(filename.empty() ? assetURL : filename);
    if (path.empty() || !createFileFromLibraryURL(assetURL, path))
        return {};
    return path;
}

UPickPhotoUtil::ImagePtr UPickPhotoUtil::CreateFullScreenFromALAsset(const Asset& asset) {
    return asset.defaultRepresentation().fullScreenImage();
}

UPickPhotoUtil::ImagePtr UPickPhotoUtil::imageFromALAsset(const Asset& asset) {
    return asset.defaultRepresentation().fullResolutionImage();
}

} // namespace vx
