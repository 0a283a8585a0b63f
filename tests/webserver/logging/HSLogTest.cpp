/*
 * Tests the process-wide log hub with CaptureLogger, which records every delivery under a mutex:
 * the message's fields, whether it arrived on the logger's queue, and counts of add, remove and
 * flush calls. Cases cover dropping while no logger is added, synchronous and asynchronous
 * delivery and their order, the level-mask helper macros, add and remove notices, many threads at
 * once, the 1000-message backlog, flushing on the terminate notification and the class level
 * registry. The fixture's TearDown removes every logger and flushes so the next test starts with
 * an empty hub.
 */
#include "webserver/logging/HSLog.hpp"

#include "platform/foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace vx;
using vx::platform::dispatch::DispatchQueue;

namespace {

// Holds copies of a delivered message's fields, taken at delivery time, so checks never read the
// message object after logMessage returns.
struct Captured {
    int level, flag, context, line;
    std::string text, fileName, threadID;
    std::optional<std::string> method;
    bool onLoggerQueue;
    std::uint32_t thread;
};

// When built without a queue, loggerQueue() returns null and the hub is expected to supply one;
// onLoggerQueue is then recorded as true because there is no queue to test against.
class CaptureLogger : public HSLogger {
public:
    explicit CaptureLogger(platform::dispatch::Queue queue = nullptr) : queue_(std::move(queue)) {}

    std::mutex mutex;
    std::vector<Captured> messages;
    int added = 0, removed = 0, flushes = 0;
    std::shared_future<void> gate; // when valid, deliveries wait for it

    // The gate is waited on before the mutex is taken, so a held delivery never blocks texts() or
    // the counters.
    void logMessage(const HSLogMessage& m) override {
        if (gate.valid())
            gate.wait();
        std::lock_guard lock(mutex);
        // A message without a file name is recorded as "?".
        messages.push_back({m.logLevel, m.logFlag, m.logContext, m.lineNumber, m.logMsg,
                            std::string(m.fileName().value_or("?")), m.threadID(), m.methodName(),
                            queue_ ? queue_->isCurrent() : true, m.machThreadID});
    }
    // Has no formatter, and any formatter set on it is ignored.
    std::shared_ptr<HSLogFormatter> logFormatter() const override { return nullptr; }
    void setLogFormatter(std::shared_ptr<HSLogFormatter>) override {}
    void didAddLogger() override {
        std::lock_guard lock(mutex);
        ++added;
    }
    void willRemoveLogger() override {
        std::lock_guard lock(mutex);
        ++removed;
    }
    void flush() override {
        std::lock_guard lock(mutex);
        ++flushes;
    }
    platform::dispatch::Queue loggerQueue() const override { return queue_; }
    std::optional<std::string> loggerName() const override { return "capture"; }

    // Copies the texts under the lock, so a test can read while deliveries go on.
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (auto& m : messages)
            result.push_back(m.text);
        return result;
    }

private:
    platform::dispatch::Queue queue_;
};

// The hub is process-wide: every test leaves it without loggers.
class HSLogTest : public ::testing::Test {
protected:
    void TearDown() override {
        HSLog::removeAllLoggers();
        HSLog::flushLog();
    }
};

} // namespace

// The name is the last path component with everything from its last dot cut off; a trailing slash
// gives an empty name and a null path gives nullopt.
TEST(HSExtractFileName, CutsTheLastComponentBeforeItsLastDot) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"/src/WebServer/Core/HTTPServer.mm", "HTTPServer"},
        {"HTTPConnection", "HTTPConnection"},
        {"/a/dir.with.dots/plain", "plain"}, // a dot in a folder never ends the name
        {"archive.tar.gz", "archive.tar"},
        {"/trailing/", ""},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        auto name = HSExtractFileName(c.path);
        EXPECT_EQ(name.has_value(), c.name.has_value());
        if (name && c.name) {
            EXPECT_EQ(std::string(*name), *c.name);
        }
    }
    // No copy: the name points into the path itself.
    static const char* path = "/x/y/File.cpp";
    // "/x/y/" is 5 characters, so the name must begin at path + 5, the 'F' of "File.cpp".
    EXPECT_EQ(HSExtractFileName(path)->data(), path + 5);
}

TEST_F(HSLogTest, WithoutLoggersMessagesAreDroppedAndTheBacklogNeverFillsUp) {
    // Far more than the backlog's 1000: each is taken and given back, so none blocks for good.
    for (int i = 0; i < 5000; ++i)
        HSLog::log(true, 7, HS_LOG_FLAG_INFO, HS_LOG_CONTEXT_HTTP, __FILE__, __func__, __LINE__, "dropped %d", i);
    // A synchronous message is dropped as well while there is no logger.
    HSLog::log(false, 7, HS_LOG_FLAG_ERROR, HS_LOG_CONTEXT_HTTP, __FILE__, __func__, __LINE__, "sync %s", "too");
    HSLog::flushLog();

    // A logger added afterwards sees only what comes after it.
    auto logger = std::make_shared<CaptureLogger>();
    HSLog::addLogger(logger);
    HSLog::log(false, 7, HS_LOG_FLAG_ERROR, HS_LOG_CONTEXT_HTTP, __FILE__, __func__, __LINE__, "after");
    // "after" was logged synchronously, so it is already delivered and no flush is needed.
    EXPECT_EQ(logger->texts(), std::vector<std::string>{"after"});
}

