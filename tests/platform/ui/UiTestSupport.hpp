#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <gtest/gtest.h>

namespace vx::tests {

// Each UI test starts with a fresh phone application, no alerts and the loop on its test clock.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::Application::sharedApplication().reset();
        loop().useTestClock(true);
    }
    void TearDown() override {
        loop().cancelAllTimers();
        loop().poll();
        loop().useTestClock(false);
        platform::ui::AlertView::dismissAll();
        platform::ui::ActionSheet::dismissAll();
        platform::ui::TextMeasurer::resetFunction();
        platform::ui::Application::sharedApplication().reset();
    }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }
    static void advance(double seconds) { loop().advance(platform::foundation::Seconds(seconds)); }
};

} // namespace vx::tests
