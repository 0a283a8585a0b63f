#pragma once

#include "webserver/logging/HSLogFileManager.hpp"

#include <atomic>
#include <string_view>

namespace vx {

// Log files "log-XXXXXX.txt" (six upper-case hexadecimal characters) in one folder, by default
// "Logs" in the documents folder. The folder is made 0700 and the files 0600; a link is never
// followed or counted, and pruning removes only this manager's own archived files in its own
// folder, never the file in use nor anything else found there.
class HSLogFileManagerDefault : public HSLogFileManager,
                                public std::enable_shared_from_this<HSLogFileManagerDefault> {
public:
    // An empty folder means defaultLogsDirectory().
    static std::shared_ptr<HSLogFileManagerDefault> create(std::string logsDirectory = {});
    static std::string defaultLogsDirectory();

    std::string logsDirectory() override;
    static bool isLogFile(std::string_view fileName);

    std::vector<std::string> unsortedLogFilePaths() override;
    std::vector<std::string> unsortedLogFileNames() override;
    std::vector<std::shared_ptr<HSLogFileInfo>> unsortedLogFileInfos() override;
    std::vector<std::string> sortedLogFilePaths() override;
    std::vector<std::string> sortedLogFileNames() override;
    std::vector<std::shared_ptr<HSLogFileInfo>> sortedLogFileInfos() override;
    std::optional<std::string> createNewLogFile() override;

    // 5 by default; a change prunes at once on the hub's logging queue.
    std::uint32_t maximumNumberOfLogFiles() const override { return maximumNumberOfLogFiles_.load(); }
    void setMaximumNumberOfLogFiles(std::uint32_t maximum) override;

    void deleteOldLogFiles();
    static std::string generateShortUUID();

protected:
    explicit HSLogFileManagerDefault(std::string logsDirectory);

private:
    std::atomic<std::uint32_t> maximumNumberOfLogFiles_{5};
    std::string logsDirectory_;
};

} // namespace vx
