/*
 * Writes each message's text, as the logger's formatter gives it, to the system log at a priority
 * picked from the message's flag. Messages the formatter drops are never written, and every write
 * passes through one overridable call.
 */
#include "webserver/logging/HSASLLogger.hpp"

#include "webserver/logging/HSLog.hpp"

#include <syslog.h>

namespace vx {

std::shared_ptr<HSASLLogger> HSASLLogger::sharedInstance() {
    // A function-local static is built once, even with concurrent first callers; the constructor
    // is protected, so plain new is used.
    static const std::shared_ptr<HSASLLogger> instance(new HSASLLogger);
    return instance;
}

// No openlog(): the process's identity in the log stays whatever the application chose.
HSASLLogger::HSASLLogger() : HSAbstractLogger("app.loghub.aslLogger") {}

// The flag is matched by equality, not by bits, so any value that is none of the three goes to
// notice.
int HSASLLogger::priorityForFlag(int logFlag) {
    switch (logFlag) {
    case HS_LOG_FLAG_ERROR:
        return LOG_CRIT;
    case HS_LOG_FLAG_WARN:
        return LOG_ERR;
    case HS_LOG_FLAG_INFO:
        return LOG_WARNING;
    default:
        return LOG_NOTICE;
    }
}

void HSASLLogger::logMessage(const HSLogMessage& logMessage) {
    const auto text = HSTextForMessage(formatter_, logMessage);
    if (!text)
        return;
    writeToSystemLog(priorityForFlag(logMessage.logFlag), *text);
}

// The text is an argument to "%s", never the format itself, so a '%' in a message is printed as
// is.
void HSASLLogger::writeToSystemLog(int priority, const std::string& text) {
    ::syslog(LOG_USER | priority, "%s", text.c_str());
}

} // namespace vx
