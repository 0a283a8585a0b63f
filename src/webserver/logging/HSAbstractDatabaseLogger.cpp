/*
 * Runs the save and delete schedule of database loggers on the logger's own queue. Public setters
 * and actions go through runOnLoggerQueue, and getters go through readOnLoggerQueue, so the
 * counters and timers are only touched there. The save timer stays suspended until a stored
 * message is first left unsaved, then fires saveInterval seconds after it; each save clears the
 * count and suspends the timer again. The delete timer re-arms itself one deleteInterval after
 * each deletion. Both timers hold weak pointers, so they never keep the logger alive.
 */
#include "webserver/logging/HSAbstractDatabaseLogger.hpp"

namespace vx {

namespace {

// duration_cast truncates any fraction finer than the clock's tick.
HSLogClock::Duration seconds(double value) {
    return std::chrono::duration_cast<HSLogClock::Duration>(std::chrono::duration<double>(value));
}

} // namespace

HSAbstractDatabaseLogger::HSAbstractDatabaseLogger(const std::string& queueLabel,
                                                   std::shared_ptr<HSLogClock> clock)
    : HSAbstractLogger(queueLabel), clock_(clock ? std::move(clock) : HSLogClock::system()) {}

HSAbstractDatabaseLogger::~HSAbstractDatabaseLogger() {
    destroySaveTimer();
    destroyDeleteTimer();
}

void HSAbstractDatabaseLogger::runOnLoggerQueue(std::function<void()> task) {
    // When already on the queue the task runs inline; otherwise it is queued along with a strong
    // pointer, so a shared logger lives until the task has run. A logger not owned by a shared_ptr
    // keeps nothing alive.
    if (onLoggerQueue())
        task();
    else
        loggerQueue()->async([keep = weak_from_this().lock(), task = std::move(task)] { task(); });
}

// Unlike the base class's readSetting, this waits on the logger's own queue, not the hub's, so a
// read never overlaps a setter task.
template <class T> T HSAbstractDatabaseLogger::readOnLoggerQueue(const T& field) const {
    if (onLoggerQueue())
        return field;
    T value{};
    loggerQueue()->sync([&] { value = field; });
    return value;
}

std::uint32_t HSAbstractDatabaseLogger::saveThreshold() const {
    return readOnLoggerQueue(saveThreshold_);
}
double HSAbstractDatabaseLogger::saveInterval() const {
    return readOnLoggerQueue(saveInterval_);
}
double HSAbstractDatabaseLogger::maxAge() const {
    return readOnLoggerQueue(maxAge_);
}
double HSAbstractDatabaseLogger::deleteInterval() const {
    return readOnLoggerQueue(deleteInterval_);
}
bool HSAbstractDatabaseLogger::deleteOnEverySave() const {
    return readOnLoggerQueue(deleteOnEverySave_);
}

void HSAbstractDatabaseLogger::setSaveThreshold(std::uint32_t threshold) {
    runOnLoggerQueue([this, threshold] {
        // Setting the same value again changes nothing, not even the timers.
        if (saveThreshold_ == threshold)
            return;
        saveThreshold_ = threshold;
        // Lowering the threshold below the current count saves at once: with 120 unsaved and a new
        // threshold of 100, the save happens now. A threshold of 0 never triggers a save by count.
        if (saveThreshold_ != 0 && unsavedCount_ >= saveThreshold_)
            performSaveAndSuspendSaveTimer();
    });
}

void HSAbstractDatabaseLogger::setSaveInterval(double interval) {
    runOnLoggerQueue([this, interval] {
        if (saveInterval_ == interval)
            return;
        saveInterval_ = interval;
        // The timer is created only if missing. It is then scheduled from the first unsaved
        // message, or stays suspended when nothing is unsaved.
        if (saveInterval_ > 0) {
            createSuspendedSaveTimer();
            updateAndResumeSaveTimer();
        } else {
            destroySaveTimer();
        }
    });
}

void HSAbstractDatabaseLogger::setMaxAge(double age) {
    runOnLoggerQueue([this, age] {
        if (maxAge_ == age)
            return;
        const double old = maxAge_;
        maxAge_ = age;
        // Turning deletion off drops the timer. Turning it on, or shortening the age, deletes now
        // and reschedules one interval from that deletion: 604800 to 3600 deletes at once.
        // Lengthening, say from 3600 to 7200, leaves the timer as it is.
        if (old > 0 && age <= 0) {
            destroyDeleteTimer();
        } else if ((old <= 0 && age > 0) || (old > 0 && age < old)) {
            performDelete();
            if (deleteTimer_)
                updateDeleteTimer();
            else
                createAndStartDeleteTimer();
        }
    });
}

void HSAbstractDatabaseLogger::setDeleteInterval(double interval) {
    runOnLoggerQueue([this, interval] {
        if (deleteInterval_ == interval)
            return;
        deleteInterval_ = interval;
        // An existing timer is rescheduled from the last deletion; a new one is created only if
        // maxAge is also positive.
        if (deleteInterval_ > 0) {
            if (deleteTimer_)
                updateDeleteTimer();
            else
                createAndStartDeleteTimer();
        } else {
            destroyDeleteTimer();
        }
    });
}

void HSAbstractDatabaseLogger::setDeleteOnEverySave(bool value) {
    // Read only at the next save.
    runOnLoggerQueue([this, value] { deleteOnEverySave_ = value; });
}

void HSAbstractDatabaseLogger::savePendingLogEntries() {
    runOnLoggerQueue([this] { performSaveAndSuspendSaveTimer(); });
}

void HSAbstractDatabaseLogger::deleteOldLogEntries() {
    runOnLoggerQueue([this] { performDelete(); });
}

void HSAbstractDatabaseLogger::didAddLogger() {
    runOnLoggerQueue([this] {
        // The save timer starts suspended. With no deletion yet, the first deletion is due one
        // deleteInterval from now.
        createSuspendedSaveTimer();
        createAndStartDeleteTimer();
    });
}

void HSAbstractDatabaseLogger::willRemoveLogger() {
    runOnLoggerQueue([this] {
        // Pending entries are saved before the timers go.
        performSaveAndSuspendSaveTimer();
        destroySaveTimer();
        destroyDeleteTimer();
    });
}

void HSAbstractDatabaseLogger::flush() {
    runOnLoggerQueue([this] { performSaveAndSuspendSaveTimer(); });
}

void HSAbstractDatabaseLogger::logMessage(const HSLogMessage& logMessage) {
    // Only messages the subclass actually stored count towards the threshold or start the save
    // clock.
    if (!db_log(logMessage))
        return;
    ++unsavedCount_;
    // The interval counts from the first unsaved message, and later messages do not move it. With
    // an interval of 60 and a first message at t, the save comes at t+60 unless the threshold is
    // reached first.
    if (saveThreshold_ != 0 && unsavedCount_ >= saveThreshold_) {
        performSaveAndSuspendSaveTimer();
    } else if (unsavedCount_ == 1) {
        unsavedTime_ = clock_->monotonicNow();
        updateAndResumeSaveTimer();
    }
}

void HSAbstractDatabaseLogger::performSaveAndSuspendSaveTimer() {
    // The db_ hooks are called only when something is unsaved. The count, the start time and the
    // timer are reset either way.
    if (unsavedCount_ > 0) {
        if (deleteOnEverySave_)
            db_saveAndDelete();
        else
            db_save();
    }
    unsavedCount_ = 0;
    unsavedTime_.reset();
    if (saveTimer_ && !saveTimerSuspended_) {
        saveTimer_->cancel();
        saveTimerSuspended_ = true;
    }
}

void HSAbstractDatabaseLogger::performDelete() {
    // With no positive maximum age, nothing is deleted and the last deletion time is kept.
    if (maxAge_ > 0) {
        db_delete();
        lastDeleteTime_ = clock_->monotonicNow();
    }
}

void HSAbstractDatabaseLogger::createSuspendedSaveTimer() {
    // Calling this again does nothing; no timer exists while the interval is not positive.
    if (saveTimer_ || saveInterval_ <= 0)
        return;
    saveTimer_ = clock_->makeTimer(loggerQueue());
    saveTimerSuspended_ = true;
}

void HSAbstractDatabaseLogger::updateAndResumeSaveTimer() {
    if (!saveTimer_ || saveInterval_ <= 0 || !unsavedTime_)
        return;
    // The due time runs from the first unsaved message, not from now: first unsaved at t=10,
    // interval 60, now t=40 gives a delay of 30. A save already past due gets zero and fires at
    // once.
    const auto due = *unsavedTime_ + seconds(saveInterval_);
    const auto delay = std::max(due - clock_->monotonicNow(), HSLogClock::Duration::zero());
    std::weak_ptr<HSAbstractLogger> weak = weak_from_this();
    saveTimer_->schedule(delay, [weak] {
        // weak_from_this yields the base type, so the cast recovers this class.
        if (auto self = weak.lock())
            static_cast<HSAbstractDatabaseLogger&>(*self).performSaveAndSuspendSaveTimer();
    });
    saveTimerSuspended_ = false;
}

void HSAbstractDatabaseLogger::destroySaveTimer() {
    if (!saveTimer_)
        return;
    saveTimer_->cancel();
    saveTimerSuspended_ = false;
    saveTimer_.reset();
}

void HSAbstractDatabaseLogger::createAndStartDeleteTimer() {
    // Both the interval and the maximum age must be positive.
    if (deleteTimer_ || deleteInterval_ <= 0 || maxAge_ <= 0)
        return;
    deleteTimer_ = clock_->makeTimer(loggerQueue());
    updateDeleteTimer();
}

void HSAbstractDatabaseLogger::updateDeleteTimer() {
    if (!deleteTimer_ || deleteInterval_ <= 0 || maxAge_ <= 0)
        return;
    const auto now = clock_->monotonicNow();
    // With the last deletion at t=100, an interval of 300 and now t=250, the delay is 150. Before
    // any deletion it is a full interval from now.
    const auto due = lastDeleteTime_.value_or(now) + seconds(deleteInterval_);
    std::weak_ptr<HSAbstractLogger> weak = weak_from_this();
    deleteTimer_->schedule(std::max(due - now, HSLogClock::Duration::zero()), [weak] {
        if (auto self = weak.lock()) {
            auto& logger = static_cast<HSAbstractDatabaseLogger&>(*self);
            logger.performDelete();
            logger.updateDeleteTimer(); // the next firing, one interval after this deletion
        }
    });
}

void HSAbstractDatabaseLogger::destroyDeleteTimer() {
    if (!deleteTimer_)
        return;
    deleteTimer_->cancel();
    deleteTimer_.reset();
}

} // namespace vx