TEST_F(HSLogTest, DeliversEveryFieldToEachLoggerOnItsOwnQueue) {
    auto own = std::make_shared<CaptureLogger>(DispatchQueue::create("capture"));
    auto plain = std::make_shared<CaptureLogger>(); // gets a queue made by the hub
    HSLog::addLogger(own);
    HSLog::addLogger(plain);
    // The line is passed in explicitly, so the +1 only makes it match the line the call sits on.
    int line = __LINE__ + 1;
    HSLog::log(false, 3, HS_LOG_FLAG_ERROR, HS_LOG_CONTEXT_HTTP, "/x/Core/HTTPConnection.mm", "startConnection", line,
               "%s[%p]: %d", "HTTPConnection", static_cast<void*>(nullptr), 42);
    // A synchronous message has reached every logger when the call returns.
    for (auto* logger : {own.get(), plain.get()}) {
        std::lock_guard lock(logger->mutex);
        ASSERT_EQ(logger->messages.size(), 1u);
        const Captured& m = logger->messages[0];
        // A null %p prints as "(nil)" with glibc's printf.
        EXPECT_EQ(m.text, "HTTPConnection[(nil)]: 42");
        EXPECT_EQ(m.level, 3);
        EXPECT_EQ(m.flag, HS_LOG_FLAG_ERROR);
        // The HTTP context constant equals 80, the value the later tests pass as a plain number.
        EXPECT_EQ(m.context, 80);
        EXPECT_EQ(m.line, line);
        // The file name is taken from the path given, not from this test file.
        EXPECT_EQ(m.fileName, "HTTPConnection");
        EXPECT_EQ(m.method, "startConnection");
        // The thread recorded is the logging caller's, even when delivery runs on a logger queue;
        // threadID is the same number in lower-case hex.
        EXPECT_EQ(m.thread, static_cast<std::uint32_t>(gettid()));
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", m.thread);
        EXPECT_EQ(m.threadID, hex);
        EXPECT_TRUE(m.onLoggerQueue);
    }
}

// 200 asynchronous messages must arrive complete and in call order once flushLog returns, and that
// flush must reach the logger exactly once.
TEST_F(HSLogTest, AsynchronousMessagesArriveInOrderByTheNextFlush) {
    auto logger = std::make_shared<CaptureLogger>();
    HSLog::addLogger(logger);
    for (int i = 0; i < 200; ++i)
        HSLog::log(true, 7, HS_LOG_FLAG_INFO, 80, __FILE__, nullptr, __LINE__, "%d", i);
    // A null format string makes no message, so the count stays 200.
    HSLog::log(true, 7, HS_LOG_FLAG_INFO, 80, __FILE__, nullptr, __LINE__, nullptr); // no format: no message
    HSLog::flushLog();
    auto texts = logger->texts();
    ASSERT_EQ(texts.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(texts[i], std::to_string(i));
    std::lock_guard lock(logger->mutex);
    // A null method name comes through as nullopt.
    EXPECT_FALSE(logger->messages[0].method.has_value());
    EXPECT_EQ(logger->flushes, 1);
}

// The macros pass the level and a flag to the hub and record this file and the calling function;
// in a gtest case that function is TestBody.
TEST_F(HSLogTest, CallSiteHelpersEmitOnlyFlagsInsideTheLevelMask) {
    auto logger = std::make_shared<CaptureLogger>();
    HSLog::addLogger(logger);
    constexpr int connectionLevel = 3; // error and warning
    HS_LOG_ERROR(connectionLevel, HS_LOG_CONTEXT_HTTP, "error %d", 1);
    HS_LOG_WARN(connectionLevel, HS_LOG_CONTEXT_HTTP, "warning");
    HS_LOG_INFO(connectionLevel, HS_LOG_CONTEXT_HTTP, "information");
    // With level 7 the info flag is inside the mask, so this line is emitted while the one above
    // with level 3 is not.
    HS_LOG_INFO(7, HS_LOG_CONTEXT_HTTP, "server information");
    HSLog::flushLog();
    EXPECT_EQ(logger->texts(), (std::vector<std::string>{"error 1", "warning", "server information"}));
    std::lock_guard lock(logger->mutex);
    EXPECT_EQ(logger->messages[0].fileName, "HSLogTest");
    EXPECT_EQ(logger->messages[0].method, "TestBody");
}

// Removing a logger that was never added, or null, must change nothing for the loggers that were
// added.
TEST_F(HSLogTest, AddAndRemoveAreAnnouncedAndRemovingAStrangerOnlyAnnouncesIt) {
    auto added = std::make_shared<CaptureLogger>();
    auto stranger = std::make_shared<CaptureLogger>();
    HSLog::addLogger(added);
    HSLog::removeLogger(stranger);
    HSLog::removeLogger(nullptr);
    HSLog::log(false, 1, 1, 80, __FILE__, __func__, __LINE__, "kept");
    HSLog::removeLogger(added);
    HSLog::log(false, 1, 1, 80, __FILE__, __func__, __LINE__, "nobody");
    EXPECT_EQ(added->texts(), std::vector<std::string>{"kept"});
    EXPECT_EQ(added->added, 1);
    EXPECT_EQ(added->removed, 1);
    EXPECT_EQ(stranger->added, 0);
    // The stranger still receives willRemoveLogger, though it never received didAddLogger.
    EXPECT_EQ(stranger->removed, 1);
    EXPECT_TRUE(stranger->texts().empty());
}

// 8 threads each log 500 messages; every 50th (i = 0, 50, …) is a synchronous error, the rest
// asynchronous infos, so each logger must get 8 × 500 = 4000 texts and no duplicate.
TEST_F(HSLogTest, ManyThreadsMayLogAtOnceAndEveryMessageArrivesOnce) {
    auto first = std::make_shared<CaptureLogger>();
    auto second = std::make_shared<CaptureLogger>();
    HSLog::addLogger(first);
    HSLog::addLogger(second);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                HSLog::log(i % 50 != 0, 7, i % 50 ? HS_LOG_FLAG_INFO : HS_LOG_FLAG_ERROR, 80, __FILE__, __func__,
                           __LINE__, "%d/%d", t, i);
        });
    for (auto& t : threads)
        t.join();
    HSLog::flushLog();
    for (auto* logger : {first.get(), second.get()}) {
        auto texts = logger->texts();
        EXPECT_EQ(texts.size(), 4000u);
        std::sort(texts.begin(), texts.end());
        // After sorting, unique() returns end() only if no text appears twice.
        EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
    }
}

