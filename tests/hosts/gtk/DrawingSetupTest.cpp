/*
 * Checks the GTK drawing setup against each mix of GSK_RENDERER and GDK_DEBUG. Each case sets both
 * variables, then calls chooseBeforeThreads and restoreEnvironment in that order, reading
 * GDK_DEBUG after each call.
 */
#include "hosts/gtk/DrawingSetup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using vx::hosts::gtk::DrawingSetup;

namespace {

// Gives nullopt for an unset variable, so unset and empty ("") stay distinct when compared.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// nullopt unsets the variable; any string, even an empty one, sets it and overwrites an existing
// value.
void setVariable(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// GDK starts without GL unless the user chose a renderer or GL flags; programs started later see the
// user's own GDK_DEBUG again (empty where there was none, which GDK reads as no flags).
TEST(DrawingSetupTest, GlIsOffOnlyWhenTheUserChoseNothingAndTheirSettingComesBack) {
    struct Case {
        std::optional<std::string> renderer, debug;
        std::optional<std::string> whileOpening, afterwards;
    };
    // For example, "ngl" with no GDK_DEBUG leaves GDK_DEBUG unset both while opening and
    // afterwards, since a chosen GL renderer needs no flag.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "gl-disable", ""},
        {"", std::nullopt, "gl-disable", ""},
        {"cairo", std::nullopt, "gl-disable", ""},
        {std::nullopt, "interactive", "interactive,gl-disable", "interactive"},
        {"ngl", std::nullopt, std::nullopt, std::nullopt},
        {"vulkan", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "gl-glx", "gl-glx", "gl-glx"},
        {"cairo", "opengl,misc", "opengl,misc", "opengl,misc"},
    };
    // The process's own values are saved here and put back at the end, so later tests see them
    // unchanged.
    const auto renderer = variable("GSK_RENDERER"), debug = variable("GDK_DEBUG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer.value_or("(unset)") + " / " + c.debug.value_or("(unset)"));
        setVariable("GSK_RENDERER", c.renderer);
        setVariable("GDK_DEBUG", c.debug);
        DrawingSetup::chooseBeforeThreads();
        EXPECT_EQ(variable("GDK_DEBUG"), c.whileOpening);
        DrawingSetup::restoreEnvironment();
        EXPECT_EQ(variable("GDK_DEBUG"), c.afterwards);
        // Neither call may change GSK_RENDERER; it is only read.
        EXPECT_EQ(variable("GSK_RENDERER"), c.renderer);
    }
    setVariable("GSK_RENDERER", renderer);
    setVariable("GDK_DEBUG", debug);
}

} // namespace
