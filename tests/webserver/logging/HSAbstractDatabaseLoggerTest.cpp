/*
 * Exercises a database logger whose storage hooks only count their calls, with a manual clock
 * standing in for time, so the save and delete schedules can be checked without waiting. Every
 * logger action runs through onQueue on the logger's own queue, and settle follows setters called
 * from the test thread before counters are read. The fixture starts the logger with didAddLogger,
 * and tear-down empties the hub and flushes it. The cases cover the save threshold, the save
 * interval counted from the first unsaved message, periodic deletion under a maximum age, and
 * saving what is pending on removal.
 */
#include "webserver/logging/HSAbstractDatabaseLogger.hpp"
#include "ManualLogClock.hpp"
#include "webserver/logging/HSLog.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace vx;
using namespace std::chrono_literals;

namespace {

// Storage in memory: what was logged, and how often the hooks ran.
class MemoryDatabaseLogger : public HSAbstractDatabaseLogger {
public:
    explicit MemoryDatabaseLogger(std::shared_ptr<HSLogClock> clock)
        : HSAbstractDatabaseLogger("test.databaseLogger", std::move(clock)) {}

    // Atomic because the hooks run on the logger's queue while the test thread reads the counts.
    std::atomic<int> stored{0}, saves{0}, deletes{0}, savesAndDeletes{0};
    bool refuse = false; // db_log answers false

protected:
    // Returning false reports the message as not stored, and the first test expects such messages
    // not to count toward the save threshold.
    bool db_log(const HSLogMessage&) override {
        if (refuse)
            return false;
        ++stored;
        return true;
    }
    void db_save() override { ++saves; }
    void db_delete() override { ++deletes; }
    void db_saveAndDelete() override { ++savesAndDeletes; }
};

class HSAbstractDatabaseLoggerTest : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualLogClock> clock = std::make_shared<test::ManualLogClock>();
    std::shared_ptr<MemoryDatabaseLogger> logger = std::make_shared<MemoryDatabaseLogger>(clock);

    void SetUp() override {
        // Called directly on the queue rather than through the hub, so the logger's timers start
        // without HSLog delivering anything.
        onQueue([&] { logger->didAddLogger(); });
    }
    void TearDown() override {
        HSLog::removeAllLoggers();
        HSLog::flushLog();
    }

    // The test reads counters right after this returns, so it relies on sync running the task and
    // returning only once it has finished.
    void onQueue(const std::function<void()>& task) { logger->loggerQueue()->sync(task); }
    // All messages go in one queued task, so the threshold is checked as each arrives, not after
    // the batch.
    void log(int count) {
        onQueue([&] {
            for (int i = 0; i < count; ++i)
                logger->logMessage(HSLogMessage("m", 3, HS_LOG_FLAG_WARN, 80, __FILE__, "test", __LINE__));
        });
    }
    // Settings changed from another thread land on the logger's queue later; wait for them.
    void settle() {
        onQueue([] {});
    }
};

} // namespace

TEST_F(HSAbstractDatabaseLoggerTest, SavesAtTheThresholdAndThenWaitsForNewMessages) {
    EXPECT_EQ(logger->saveThreshold(), 500u);
    // With the default threshold of 500, 499 messages leave nothing saved and the 500th triggers
    // the save.
    log(499);
    EXPECT_EQ(logger->saves, 0);
    log(1);
    EXPECT_EQ(logger->saves, 1) << "the 500th message saves at once";
    clock->advance(120s);
    EXPECT_EQ(logger->saves, 1) << "the save timer was suspended again";

    logger->refuse = true;
    log(600);
    EXPECT_EQ(logger->saves, 1) << "messages the storage did not take do not count";
    logger->refuse = false;

    log(10);
    // Ten messages are unsaved, and 10 is above the new threshold of 8, so a save follows once the
    // setting lands.
    logger->setSaveThreshold(8);
    settle();
    EXPECT_EQ(logger->saves, 2) << "a threshold below the unsaved count saves now";
}

TEST_F(HSAbstractDatabaseLoggerTest, SavesOneIntervalAfterTheFirstUnsavedMessage) {
    log(1);
    // The interval starts at the first message (t=0): 30s + 29s = 59s saves nothing, and the save
    // comes at 60s.
    clock->advance(30s);
    log(5); // does not move the save
    clock->advance(29s);
    EXPECT_EQ(logger->saves, 0);
    clock->advance(1s);
    EXPECT_EQ(logger->saves, 1);
    clock->advance(600s);
    EXPECT_EQ(logger->saves, 1) << "nothing unsaved, nothing more";

    logger->setDeleteOnEverySave(true);
    logger->setSaveInterval(0); // no time limit
    settle();
    log(1);
    clock->advance(3600s);
    // With delete-on-every-save set, either hook may record the save, so only their sum is
    // checked.
    EXPECT_EQ(logger->saves + logger->savesAndDeletes, 1);
    logger->flush();
    settle();
    EXPECT_EQ(logger->savesAndDeletes, 1) << "flush saves, deleting as asked";
}

TEST_F(HSAbstractDatabaseLoggerTest, DeletesOnItsTimerAndFollowsTheMaximumAge) {
    // Deletion runs every 300s from the start: nothing at 299s, the first at 300s, the second at
    // 600s.
    clock->advance(299s);
    EXPECT_EQ(logger->deletes, 0);
    clock->advance(1s);
    EXPECT_EQ(logger->deletes, 1);
    clock->advance(300s);
    EXPECT_EQ(logger->deletes, 2);

    logger->setMaxAge(0);
    settle();
    clock->advance(3000s);
    EXPECT_EQ(logger->deletes, 2) << "no maximum age, no deletion";
    logger->deleteOldLogEntries();
    settle();
    EXPECT_EQ(logger->deletes, 2);

    logger->setMaxAge(3600);
    settle();
    EXPECT_EQ(logger->deletes, 3) << "a maximum age again deletes at once";
    clock->advance(300s);
    EXPECT_EQ(logger->deletes, 4) << "and on the timer after that";
    logger->setMaxAge(7200); // longer: nothing more now
    settle();
    EXPECT_EQ(logger->deletes, 4);
    logger->setMaxAge(60); // shorter: at once
    settle();
    EXPECT_EQ(logger->deletes, 5);

    logger->setDeleteInterval(0);
    settle();
    clock->advance(3000s);
    EXPECT_EQ(logger->deletes, 5) << "no interval, no periodic deletion";
}

TEST_F(HSAbstractDatabaseLoggerTest, RemovingFromTheHubSavesWhatIsPending) {
    onQueue([&] { logger->willRemoveLogger(); }); // undo the fixture's add; the hub adds again
    HSLog::addLogger(logger);
    HSLog::log(false, 3, HS_LOG_FLAG_ERROR, 80, __FILE__, __func__, __LINE__,
               "pending"); // delivered before return
    EXPECT_EQ(logger->stored, 1);
    EXPECT_EQ(logger->saves, 0);
    HSLog::removeLogger(logger);
    HSLog::flushLog();
    settle();
    EXPECT_EQ(logger->saves, 1);
    clock->advance(3600s);
    EXPECT_EQ(logger->saves, 1);
    EXPECT_EQ(logger->deletes, 0) << "timers are gone with the logger's removal";
    // The clock must hold no timers once removal has cancelled them.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}
