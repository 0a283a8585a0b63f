#pragma once

#include "browser/jobs/JobProgress.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::graphics {
class Image;
}
namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// Pictures saved into a folder as new JPEG files under the next free "Picture" name ("Picture.jpg",
// "Picture 2.jpg", …), each whole or not at all; encoded bytes that are no picture are skipped. It
// decodes and encodes, so it lives beside the screen rather than among the plain file jobs.
class PictureJob {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Picture = std::shared_ptr<const platform::graphics::Image>;

    PictureJob(std::string folder, std::vector<Bytes> encoded, std::vector<Picture> pictures = {})
        : folder_(std::move(folder)), encoded_(std::move(encoded)), pictures_(std::move(pictures)) {}

    // The files written, in order.
    std::vector<std::string> run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

private:
    std::string save(const platform::graphics::Image& image) const;

    std::string folder_;
    std::vector<Bytes> encoded_;
    std::vector<Picture> pictures_;
};

} // namespace vx::browser
