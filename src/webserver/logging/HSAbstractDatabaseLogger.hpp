#pragma once

#include "webserver/logging/HSAbstractLogger.hpp"
#include "webserver/logging/HSLogClock.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace vx {

// The scheduling frame of loggers that keep messages in a database: it batches saves (after
// saveThreshold messages, or saveInterval seconds after the first unsaved one) and deletes
// entries older than maxAge every deleteInterval seconds. Storage is the subclass's, through the
// db_ hooks, which all run on the logger's queue. Settings are read and changed on that queue.
class HSAbstractDatabaseLogger : public HSAbstractLogger {
public:
    ~HSAbstractDatabaseLogger() override;

    std::uint32_t saveThreshold() const;
    void setSaveThreshold(std::uint32_t threshold); // 0: no count limit
    double saveInterval() const;
    void setSaveInterval(double seconds); // 0 or less: no time limit
    double maxAge() const;
    void setMaxAge(double seconds); // 0 or less: never delete
    double deleteInterval() const;
    void setDeleteInterval(double seconds); // 0 or less: no periodic deletion
    bool deleteOnEverySave() const;
    void setDeleteOnEverySave(bool deleteOnEverySave);

    // Run a save or a deletion on the logger's queue (at once when already there).
    void savePendingLogEntries();
    void deleteOldLogEntries();

    void didAddLogger() override;
    void willRemoveLogger() override;
    void flush() override;
    void logMessage(const HSLogMessage& logMessage) override;

protected:
    HSAbstractDatabaseLogger(const std::string& queueLabel, std::shared_ptr<HSLogClock> clock = nullptr);

    // Stores one message; true when it did (only stored messages count towards a save).
    virtual bool db_log(const HSLogMessage&) { return false; }
    virtual void db_save() {}
    virtual void db_delete() {}
    virtual void db_saveAndDelete() {}

    const std::shared_ptr<HSLogClock>& clock() const { return clock_; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void runOnLoggerQueue(std::function<void()> task);
    template <class T> T readOnLoggerQueue(const T& field) const;

    void performSaveAndSuspendSaveTimer();
    void performDelete();
    void createSuspendedSaveTimer();
    void updateAndResumeSaveTimer();
    void destroySaveTimer();
    void createAndStartDeleteTimer();
    void updateDeleteTimer();
    void destroyDeleteTimer();

    std::shared_ptr<HSLogClock> clock_;
    std::uint32_t saveThreshold_ = 500;
    double saveInterval_ = 60;
    double maxAge_ = 604800;
    double deleteInterval_ = 300;
    bool deleteOnEverySave_ = false;
    bool saveTimerSuspended_ = true;
    std::uint32_t unsavedCount_ = 0;
    std::optional<TimePoint> unsavedTime_;
    std::unique_ptr<HSLogClock::Timer> saveTimer_;
    std::optional<TimePoint> lastDeleteTime_;
    std::unique_ptr<HSLogClock::Timer> deleteTimer_;
};

} // namespace vx
