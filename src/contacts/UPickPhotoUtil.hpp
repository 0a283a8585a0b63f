#pragma once

#include "common/IActionProgress.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/photos/Asset.hpp"
#include "platform/photos/AssetsLibrary.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Copies photo-library items into files: the camera-roll import of the browser, photos sent to the
// peer, the photo viewer's mail and full-screen paths. Files hold exactly the bytes the library
// stores. Names that come from the library are cut to one safe file name; every file is complete
// when it appears under its name, and a failed or cancelled copy leaves no file behind.
class UPickPhotoUtil {
public:
    using AssetPtr = std::shared_ptr<platform::photos::Asset>;
    using ImagePtr = std::shared_ptr<const platform::graphics::Image>;

    // Copies each asset into the folder under a new unique name, in order, stopping before the next
    // item once the calling worker thread is cancelled; the paths written. Progress: a photo's whole
    // size before it is written, a video chunk by chunk.
    static std::vector<std::string> exportAssetsFromLibrary(const std::vector<AssetPtr>& assets,
                                                            const std::string& desPath,
                                                            IActionProgress* delegate);
    // The same as a job of its own; `done` gets the paths on the main thread. Cancelling the job
    // stops the export before its next item; `done` still gets what was written.
    static platform::dispatch::Job
    exportAssetsInBackground(std::vector<AssetPtr> assets, std::string desPath, IActionProgress* delegate,
                             std::function<void(std::vector<std::string>)> done);
    // The video's bytes (looked up by URL in the library) into `desPath` in chunks of 8192 bytes, the
    // caller's thread waiting; false for an empty URL, an unknown asset, a failed write, or when the
    // calling worker thread was cancelled meanwhile (then nothing is left at `desPath`).
    static bool videoAssetURLToFile(std::string_view assetURL, const std::string& desPath,
                                    IActionProgress* delegate = nullptr);
    // The asset's bytes into `toPath`, waiting until done; false when it could not be done.
    static bool createFileFromLibraryURL(std::string_view assetURL, const std::string& toPath);
    // The same into a new folder of the temporary folder; its path, or "" on failure.
    static std::string createFileFromLibraryURLTemp(std::string_view assetURL,
                                                    std::string_view filename = {});
    // <temporary folder>/<new UUID>/<safe name from the text>, the folder made; "" without one.
    static std::string createLibraryTempPath(std::string_view urlOrName);

    static std::string getAssetsUrl(const platform::photos::Asset& asset);
    // The stored file name (from system version 5.0), else a name built from the URL's id and
    // extension; always one safe path component.
    static std::string getALAssetName(const platform::photos::Asset& asset);
    static ImagePtr CreateFullScreenFromALAsset(const platform::photos::Asset& asset);
    static ImagePtr imageFromALAsset(const platform::photos::Asset& asset);

    // The library that URL look-ups go to (the application home's media folder unless set).
    static void setLibrary(std::shared_ptr<platform::photos::AssetsLibrary> library);
    static std::shared_ptr<platform::photos::AssetsLibrary> library();

    static constexpr std::size_t kVideoChunk = 8192;
};

} // namespace vx
