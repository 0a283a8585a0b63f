/*
 * Declares an image view that reports taps and swipes to an optional delegate whose hooks default
 * to doing nothing. The view holds the delegate through a raw pointer it does not own, records
 * where the last tap landed, and carries two flags across touch callbacks to tell one-finger taps
 * from two-finger taps.
 */
#pragma once

#include "platform/ui/ImageView.hpp"

namespace vx::shell {

class TapDetectingImageView;

// Every operation optional.
class TapDetectingImageViewDelegate {
public:
    virtual ~TapDetectingImageViewDelegate() = default;
    virtual void gotSingleTapAtPoint(TapDetectingImageView&, platform::ui::Point) {}
    virtual void gotDoubleTapAtPoint(TapDetectingImageView&, platform::ui::Point) {}
    virtual void gotTwoFingerTapAtPoint(TapDetectingImageView&, platform::ui::Point) {}
    virtual void swapeLeftImageView(TapDetectingImageView&, platform::ui::Point) {}
    virtual void swapeRightImageView(TapDetectingImageView&, platform::ui::Point) {}
    virtual void imageViewLoadedImage(TapDetectingImageView&) {}
    virtual void imageViewFailedToLoadImage(TapDetectingImageView&, const std::string& /*error*/) {}
};

// An image view that reports single taps (0.35 s after the finger lifts, unless a second tap
// comes), double taps, two-finger taps and left and right swipes to its delegate.
class TapDetectingImageView : public platform::ui::ImageView {
public:
    explicit TapDetectingImageView(platform::ui::Rect frame = {});
    explicit TapDetectingImageView(platform::ui::ImagePtr image);
    ~TapDetectingImageView() override;

    TapDetectingImageViewDelegate* delegate() const { return delegate_; }
    // The delegate is not owned; it must outlive the view or be set to null first, because calls
    // go through this pointer with only a null check.
    void setDelegate(TapDetectingImageViewDelegate* delegate) { delegate_ = delegate; }
    platform::ui::Point tapLocation() const { return tapLocation_; }

    // Each call adds another left and right swipe recognizer, while removeGestures removes every
    // recognizer on the view, not only these.
    void addGestures();
    void removeGestures();
    void handleSwipeFrom();
    void handleRightSwipeFrom();

    void touchesBegan(const std::vector<platform::ui::Touch*>& touches,
                      const platform::ui::Event& event) override;
    void touchesEnded(const std::vector<platform::ui::Touch*>& touches,
                      const platform::ui::Event& event) override;
    void touchesCancelled(const std::vector<platform::ui::Touch*>& touches,
                          const platform::ui::Event& event) override;

    void handleSingleTap();
    void handleDoubleTap();
    void handleTwoFingerTap();

    // Seconds a first tap waits for a second one before it is reported as a single tap.
    static constexpr double singleTapDelay = 0.35;

private:
    void setUp();

    TapDetectingImageViewDelegate* delegate_ = nullptr;
    platform::ui::Point tapLocation_;
    // Set once two or more fingers touch this view during the current gesture, and cleared when
    // all of them lift.
    bool multipleTouches_ = false;
    // Cleared when three or more fingers touch, or when a finger lifts early after a repeated tap;
    // restored once all fingers lift.
    bool twoFingerTapIsPossible_ = true;
};

} // namespace vx::shell
