/*
 * Prefixes each message text with two blanks and its timestamp, rendered by the date formatter
 * built once in the constructor.
 */
#include "webserver/logging/HSLogFileFormatterDefault.hpp"

namespace vx {

HSLogFileFormatterDefault::HSLogFileFormatterDefault() : dateFormatter_("yyyy/MM/dd HH:mm:ss:SSS") {}

std::optional<std::string> HSLogFileFormatterDefault::formatLogMessage(const HSLogMessage& logMessage) {
    return dateFormatter_.stringFromDate(logMessage.timestamp) + "  " + logMessage.logMsg;
}

} // namespace vx
