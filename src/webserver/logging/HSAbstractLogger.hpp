#pragma once

#include "webserver/logging/HSLogger.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vx {

// The common base of the loggers: a formatter (none: the message text is written unchanged) and
// a serial queue of the logger's own, on which the hub runs it. Settings read or changed from
// elsewhere pass through the hub's logging queue, so they never interleave with a message being
// written.
class HSAbstractLogger : public HSLogger, public std::enable_shared_from_this<HSAbstractLogger> {
public:
    ~HSAbstractLogger() override = default;

    void logMessage(const HSLogMessage&) override {}
    std::shared_ptr<HSLogFormatter> logFormatter() const override;
    void setLogFormatter(std::shared_ptr<HSLogFormatter> formatter) override;
    platform::dispatch::Queue loggerQueue() const override { return loggerQueue_; }
    std::optional<std::string> loggerName() const override { return "HSAbstractLogger"; }

protected:
    // The queue is labelled with the subclass's logger name, given here since a constructor cannot
    // ask the subclass.
    explicit HSAbstractLogger(const std::string& queueLabel);

    bool onLoggerQueue() const { return loggerQueue_->isCurrent(); }
    // Runs `task` at once on the logger's queue, else synchronously on the hub's logging queue.
    void readSetting(const std::function<void()>& task) const;
    // Runs `task` at once on the logger's queue, else later on the hub's logging queue.
    void changeSetting(std::function<void()> task);

    std::shared_ptr<HSLogFormatter> formatter_; // logger's queue (or the hub's queue)

private:
    platform::dispatch::Queue loggerQueue_;
};

// The text a logger writes for a message: the formatter's, or the message's own without one;
// nullopt drops the message.
std::optional<std::string> HSTextForMessage(const std::shared_ptr<HSLogFormatter>& formatter,
                                            const HSLogMessage& message);

} // namespace vx
