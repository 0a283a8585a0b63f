#pragma once

#include "webserver/logging/HSLogFileInfo.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// Names, lists, creates and prunes the files of a file logger.
class HSLogFileManager {
public:
    virtual ~HSLogFileManager() = default;

    virtual std::string logsDirectory() = 0;
    virtual std::vector<std::string> unsortedLogFilePaths() = 0;
    virtual std::vector<std::string> unsortedLogFileNames() = 0;
    virtual std::vector<std::shared_ptr<HSLogFileInfo>> unsortedLogFileInfos() = 0;
    // Newest first.
    virtual std::vector<std::string> sortedLogFilePaths() = 0;
    virtual std::vector<std::string> sortedLogFileNames() = 0;
    virtual std::vector<std::shared_ptr<HSLogFileInfo>> sortedLogFileInfos() = 0;
    // The path of a new, empty log file; nullopt when none could be made.
    virtual std::optional<std::string> createNewLogFile() = 0;
    virtual std::uint32_t maximumNumberOfLogFiles() const = 0;
    virtual void setMaximumNumberOfLogFiles(std::uint32_t maximum) = 0;

    virtual void didArchiveLogFile(const std::string& /*logFilePath*/) {}
    virtual void didRollAndArchiveLogFile(const std::string& /*logFilePath*/) {}
};

} // namespace vx
