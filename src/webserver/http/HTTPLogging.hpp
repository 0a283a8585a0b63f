#pragma once

#include "webserver/logging/HSLog.hpp"

#include <cstdio>
#include <string>

namespace vx {

// Hands one line to the logging hub when the flag lies in the file's mask; errors are delivered
// synchronously, the rest asynchronously.
inline void httpLog(int levelMask, int flag, const char* file, const char* function, int line,
                    std::string message) {
    if ((levelMask & flag) == 0)
        return;
    HSLog::logText(flag != HS_LOG_FLAG_ERROR, levelMask, flag, HS_LOG_CONTEXT_HTTP, file, function, line,
                   std::move(message));
}

// "Name[0x...]" as the lines of objects begin.
inline std::string httpLogPrefix(const char* name, const void* object) {
    char text[96];
    std::snprintf(text, sizeof text, "%s[%p]: ", name, object);
    return text;
}

} // namespace vx
