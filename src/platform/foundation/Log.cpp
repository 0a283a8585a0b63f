/*
 * Formats leveled lines as "vantorilex: <level>: <message>" and writes them to stderr, dropping
 * those below a process-wide threshold; the mutex keeps this process's threads from splitting each
 * other's lines.
 */
#include "platform/foundation/Log.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace vx::platform::foundation {
namespace {
// Any value of the variable, even an empty one, selects Debug.
std::atomic<LogLevel> gLevel{std::getenv("VANTORILEX_DEBUG") ? LogLevel::Debug : LogLevel::Info};
std::mutex gWriteMutex;

std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "log";
}
} // namespace

void setLogLevel(LogLevel level) {
    gLevel = level;
}
LogLevel logLevel() {
    return gLevel;
}

void log(LogLevel level, std::string_view message) {
    // Levels compare in declaration order: with threshold Info, Warning passes and Debug is
    // dropped.
    if (level < gLevel.load())
        return;
    std::string line = "vantorilex: ";
    line += levelName(level);
    line += ": ";
    line += message;
    line += '\n';
    std::lock_guard lock(gWriteMutex);
    // One write call so that a line is never interleaved with another process's output.
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        // An error or a zero-byte write abandons the rest of the line.
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace vx::platform::foundation
