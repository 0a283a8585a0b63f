#pragma once

#include <functional>

namespace vx::platform::ui {

class View;

// A gesture attached to a view; a host (or a test) reports it recognised with `recognize`.
class GestureRecognizer {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action) : action_(std::move(action)) {}
    virtual ~GestureRecognizer() = default;

    View* view() const { return view_; }
    void attach(View* view) { view_ = view; }
    void recognize() {
        if (action_)
            action_(*this);
    }

private:
    Action action_;
    View* view_ = nullptr;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }

private:
    unsigned direction_ = SwipeRight;
};

} // namespace vx::platform::ui
