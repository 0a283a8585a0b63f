#pragma once

#include "platform/foundation/DateFormatter.hpp"
#include "webserver/logging/HSAbstractLogger.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vx {

// Writes each message as one line to standard error, only when that is a terminal. Without a
// formatter (or when the formatter gives the message's own text back) the line is decorated:
// "yyyy-MM-dd HH:mm:ss:SSS name[pid:thread] text". Control characters in the text other than tab
// and line break are written escaped ("\x1b"), so a message cannot drive the terminal.
class HSTTYLogger : public HSAbstractLogger {
public:
    // The process's one terminal logger, over standard error.
    static std::shared_ptr<HSTTYLogger> sharedInstance();
    // A logger over another descriptor (a pseudo-terminal in tests); it writes only when the
    // descriptor is a terminal.
    static std::shared_ptr<HSTTYLogger> createWritingTo(int fd);

    void logMessage(const HSLogMessage& logMessage) override;
    std::optional<std::string> loggerName() const override { return "app.loghub.ttyLogger"; }

    bool isaTTY() const { return isaTTY_; }
    // Errors in red and warnings in yellow; off unless asked for.
    void setColorsEnabled(bool enabled);

    // The text with its control characters escaped (tab and line break kept).
    static std::string escapeControlCharacters(const std::string& text);

private:
    explicit HSTTYLogger(int fd);

    int fd_;
    bool isaTTY_;
    bool colors_ = false; // logger's queue
    std::optional<platform::foundation::DateFormatter> dateFormatter_;
    std::string app_;
    std::string pid_;
};

} // namespace vx
