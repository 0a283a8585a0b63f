/*
 * Sets FFmpeg's log level to fatal only, once per process, whichever thread calls first.
 */
#include "platform/media/FfmpegLog.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace vx::platform::media {

void quietFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

} // namespace vx::platform::media
