#pragma once

#include "platform/foundation/Log.hpp"
#include "webserver/logging/HSAbstractLogger.hpp"

#include <memory>

namespace vx {

// Hands the server's messages to the application's log, which keeps or drops each by its level:
// errors as errors, warnings as warnings, information as information, anything else as debug.
class HSApplicationLogger : public HSAbstractLogger {
public:
    static std::shared_ptr<HSApplicationLogger> create();

    void logMessage(const HSLogMessage& logMessage) override;
    std::optional<std::string> loggerName() const override { return "app.loghub.applicationLogger"; }

    static platform::foundation::LogLevel levelOfFlag(int flag);

private:
    HSApplicationLogger();
};

} // namespace vx
