#include "hosts/gtk/DrawingSetup.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vx::hosts::gtk {

namespace {
constexpr const char* kDebugVariable = "GDK_DEBUG";
constexpr std::string_view kNoGl = "gl-disable";

// What the user had in GDK_DEBUG before it was changed here (empty when it was not set).
std::optional<std::string> gSavedDebug;

bool mentionsGl(std::string_view flags) {
    return flags.find("gl") != std::string_view::npos || flags.find("vulkan") != std::string_view::npos;
}
} // namespace

void DrawingSetup::chooseBeforeThreads() {
    // A renderer or GL flags named by the user are theirs to have.
    const char* renderer = std::getenv("GSK_RENDERER");
    if (renderer && *renderer && std::string_view(renderer) != "cairo")
        return;
    const char* debug = std::getenv(kDebugVariable);
    const std::string flags = debug ? debug : "";
    if (mentionsGl(flags))
        return;
    gSavedDebug = flags;
    const std::string chosen = flags.empty() ? std::string(kNoGl) : flags + "," + std::string(kNoGl);
    ::setenv(kDebugVariable, chosen.c_str(), 1);
}

void DrawingSetup::restoreEnvironment() {
    if (!gSavedDebug)
        return;
    // Threads run by now: replacing the value swaps one pointer in place, where removing the variable
    // would move the others under a reader's feet. An empty value means no flags, as none did.
    ::setenv(kDebugVariable, gSavedDebug->c_str(), 1);
    gSavedDebug.reset();
}

} // namespace vx::hosts::gtk
