#pragma once

#include "support/AutomationClient.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace vx::tests {

// A command's standard output, or nullopt when it failed. A tool that hangs (xclip waiting for a
// selection owner that never answers) fails after a minute instead of stopping the whole test.
inline std::optional<std::string> commandOutput(const std::string& command) {
    std::string quoted = "'";
    for (char c : command)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string text;
    FILE* pipe = ::popen(("timeout -k 5 60 sh -c " + quoted + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

} // namespace vx::tests
