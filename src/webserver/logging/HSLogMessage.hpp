#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The file name of a source path: the text after the last "/" up to the last "." after it.
// Refers to the path's own bytes (call sites pass constant texts); nullopt for a null path.
std::optional<std::string_view> HSExtractFileName(const char* path);

// One message of the logging hub.
class HSLogMessage {
public:
    HSLogMessage(std::string logMsg, int level, int flag, int context, const char* file, const char* function,
                 int line);

    std::int32_t logLevel;
    std::int32_t logFlag;
    std::int32_t logContext;
    std::string logMsg;
    std::chrono::system_clock::time_point timestamp;
    const char* file;     // not owned: a constant text of the call site
    const char* function; // not owned; may be null
    std::int32_t lineNumber;
    std::uint32_t machThreadID; // kernel thread number of the creating thread

    // Computed on first use and kept; loggers may ask from their queues at the same time.
    const std::string& threadID() const;            // machThreadID in lower-case hexadecimal
    std::optional<std::string_view> fileName() const;
    std::optional<std::string> methodName() const;  // nullopt without a function

private:
    mutable std::once_flag threadIDOnce_;
    mutable std::string threadID_;
};

} // namespace vx
