/*
 * Turns exceptions at thread and queue boundaries into error log entries. logCurrentException
 * rethrows the exception in flight so the catch clauses can read its message. runGuarded reports
 * whether the task threw, and runLoggingHandlerErrors restarts the loop after each throw.
 */
#include "platform/foundation/GuardedTask.hpp"

#include "platform/foundation/Log.hpp"

#include <exception>
#include <string>

namespace vx::platform::foundation {

void logCurrentException(std::string_view what) {
    std::string message(what);
    message += " threw";
    try {
        // Rethrows the exception currently being handled, so this must be called only from inside
        // a catch block.
        throw;
    } catch (const std::exception& e) {
        message += ": ";
        message += e.what();
    } catch (...) {
        message += " something that is not an exception";
    }
    log(LogLevel::Error, message);
}

void runLoggingHandlerErrors(const std::function<void()>& run, std::string_view what) {
    // The loop runs again after each throw and ends only when run returns normally.
    for (;;) {
        try {
            run();
            return;
        } catch (...) {
            logCurrentException(what);
        }
    }
}

bool runGuarded(const std::function<void()>& task, std::string_view what) {
    try {
        task();
        return true;
    } catch (...) {
        logCurrentException(what);
        return false;
    }
}

} // namespace vx::platform::foundation