// The gate holds the first delivery, so undelivered messages pile up until the backlog is full.
TEST_F(HSLogTest, AFloodWaitsOnceAThousandMessagesAreUndelivered) {
    std::promise<void> open;
    auto logger = std::make_shared<CaptureLogger>();
    logger->gate = open.get_future().share();
    HSLog::addLogger(logger);
    std::atomic<int> returned{0};
    std::thread flood([&] {
        for (int i = 0; i < 1001; ++i) {
            HSLog::log(true, 7, HS_LOG_FLAG_INFO, 80, __FILE__, __func__, __LINE__, "%d", i);
            returned.fetch_add(1);
        }
    });
    // The logger holds the first message, so 1000 calls return and the next one waits.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The 20-second deadline keeps a hub that never blocks from hanging the test; the count then
    // shows the failure.
    while (returned.load() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(returned.load(), 1000);
    // Opening the gate lets the held delivery and all queued ones finish, which releases the
    // waiting 1001st call.
    open.set_value();
    flood.join();
    HSLog::flushLog();
    EXPECT_EQ(returned.load(), 1001);
    EXPECT_EQ(logger->texts().size(), 1001u);
}

// flushLog accounts for the first flush; posting the notification must cause a second one before
// postNotification returns.
TEST_F(HSLogTest, TheWillTerminateNotificationFlushesEveryLogger) {
    auto logger = std::make_shared<CaptureLogger>();
    HSLog::addLogger(logger);
    HSLog::flushLog();
    platform::foundation::NotificationCenter::defaultCenter().postNotification("UIApplicationWillTerminateNotification");
    std::lock_guard lock(logger->mutex);
    EXPECT_EQ(logger->flushes, 2);
}

// A name that was never registered reads as -1, and setting its level is ignored.
TEST(HSLogClasses, OnlyRegisteredClassesHaveLevels) {
    EXPECT_EQ(HSLog::logLevelForClassWithName("HTTPServer"), -1);
    EXPECT_FALSE(HSLog::isRegisteredClass("HTTPServer"));
    HSLog::setLogLevelForClassWithName(3, "HTTPServer"); // ignored

    int level = 7;
    // The getter and setter close over a local, so a level set by name can be read back through
    // both the hub and that local.
    HSLog::registerClass("TestComponent", [&] { return level; }, [&](int l) { level = l; });
    EXPECT_TRUE(HSLog::isRegisteredClass("TestComponent"));
    HSLog::setLogLevelForClassWithName(2, "TestComponent");
    EXPECT_EQ(HSLog::logLevelForClassWithName("TestComponent"), 2);
    auto names = HSLog::registeredClassNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "TestComponent"), names.end());
}
