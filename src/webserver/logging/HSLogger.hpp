#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "webserver/logging/HSLogMessage.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vx {

// Turns a message into the text a logger writes, or nullopt to drop the message.
class HSLogFormatter {
public:
    virtual ~HSLogFormatter() = default;
    virtual std::optional<std::string> formatLogMessage(const HSLogMessage& logMessage) = 0;
};

// A receiver of the hub's messages. The optional operations have do-nothing defaults; a logger
// without its own queue (null loggerQueue) gets a new serial one, labelled with its loggerName.
class HSLogger {
public:
    virtual ~HSLogger() = default;
    virtual void logMessage(const HSLogMessage& logMessage) = 0;
    virtual std::shared_ptr<HSLogFormatter> logFormatter() const = 0;
    virtual void setLogFormatter(std::shared_ptr<HSLogFormatter> formatter) = 0;

    virtual void didAddLogger() {}
    virtual void willRemoveLogger() {}
    virtual void flush() {}
    virtual platform::dispatch::Queue loggerQueue() const { return nullptr; }
    virtual std::optional<std::string> loggerName() const { return std::nullopt; }
};

} // namespace vx
