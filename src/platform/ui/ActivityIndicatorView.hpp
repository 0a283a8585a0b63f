/*
 * A spinner view whose style fixes its square side: 37 points for WhiteLarge and 20 otherwise.
 * setStyle resizes the view and keeps its origin. startAnimating shows it, and stopAnimating hides
 * it only while hidesWhenStopped is set, which is the default.
 */
#pragma once

#include "platform/ui/View.hpp"

namespace vx::platform::ui {

// The platform's spinner styles: 0 large white (37 points), 1 white and 2 grey (20 points).
enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ~ActivityIndicatorView() override;
    std::string className() const override { return "UIActivityIndicatorView"; }
    AccessibilityRole defaultAccessibilityRole() const override {
        return AccessibilityRole::ProgressIndicator;
    }

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides) { hidesWhenStopped_ = hides; }

    void draw(Painter& painter, Rect dirty) override;

    static double sideFor(ActivityIndicatorStyle style) {
        return style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    }

private:
    ActivityIndicatorStyle style_;
    // One spoke step: twelve steps of 83 ms turn the spinner about once a second (996 ms).
    static constexpr long kStepMs = 83;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

} // namespace vx::platform::ui
