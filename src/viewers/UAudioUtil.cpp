/*
 * Small media helpers: a video thumbnail together with its duration, and a clock-style duration
 * text.
 */
#include "viewers/UAudioUtil.hpp"

#include "platform/media/AudioFile.hpp"
#include "platform/media/VideoThumbnail.hpp"

#include <cmath>
#include <cstdio>

namespace vx {

std::shared_ptr<platform::graphics::Image>
UAudioUtil::getGenerateThumbNailDataWithVideo(const std::string& path, double* duration) {
    // duration may be null; it is written only when the media's duration is known and the pointer
    // is set.
    if (const auto seconds = platform::media::mediaDuration(path); seconds && duration)
        *duration = *seconds;
    return platform::media::videoThumbnail(path, 0.5);
}

std::string UAudioUtil::getDurationText(double seconds) {
    // Fractions are dropped, and negative, zero or non-finite seconds print as 0:00. Example:
    // 3725.9 s gives 1:02:05.
    const long long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[48];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s % 3600 / 60, s % 60);
    return text;
}

} // namespace vx
