/*
 * Decodes each encoded picture and takes each given picture, writes each as a new JPEG in the
 * folder, and returns the paths that were written, with the decoded ones first.
 */
#include "browser/PictureJob.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/graphics/Image.hpp"

namespace vx::browser {

std::vector<std::string> PictureJob::run(platform::foundation::WorkerThread&, JobProgress&) const {
    std::vector<std::string> written;
    // An empty path marks a picture that failed to encode or write, so it is left out of the
    // result instead of being reported.
    const auto keep = [&written](std::string path) {
        if (!path.empty())
            written.push_back(std::move(path));
    };
    for (const auto& bytes : encoded_)
        if (const auto image = platform::graphics::Image::fromData(bytes))
            keep(save(*image));
    for (const auto& picture : pictures_)
        if (picture)
            keep(save(*picture));
    return written;
}

std::string PictureJob::save(const platform::graphics::Image& image) const {
    // Quality 100. An empty result means encoding failed, and then nothing is written.
    const auto jpeg = image.encodeJPEG(100);
    if (jpeg.empty())
        return {};
    const std::string path = CommonUtil::getCreateFileName(folder_, "Picture", "jpg");
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    // A failed write also gives an empty path, which run drops.
    if (!platform::foundation::writeFileAtomically(path, bytes, nullptr, 0644))
        return {};
    return path;
}

} // namespace vx::browser
