#pragma once

#include "platform/foundation/Log.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::app {

struct CommandLineOptions {
    static constexpr std::uint16_t defaultSharePort = 41498;

    bool help = false;
    bool version = false;
    std::optional<std::filesystem::path> home;      // else ApplicationHome::defaultRoot()
    std::optional<std::filesystem::path> resources; // else found beside the executable
    std::uint16_t sharePort = defaultSharePort;
    std::vector<std::string> peers; // "host:port" of devices to reach besides those found nearby
    std::uint16_t peerPort = 0;     // where this device waits for peers; 0: any free port
    // Lines below it are dropped, the server's included; else warning (debug when $VANTORILEX_DEBUG is set).
    std::optional<platform::foundation::LogLevel> logLevel;
    // A UNIX socket at which the automation interface listens; none when empty.
    std::optional<std::filesystem::path> automation;
    // No window is shown (the only way the program runs until a desktop window exists).
    bool headless = false;
};

// The executable's options. Each option is one row of a table in CommandLine.cpp; a new option is
// a new field above and a new row there.
class CommandLine {
public:
    // `args` without the program name. nullopt, with a one-line reason in `error`, for an unknown
    // option, a missing or bad value, or a stray argument.
    static std::optional<CommandLineOptions> parse(std::span<const std::string_view> args,
                                                   std::string* error);
    static std::optional<CommandLineOptions> parse(int argc, const char* const* argv, std::string* error);

    static std::string usage();
    static std::string versionText();
};

} // namespace vx::app
