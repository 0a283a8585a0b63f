#pragma once

namespace vx::platform::media {

// Damaged files are answered by failing to open; FFmpeg's own diagnostics would only be noise.
// Called before each file is opened rather than at start, so that FFmpeg loads only when a file is.
void quietFfmpegLog();

} // namespace vx::platform::media
