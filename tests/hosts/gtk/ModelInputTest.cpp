#include "hosts/gtk/ModelInput.hpp"

#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

using vx::hosts::gtk::ModelInput;
using namespace vx::platform::ui;

namespace {

// A secondary click runs the hold gesture a long press would, where the press would have landed.
TEST(ModelInput, SecondaryClickRunsTheHoldOfTheViewUnderThePointer) {
    auto window = std::make_shared<Window>(Rect(0, 0, 400, 300));
    auto row = std::make_shared<View>(Rect(0, 100, 400, 44));
    auto label = std::make_shared<View>(Rect(10, 5, 100, 30)); // inside the row, no gesture of its own
    auto plain = std::make_shared<View>(Rect(0, 200, 400, 44));
    row->addSubview(label);
    window->addSubview(row);
    window->addSubview(plain);
    std::vector<Point> held;
    row->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& gesture) { held.push_back(gesture.location()); }));
    ModelInput input(*window);

    const struct Case {
        Point at;
        bool handled;
        std::vector<Point> held;
    } cases[] = {
        {{50, 120}, true, {{50, 20}}},   // on the label: the row's hold, in the row's coordinates
        {{300, 110}, true, {{300, 10}}}, // on the row itself
        {{50, 220}, false, {}},          // a view without one
        {{50, 10}, false, {}},           // the bare window
    };
    for (const Case& c : cases) {
        held.clear();
        EXPECT_EQ(input.secondaryClick(c.at), c.handled) << c.at.x << "," << c.at.y;
        EXPECT_EQ(held, c.held) << c.at.x << "," << c.at.y;
    }

    // The passcode lock in front keeps the click from the rows beneath it.
    auto lock = std::make_shared<View>(Rect(0, 0, 400, 300));
    lock->setInputBarrier(true);
    window->addSubview(lock);
    held.clear();
    EXPECT_FALSE(input.secondaryClick({50, 120}));
    EXPECT_TRUE(held.empty());
}

} // namespace
