#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/logging/HSLogMessage.hpp"
#include "webserver/logging/HSLogger.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Severity flags of the HTTP server stack and the context its classes log under.
inline constexpr int HS_LOG_FLAG_ERROR = 1; // delivered synchronously
inline constexpr int HS_LOG_FLAG_WARN = 2;
inline constexpr int HS_LOG_FLAG_INFO = 4;
inline constexpr int HS_LOG_CONTEXT_HTTP = 80;

// The process-wide logging hub: messages go, on its serial queue "app.loghub", to every logger
// added. With no logger they are dropped. At most 1000 messages wait for delivery at a time; a
// caller beyond that waits. Safe from any thread; a synchronous message logged from the hub's
// queue or a logger's queue would wait for itself, so loggers do not log.
class HSLog {
public:
    // printf-style; nothing happens for a null format. file and function must be constant texts.
    static void log(bool asynchronous, int level, int flag, int context, const char* file, const char* function,
                    int line, const char* format, ...) __attribute__((format(printf, 8, 9)));
    // The same with the text already made.
    static void logText(bool asynchronous, int level, int flag, int context, const char* file,
                        const char* function, int line, std::string text);

    static void queueLogMessage(std::shared_ptr<HSLogMessage> logMessage, bool asynchronously);

    static void addLogger(std::shared_ptr<HSLogger> logger);
    static void removeLogger(std::shared_ptr<HSLogger> logger);
    static void removeAllLoggers();
    static void flushLog();
    static const platform::dispatch::Queue& loggingQueue();

    // Flushes; called when the application is about to terminate ("UIApplicationWillTerminateNotification").
    static void applicationWillTerminate();

    // Per-class levels. Classes register the pair that reads and sets their level; none do here.
    static void registerClass(std::string name, std::function<int()> logLevel, std::function<void(int)> setLogLevel);
    static bool isRegisteredClass(const std::string& name);
    static std::vector<std::string> registeredClassNames();
    static int logLevelForClassWithName(const std::string& name); // -1 when not registered
    static void setLogLevelForClassWithName(int level, const std::string& name);
};

} // namespace vx

// Call-site helpers: a message is made only when its flag lies in the level mask.
#define HS_LOG_MAYBE(async, lvl, flg, ctx, fnct, frmt, ...)                                                     \
    do {                                                                                                        \
        if ((lvl) & (flg))                                                                                      \
            ::vx::HSLog::log(async, lvl, flg, ctx, __FILE__, fnct, __LINE__, frmt __VA_OPT__(, ) __VA_ARGS__);  \
    } while (0)
#define HS_LOG_ERROR(lvl, ctx, frmt, ...)                                                                       \
    HS_LOG_MAYBE(false, lvl, ::vx::HS_LOG_FLAG_ERROR, ctx, __func__, frmt __VA_OPT__(, ) __VA_ARGS__)
#define HS_LOG_WARN(lvl, ctx, frmt, ...)                                                                        \
    HS_LOG_MAYBE(true, lvl, ::vx::HS_LOG_FLAG_WARN, ctx, __func__, frmt __VA_OPT__(, ) __VA_ARGS__)
#define HS_LOG_INFO(lvl, ctx, frmt, ...)                                                                        \
    HS_LOG_MAYBE(true, lvl, ::vx::HS_LOG_FLAG_INFO, ctx, __func__, frmt __VA_OPT__(, ) __VA_ARGS__)
