#pragma once

#include "platform/ui/ScrollIndicators.hpp"
#include "platform/ui/ScrollMotion.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <vector>

namespace vx::platform::ui {

class ScrollView;

// What a scroll view tells the screen that owns it; every operation is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    // The view that zooming scales; none means the scroll view does not zoom.
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView&) {}
    // After a zoom the user made, or an animated zoom the program asked for.
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

// A view whose bounds origin is the content offset over a content of its own size, and which can
// scale one subview (the zoom view). The zoom view keeps its unscaled size as its base: a zoom of s
// gives it a frame of base x s, and the content size follows. Points in the zoom view's own
// coordinates are unscaled (see convertToZoomView).
class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});
    std::string className() const override { return "UIScrollView"; }
    AccessibilityRole defaultAccessibilityRole() const override { return AccessibilityRole::ScrollArea; }

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    Point contentOffset() const { return bounds().origin; }
    // Moves the visible part; the delegate hears of it when it changed. Not clamped, as the
    // platform's was not when set by the program.
    void setContentOffset(Point offset, bool animated = false);
    // The content's part now shown: the offset and the bounds' size.
    Rect visibleRect() const { return {contentOffset(), bounds().size}; }

    // The zoom view's scale: 1 for a zoom view that was never scaled (a new one starts at 1).
    double zoomScale() const;
    double minimumZoomScale() const { return minimumZoomScale_; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
    void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
    // Clamped to the limits; scales the zoom view about its origin and keeps the offset inside the
    // content. Animated zooms end with scrollViewDidEndZooming.
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that `rect` (zoom view coordinates, unscaled) fills the bounds, and shows it.
    void zoomToRect(Rect rect, bool animated);
    // A pinch that ended at `scale`: as setZoomScale, then the delegate hears the end.
    void userZoomed(double scale);
    // The point of this view's bounds space in the zoom view's own (unscaled) space and back.
    Point convertToZoomView(Point point) const;
    Point convertFromZoomView(Point point) const;

    // Look and behaviour switches a renderer or host reads.
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    // A paging view comes to rest on whole pages (its bounds' size) after a drag and turns one page
    // per wheel notch.
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool on) { bouncesZoom_ = on; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool on) { delaysContentTouches_ = on; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool on) { canCancelContentTouches_ = on; }
    bool clipsToBounds() const { return clipsToBounds_; }
    // The indicators show while a finger, momentum or a wheel moves the content, then fade.
    bool areIndicatorsShown() const { return indicators_.isShown(); }
    void setIndicatorsShown(bool shown) { indicators_.setShown(shown); }
    void drawOverlay(Painter& painter, Rect dirty) override;
    Rect overlayRect() const override;
    void setClipsToBounds(bool on) { clipsToBounds_ = on; }

    // Touches on content views: whether a touch goes to the view, and whether a drag that starts on
    // it may turn into scrolling.
    virtual bool touchesShouldBegin(View* /*view*/) { return true; }
    virtual bool touchesShouldCancelInContentView(View* view);
    // A finger down on a content view (what a host reports before deciding between tap and drag).
    bool touchDown(View* view) { return touchesShouldBegin(view); }

    // A drag past the slop scrolls (taking the touch from the content when it may be cancelled) and
    // coasts; two fingers pinch the zoom view. Wheels scroll, pinches from a trackpad zoom. In a
    // desktop window the pointer drags the vertical bar's thumb, as a desktop's scroll bar.
    bool interceptTouch(Touch& touch) override;
    bool scrollWheel(const ScrollEvent& event) override;
    bool zoomBy(Point location, double factor, bool ended) override;
    bool isDragging() const { return motion_ && motion_->isDragging(); }
    bool isDecelerating() const { return motion_ && motion_->isDecelerating(); }
    bool isZooming() const { return pinching_; }

    // A flick faster than this (points per second) turns the page even short of half way.
    static constexpr double flickSpeed = 300;

private:
    View* zoomView() const;
    // The pointer holding the scroll bar's thumb: the content follows it until it lets go.
    bool followThumb(Touch& touch);
    // Whether the content can move the way a finger went (window points from where it landed).
    bool canFollow(Point finger) const;
    // Where a paging view rests after a drag that began at `start`.
    Point restingPage(Point offset, Point velocity, Point start) const;
    bool turnPage(const ScrollEvent& event);
    ScrollMotion& motion();
    Point maximumOffset() const;
    void setOffsetUnclamped(Point offset);
    // Scales the zoom view keeping the content point under `anchor` (own coordinates) in place.
    void zoomAbout(Point anchor, double scale);

    ScrollViewDelegate* delegate_ = nullptr;
    Size contentSize_;
    mutable double zoomScale_ = 1;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    mutable std::weak_ptr<View> zoomView_;
    mutable Size zoomBase_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool bouncesZoom_ = true;
    bool delaysContentTouches_ = true;
    bool canCancelContentTouches_ = true;
    bool clipsToBounds_ = true;
    std::unique_ptr<ScrollMotion> motion_;
    int finger_ = -1;
    bool dragging_ = false;
    bool pinching_ = false;
    double wheelPending_ = 0; // a paging view's trackpad scroll not yet a page
    double pinchStartDistance_ = 0;
    double pinchStartScale_ = 1;
    ScrollIndicators indicators_{*this, [this] { return isDragging() || isDecelerating() || pinching_; }};
};

} // namespace vx::platform::ui
