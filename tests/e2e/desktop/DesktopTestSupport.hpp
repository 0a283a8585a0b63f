#pragma once

#include "support/AutomationClient.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace vx::tests {

// A command's standard output, or nullopt when it failed.
inline std::optional<std::string> commandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

} // namespace vx::tests
