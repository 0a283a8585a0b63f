/*
 * Declares the default file formatter, which keeps a single date formatter with a fixed pattern
 * and reuses it for every message.
 */
#pragma once

#include "platform/foundation/DateFormatter.hpp"
#include "webserver/logging/HSLogger.hpp"

namespace vx {

// "yyyy/MM/dd HH:mm:ss:SSS  text" (two blanks).
class HSLogFileFormatterDefault : public HSLogFormatter {
public:
    HSLogFileFormatterDefault();
    std::optional<std::string> formatLogMessage(const HSLogMessage& logMessage) override;

private:
    platform::foundation::DateFormatter dateFormatter_;
};

} // namespace vx
