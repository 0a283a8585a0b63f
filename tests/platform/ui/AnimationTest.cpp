/*
 * Checks animations against the loop clock that the fixture moves forward with advance(). A model
 * value changes at once, while the presentation value follows after the delay and over the
 * duration. A newer animation of the same property cuts the older one, which is reported
 * unfinished on a later turn of the loop. Animations of other properties or views run on
 * undisturbed, and begin/commit blocks and empty blocks end through their stop callbacks.
 */
#include "UiTestSupport.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/View.hpp"

#include <vector>

using namespace vx::platform::ui;
using AnimationTest = vx::tests::UiTest;

TEST_F(AnimationTest, RunsOnTheLoopClockAfterItsDelay) {
    auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
    std::vector<bool> ends;
    // Duration 1.0, delay 0.5, options 0. Traced: after 0.5 the frame has not moved yet. After 1.0
    // in total, half the duration has passed, so x = 0 + 0.5 × 100 = 50. After 1.5 the animation
    // ends with finished true and x reaches 100.
    Animation::animate(
        1.0, 0.5, 0,
        [&] {
            view->setFrame({100, 0, 100, 100});
        },
        [&](bool finished) { ends.push_back(finished); });
    EXPECT_EQ(view->frame().x(), 100); // the model changes at once
    EXPECT_EQ(view->presentationFrame().x(), 0);
    advance(0.5);
    EXPECT_EQ(view->presentationFrame().x(), 0);
    advance(0.5);
    EXPECT_NEAR(view->presentationFrame().x(), 50, 1e-6);
    EXPECT_TRUE(ends.empty());
    advance(0.5);
    EXPECT_EQ(ends, std::vector<bool>{true});
    EXPECT_EQ(view->presentationFrame().x(), 100);
    EXPECT_FALSE(Animation::isAnimating(*view));
}

TEST_F(AnimationTest, ANewerAnimationOfAPropertyEndsTheOlderUnfinished) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<std::string> ends;
    // Alpha runs from 1 to 0 over one second, so after 0.25 the presentation alpha is 0.75.
    Animation::animate(
        1.0, [&] { view->setAlpha(0); }, [&](bool f) { ends.push_back(f ? "first done" : "first cut"); });
    advance(0.25);
    Animation::animate(
        1.0, [&] { view->setAlpha(1); }, [&](bool f) { ends.push_back(f ? "second done" : "second cut"); });
    EXPECT_TRUE(ends.empty()); // reported on a later turn of the loop, not inside the call
    // The newer animation starts from the current presentation value, 0.75, not from the model's
    // 0.
    EXPECT_NEAR(view->presentationAlpha(), 0.75, 1e-6);
    // Advancing by zero time still turns the loop once, which delivers the "first cut" report.
    advance(0);
    EXPECT_EQ(ends, std::vector<std::string>{"first cut"});
    // The second animation runs its full second from when it began, then reports done.
    advance(1.0);
    EXPECT_EQ(ends, (std::vector<std::string>{"first cut", "second done"}));
}

// Three animations on different properties or views: all three finish with true, so none cut
// another.
TEST_F(AnimationTest, AnimationOfAnotherPropertyOrViewIsLeftAlone) {
    auto a = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto b = std::make_shared<View>(Rect(0, 0, 10, 10));
    int finished = 0;
    Animation::animate(
        1.0, [&] { a->setAlpha(0); }, [&](bool f) { finished += f; });
    Animation::animate(
        1.0,
        [&] {
            a->setFrame({5, 5, 10, 10});
        },
        [&](bool f) { finished += f; });
    Animation::animate(
        1.0, [&] { b->setAlpha(0); }, [&](bool f) { finished += f; });
    advance(1.0);
    EXPECT_EQ(finished, 3);
}

// A begin/commit block with no duration set uses defaultDuration. Its stop callback must not fire
// 0.01 before that time, only at it.
TEST_F(AnimationTest, BeginCommitBlocksAndEmptyAnimationsEnd) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<bool> ends;
    Animation::beginAnimations();
    Animation::setAnimationDidStop([&](bool f) { ends.push_back(f); });
    view->setTransform(AffineTransform::makeScale(2, 2));
    Animation::commitAnimations();
    advance(Animation::defaultDuration - 0.01);
    EXPECT_TRUE(ends.empty());
    advance(0.01);
    EXPECT_EQ(ends, std::vector<bool>{true});
    // A block that changes nothing ends after one turn of the loop, long before its 5 seconds.
    Animation::animate(
        5.0, [] {}, [&](bool f) { ends.push_back(f); });
    advance(0);
    EXPECT_EQ(ends.size(), 2u); // nothing to animate: ends at once
}
