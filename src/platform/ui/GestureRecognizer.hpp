#pragma once

#include "platform/graphics/Geometry.hpp"

#include <functional>

namespace vx::platform::ui {

class View;
struct Touch;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// A gesture attached to a view. The window shows each recogniser the touches that begin on its view
// or inside it; a host (or a test) may also report it recognised with `recognize`. This base kind
// reacts to no touch of its own.
class GestureRecognizer {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action) : action_(std::move(action)) {}
    virtual ~GestureRecognizer() = default;

    View* view() const { return view_; }
    void attach(View* view) { view_ = view; }
    GestureState state() const { return state_; }
    // Where the gesture happened, in its view's coordinates.
    Point location() const { return location_; }
    void recognize() {
        if (action_)
            action_(*this);
    }

    // One phase of a touch on the view or inside it; answers true when the gesture takes the touch
    // (the view then hears it cancelled).
    virtual bool handleTouch(const Touch& touch);

    // How far a finger may wander and still tap or hold (points).
    static constexpr double slop = 10;

protected:
    void fire(GestureState state);
    void setState(GestureState state) { state_ = state; }
    void setLocation(Point location) { location_ = location; }

private:
    Action action_;
    View* view_ = nullptr;
    GestureState state_ = GestureState::Possible;
    Point location_;
};

// Recognised when a finger lifts, unmoved, after the required number of quick taps.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps; }
    bool handleTouch(const Touch& touch) override;

private:
    int taps_ = 1;
};

// A finger held still: the action runs once when the press has lasted `minimumPressDuration`
// (state Began); moving beyond the slop first fails it. The screens' hold is 0.8 s.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;
    double minimumPressDuration() const { return duration_; }
    void setMinimumPressDuration(double seconds) { duration_ = seconds; }
    bool handleTouch(const Touch& touch) override;

private:
    void stop();

    double duration_ = 0.8;
    bool armed_ = false;
    bool began_ = false;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

// A quick stroke in one of its directions.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }
    bool handleTouch(const Touch& touch) override;

    // How far a stroke must go, mostly along one axis.
    static constexpr double minimumDistance = 50;

private:
    unsigned direction_ = SwipeRight;
    bool done_ = false;
};

} // namespace vx::platform::ui
