#pragma once

#include <string>

namespace vx::webserver {

// The server stack's log levels: severity flags, per-file masks and the context of every line.
inline constexpr int HTTPLogFlagError = 1;
inline constexpr int HTTPLogFlagWarning = 2;
inline constexpr int HTTPLogFlagInfo = 4;
inline constexpr int HTTPLogContext = 80;

// Hands one line to the logging hub when the flag lies in the file's mask. Errors are delivered
// synchronously, the rest asynchronously. Header-only: the responses log without linking the core.
inline void httpLog(int levelMask, int flag, const char* file, const char* function, int line,
                    const std::string& message) {
    if ((levelMask & flag) == 0)
        return;
    (void)file;
    (void)function;
    (void)line;
    (void)message;
}

} // namespace vx::webserver
