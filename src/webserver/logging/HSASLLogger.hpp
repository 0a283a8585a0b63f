#pragma once

#include "webserver/logging/HSAbstractLogger.hpp"

#include <memory>
#include <string>

namespace vx {

// Hands each message to the system log (syslog(3), facility "user"), with a priority taken from
// the message's severity: error critical, warning error, information warning, anything else notice.
class HSASLLogger : public HSAbstractLogger {
public:
    static std::shared_ptr<HSASLLogger> sharedInstance();

    void logMessage(const HSLogMessage& logMessage) override;
    std::optional<std::string> loggerName() const override { return "app.loghub.aslLogger"; }

    static int priorityForFlag(int logFlag);

protected:
    HSASLLogger();
    // The one place that reaches the system log; tests replace it.
    virtual void writeToSystemLog(int priority, const std::string& text);
};

} // namespace vx
