#pragma once

#include "platform/ui/View.hpp"

#include <string>

namespace vx::platform::ui {

// The strip at the top of the screen: the device name, the time and the battery, and the network
// activity spinner while the application says so. Drawn by the window over everything; touches pass
// through it.
class StatusBar : public View {
public:
    explicit StatusBar(Rect frame = {});
    std::string className() const override { return "UIStatusBar"; }

    // The time shown; empty: the local time now (hosts and tests pin it for stable pictures).
    static void setFixedTime(std::string text);
    static std::string timeText();

    void draw(Painter& painter, Rect dirty) override;
    // Black across, whatever its background.
    bool drawsOpaqueBounds() const override { return true; }

    static constexpr double height = 20;
};

} // namespace vx::platform::ui
