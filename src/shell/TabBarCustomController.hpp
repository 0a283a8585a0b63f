/*
 * Tab bar controller whose autorotation answer comes from allowsOrientation for each proposed
 * orientation.
 */
#pragma once

#include "platform/ui/TabBarController.hpp"
#include "shell/OrientationLock.hpp"

namespace vx::shell {

class TabBarCustomController : public platform::ui::TabBarController {
public:
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override {
        return allowsOrientation(orientation);
    }
};

} // namespace vx::shell
