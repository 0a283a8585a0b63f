#pragma once

#include "platform/graphics/Geometry.hpp"

#include <cstddef>
#include <functional>

namespace vx::platform::ui {

class View;

enum AnimationOptions : unsigned {
    AnimationOptionLayoutSubviews = 1u << 0,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionCurveEaseInOut = 0,
    AnimationOptionCurveLinear = 3u << 16,
};

// View animations on the main loop's clock. The changes land on the views at once (their frame,
// alpha and transform read the new values); what an observer sees meanwhile is the presentation
// value, moving from the old value to the new one between start (after the delay) and end. At the
// end the completion runs with finished = true; when a newer animation takes over a property of a
// view, the older one ends early with finished = false. Main thread only.
class Animation {
public:
    using Completion = std::function<void(bool finished)>;

    // The duration of begin/commit blocks that set none.
    static constexpr double defaultDuration = 0.2;

    static void animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
                        Completion completion = {});
    static void animate(double duration, const std::function<void()>& changes, Completion completion = {});

    // Begin/commit blocks: the changes between the two calls form one animation.
    static void beginAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationDidStop(Completion didStop);
    static void commitAnimations();

    static bool isAnimating(const View& view);
    // Animations that have not ended yet.
    static std::size_t runningCount();
    // Seconds until a running animation moves: 0 when one moves now, more while every one waits out
    // its delay (nothing it shows changes meanwhile). Only meaningful while runningCount() > 0.
    static double secondsUntilMoving();

    // Called by views when an animatable property changes.
    static void recordFrame(View& view, Rect from, Rect to);
    static void recordAlpha(View& view, double from, double to);
    static void recordTransform(View& view, const AffineTransform& from, const AffineTransform& to);
    static Rect presentationFrame(const View& view);
    static double presentationAlpha(const View& view);
    // A view going away: its tracks are dropped without ending the animations.
    static void forget(const View& view);
};

} // namespace vx::platform::ui
