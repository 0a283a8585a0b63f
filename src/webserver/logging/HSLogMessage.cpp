/*
 * Builds log messages, stamping each with the wall-clock time and the creating thread's kernel
 * thread number at construction, and derives display fields from them on request.
 */
#include "webserver/logging/HSLogMessage.hpp"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace vx {

std::optional<std::string_view> HSExtractFileName(const char* path) {
    if (!path)
        return std::nullopt;
    std::string_view text(path);
    std::size_t start = text.rfind('/');
    // For "src/web/HSLog.cpp" the name starts after the last slash and the dot cut leaves "HSLog";
    // a path with no slash is taken whole.
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view name = text.substr(start);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return name;
}

HSLogMessage::HSLogMessage(std::string logMsg, int level, int flag, int context, const char* file,
                           const char* function, int line)
    : logLevel(level), logFlag(flag), logContext(context), logMsg(std::move(logMsg)),
      timestamp(std::chrono::system_clock::now()), file(file), function(function), lineNumber(line),
      machThreadID(static_cast<std::uint32_t>(gettid())) {}

const std::string& HSLogMessage::threadID() const {
    // call_once lets loggers on different queues ask at the same time; the first builds the
    // hexadecimal text, and the others wait for it and share it.
    std::call_once(threadIDOnce_, [this] {
        char text[16];
        std::snprintf(text, sizeof text, "%x", machThreadID);
        threadID_ = text;
    });
    return threadID_;
}

std::optional<std::string_view> HSLogMessage::fileName() const { return HSExtractFileName(file); }

std::optional<std::string> HSLogMessage::methodName() const {
    if (!function)
        return std::nullopt;
    return std::string(function);
}

} // namespace vx
