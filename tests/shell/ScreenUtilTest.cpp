/*
 * Checks that ScreenUtil::screenRealSize follows the shared application's idiom: 320 by 480 for
 * phone, 768 by 1024 for pad.
 */
#include "shell/ScreenUtil.hpp"
#include "platform/ui/Application.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(ScreenUtil, PixelSizeOfTheMainScreen) {
    auto& app = platform::ui::Application::sharedApplication();
    app.setUserInterfaceIdiom(platform::ui::UserInterfaceIdiom::Phone);
    EXPECT_EQ(ScreenUtil::screenRealSize(), (platform::ui::Size{320, 480}));
    app.setUserInterfaceIdiom(platform::ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(ScreenUtil::screenRealSize(), (platform::ui::Size{768, 1024}));
    // Undoes the idiom change so later tests start from the default application.
    app.reset();
}

} // namespace
} // namespace vx
