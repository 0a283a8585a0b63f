#pragma once

#include "webserver/logging/HSAbstractLogger.hpp"
#include "webserver/logging/HSLogClock.hpp"
#include "webserver/logging/HSLogFileManager.hpp"

#include <memory>

namespace vx {

// Appends messages to log files, one line each, rolling to a new file when the current one
// reaches maximumFileSize bytes or rollingFrequency seconds of age, or when asked; old files are
// pruned by the manager. Files are opened without following links. The age timer runs on the
// hub's logging queue, so it never overlaps a message being written or a setting being changed.
class HSFileLogger : public HSAbstractLogger {
public:
    // A null manager means a default manager over the default folder.
    static std::shared_ptr<HSFileLogger> create(std::shared_ptr<HSLogFileManager> logFileManager = nullptr,
                                                std::shared_ptr<HSLogClock> clock = nullptr);
    ~HSFileLogger() override;

    std::uint64_t maximumFileSize() const;
    void setMaximumFileSize(std::uint64_t size);
    double rollingFrequency() const;
    void setRollingFrequency(double seconds);
    // Rolls later, on the hub's logging queue.
    void rollLogFile();
    const std::shared_ptr<HSLogFileManager>& logFileManager() const { return logFileManager_; }

    void logMessage(const HSLogMessage& logMessage) override;
    std::optional<std::string> loggerName() const override { return "app.loghub.fileLogger"; }

private:
    HSFileLogger(std::shared_ptr<HSLogFileManager> logFileManager, std::shared_ptr<HSLogClock> clock);

    std::shared_ptr<HSLogFileInfo> currentLogFileInfo();
    int currentLogFileHandle();
    void scheduleTimerToRollLogFileDueToAge();
    void maybeRollLogFileDueToAge();
    void maybeRollLogFileDueToSize();
    void rollLogFileNow();

    std::shared_ptr<HSLogFileManager> logFileManager_;
    std::shared_ptr<HSLogClock> clock_;
    std::shared_ptr<HSLogFileInfo> currentLogFileInfo_;
    int currentLogFileHandle_ = -1;
    std::unique_ptr<HSLogClock::Timer> rollingTimer_;
    std::uint64_t maximumFileSize_ = 1048576;
    double rollingFrequency_ = 86400;
};

} // namespace vx
