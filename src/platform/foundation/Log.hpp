#pragma once

#include <string_view>

namespace vx::platform::foundation {

enum class LogLevel { Debug, Info, Warning, Error };

// One line on stderr, "vantorilex: <level>: <message>", written whole even when threads race.
void log(LogLevel level, std::string_view message);

// Lines below this level are dropped; Info by default, Debug when $VANTORILEX_DEBUG is set.
void setLogLevel(LogLevel level);
LogLevel logLevel();

} // namespace vx::platform::foundation
