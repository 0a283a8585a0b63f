/*
 * Holds the settings access shared by the loggers, along with the choice of text for a message.
 * Off the logger's queue, reads wait on the hub's logging queue and changes are posted there; on
 * the logger's queue both run inline.
 */
#include "webserver/logging/HSAbstractLogger.hpp"

#include "webserver/logging/HSLog.hpp"

namespace vx {

HSAbstractLogger::HSAbstractLogger(const std::string& queueLabel)
    : loggerQueue_(platform::dispatch::DispatchQueue::create(queueLabel)) {}

void HSAbstractLogger::readSetting(const std::function<void()>& task) const {
    if (onLoggerQueue())
        task();
    else
        HSLog::loggingQueue()->sync(task);
}

void HSAbstractLogger::changeSetting(std::function<void()> task) {
    if (onLoggerQueue())
        task();
    else
        HSLog::loggingQueue()->async(std::move(task));
}

std::shared_ptr<HSLogFormatter> HSAbstractLogger::logFormatter() const {
    std::shared_ptr<HSLogFormatter> result;
    // The formatter is copied out under the queue, so the caller's pointer stays valid even if it
    // is replaced afterwards.
    readSetting([&] { result = formatter_; });
    return result;
}

void HSAbstractLogger::setLogFormatter(std::shared_ptr<HSLogFormatter> formatter) {
    // The task keeps a shared logger alive until it has run.
    changeSetting([this, keep = weak_from_this().lock(), formatter = std::move(formatter)] {
        // The formatter is assigned only when it differs from the current one.
        if (formatter_ != formatter)
            formatter_ = formatter;
    });
}

std::optional<std::string> HSTextForMessage(const std::shared_ptr<HSLogFormatter>& formatter,
                                            const HSLogMessage& message) {
    // A formatter may return nullopt to drop the message; without a formatter the raw message text
    // is used.
    if (formatter)
        return formatter->formatLogMessage(message);
    return message.logMsg;
}

} // namespace vx
