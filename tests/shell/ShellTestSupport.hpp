/*
 * Provides the fixture shell tests derive from: each test gets a private home, a freshly reset
 * shared application, the main loop on its test clock, and a key window sized to the screen.
 * TearDown removes the activity view, cancels and drains pending timers, leaves the test clock,
 * dismisses alerts and action sheets, restores the text measurer, and releases the window before
 * resetting the application.
 */
#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "platform/ui/Window.hpp"
#include "shell/AltActivityView.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vx::tests {

// A private home, a fresh phone application with a key window, and the loop on its test clock.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        app().reset();
        loop().useTestClock(true);
        window = std::make_shared<platform::ui::Window>(app().screenBounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        shell::AltActivityView::removeView();
        loop().cancelAllTimers();
        loop().poll();
        loop().useTestClock(false);
        platform::ui::AlertView::dismissAll();
        platform::ui::ActionSheet::dismissAll();
        platform::ui::TextMeasurer::resetFunction();
        window.reset();
        app().reset();
    }
    static platform::ui::Application& app() { return platform::ui::Application::sharedApplication(); }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }
    // Moves only the test clock, so timers fire when a test advances past their delay and not
    // before.
    static void advance(double seconds) { loop().advance(platform::foundation::Seconds(seconds)); }

    TempHome home;
    std::shared_ptr<platform::ui::Window> window;
};

} // namespace vx::tests
