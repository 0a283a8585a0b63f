/*
 * Forwards messages to the platform's application log. The level comes from the flag bits and is
 * compared with the application's current threshold before any formatting is done.
 */
#include "webserver/logging/HSApplicationLogger.hpp"

#include "webserver/logging/HSLog.hpp"

namespace vx {

using platform::foundation::LogLevel;

std::shared_ptr<HSApplicationLogger> HSApplicationLogger::create() {
    return std::shared_ptr<HSApplicationLogger>(new HSApplicationLogger());
}

HSApplicationLogger::HSApplicationLogger() : HSAbstractLogger("app.loghub.applicationLogger") {}

// Bits are tested from the most severe down, so a flag with both the error and info bits set logs
// as Error.
LogLevel HSApplicationLogger::levelOfFlag(int flag) {
    if (flag & HS_LOG_FLAG_ERROR)
        return LogLevel::Error;
    if (flag & HS_LOG_FLAG_WARN)
        return LogLevel::Warning;
    if (flag & HS_LOG_FLAG_INFO)
        return LogLevel::Info;
    return LogLevel::Debug;
}

void HSApplicationLogger::logMessage(const HSLogMessage& logMessage) {
    const LogLevel level = levelOfFlag(logMessage.logFlag);
    // Checked first: a dropped line is not worth formatting.
    if (level < platform::foundation::logLevel())
        return;
    // A formatter returning nullopt drops the line.
    if (const auto text = HSTextForMessage(formatter_, logMessage))
        platform::foundation::log(level, *text);
}

} // namespace vx
