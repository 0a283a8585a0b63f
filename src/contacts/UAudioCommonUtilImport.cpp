/*
 * Gives UAudioCommonUtil its export helpers and a thin front over the shared LibraryImport. On the
 * export side it writes an asset's image to a path, sums asset sizes, and copies the asset's date
 * onto the written file's times. On the import side it hands LibraryImport a set of rules and
 * forwards every state query and setter to LibraryImport::shared(). The rules expand folders into
 * media files, classify each file by its lower-cased extension, and delete a source file when
 * called. Copy, stop and count state lives in LibraryImport, so every UAudioCommonUtil sees the
 * same values.
 */
#include "contacts/UAudioCommonUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileUtil.hpp"
#include "contacts/PhotoFileWriter.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/photos/LibraryImport.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace vx {

using platform::photos::LibraryImport;

// ---- Export helpers --------------------------------------------------------------------------------

bool UAudioCommonUtil::saveImageFromALAsset(const platform::photos::Asset& asset,
                                            const std::string& newPath) {
    return PhotoFileWriter::replaceWithAsset(asset, newPath, nullptr);
}

// Adds up the default representation's size of each asset and skips null pointers; an empty vector
// gives 0. Example: assets of 1000 and 2500 bytes plus a null give 3500.
std::uint64_t
UAudioCommonUtil::getPhotosFileSize(const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) {
    std::uint64_t total = 0;
    for (const auto& asset : assets)
        if (asset)
            total += asset->defaultRepresentation().size();
    return total;
}

// Sets both the access and the modification time of the written file to the asset's date, to the
// nanosecond. Nothing happens when the asset has no date or newPath is not a regular file.
void UAudioCommonUtil::updateExportedDate(const platform::photos::Asset& asset, const std::string& newPath) {
    auto date = asset.date();
    if (!date)
        return;
    struct stat info {};
    // lstat does not follow a symlink at newPath, and AT_SYMLINK_NOFOLLOW below matches it, so
    // only a regular file itself gets new times.
    if (::lstat(newPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const auto since = date->time_since_epoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // The part below one whole second goes into tv_nsec. Example: a date 1.25 s after the epoch
    // gives tv_sec 1 and tv_nsec 250000000.
    times[0].tv_nsec = times[1].tv_nsec =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since % std::chrono::seconds(1)).count();
    ::utimensat(AT_FDCWD, newPath.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// ---- Import ----------------------------------------------------------------------------------------

UAudioCommonUtil& UAudioCommonUtil::currentAudioCommonUtil() {
    // A function-local static, made on the first call, so the process has one instance.
    static UAudioCommonUtil instance;
    return instance;
}

// The rules are captureless lambdas, so they keep no state from this object; target and rules are
// moved into the shared import, which starts on the given paths.
void UAudioCommonUtil::importFilesToLibrary(const std::vector<std::string>& paths, ProgressTarget target) {
    LibraryImport::Rules rules;
    rules.files = [](const std::vector<std::string>& asked) {
        std::vector<std::string> files;
        for (const auto& path : asked) {
            struct stat info {};
            // A folder is replaced by the files filesInFolder finds in it, filtered by mediaSet.
            // Anything else, including a path lstat cannot read or a symlink to a folder, is
            // passed on unchanged.
            if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                CommonUtil::filesInFolder(path, files, false, &mediaSet());
            else
                files.push_back(path);
        }
        return files;
    };
    rules.kindOf = [](const std::string& file) {
        // The extension is compared lower-cased, so "MOV" and "mov" classify alike. Video is
        // checked first, so an extension in both sets counts as Video.
        const std::string extension = platform::foundation::lowerAscii(FileUtil::getFileExtension(file));
        if (videoSet().contains(extension))
            return LibraryImport::Kind::Video;
        return imageSet().contains(extension) ? LibraryImport::Kind::Picture : LibraryImport::Kind::Other;
    };
    rules.removeSource = [](const std::string& file) { FileManagerUtil::removePath(file); };
    LibraryImport::shared().begin(paths, std::move(target), std::move(rules));
}

// This and every accessor below only forward to LibraryImport::shared(), so state set through any
// UAudioCommonUtil is seen by all.
bool UAudioCommonUtil::isCurrentBusy() {
    return LibraryImport::shared().isBusy();
}

void UAudioCommonUtil::setLibrary(std::shared_ptr<platform::photos::AssetsLibrary> library) {
    LibraryImport::shared().setLibrary(std::move(library));
}

void UAudioCommonUtil::setIsCopy(bool isCopy) {
    LibraryImport::shared().setIsCopy(isCopy);
}

bool UAudioCommonUtil::isCopy() const {
    return LibraryImport::shared().isCopy();
}

void UAudioCommonUtil::setIsStop(bool isStop) {
    LibraryImport::shared().setIsStop(isStop);
}

bool UAudioCommonUtil::isStop() const {
    return LibraryImport::shared().isStop();
}

std::uint32_t UAudioCommonUtil::totalCount() const {
    return LibraryImport::shared().totalCount();
}

std::uint32_t UAudioCommonUtil::updateCount() const {
    return LibraryImport::shared().updateCount();
}

void UAudioCommonUtil::stopAction() {
    LibraryImport::shared().stopAction();
}

} // namespace vx
