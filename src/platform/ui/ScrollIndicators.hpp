#pragma once

#include "platform/graphics/Geometry.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace vx::platform::foundation {
class Timer;
}

namespace vx::platform::ui {

class Painter;
class View;

// The thin bars along the right and bottom edges of a scrolling view that show which part of the
// content is in sight: they appear when the content moves, stay while it moves or a finger holds it,
// and fade once it rests. Scroll views and table views share them.
class ScrollIndicators {
public:
    // `owner` is redrawn where the bars lie; `busy` answers whether a finger or momentum still moves it.
    ScrollIndicators(View& owner, std::function<bool()> busy);
    ~ScrollIndicators();
    ScrollIndicators(const ScrollIndicators&) = delete;
    ScrollIndicators& operator=(const ScrollIndicators&) = delete;

    // The content moved: the bars show at full strength.
    void contentMoved();
    // Shows them (as contentMoved) or hides them at once.
    void setShown(bool shown);
    bool isShown() const { return opacity_ > 0; }
    double opacity() const { return opacity_; }

    // Draws the bars for content of `contentSize` seen through `bounds` (the owner's bounds, whose
    // origin is the offset); `inset` moves the vertical bar in from the right edge.
    void draw(Painter& painter, Rect bounds, Size contentSize, bool vertical, bool horizontal,
              double inset = 0) const;
    // Where draw paints with the same arguments (the owner's coordinates); empty while hidden.
    Rect area(Rect bounds, Size contentSize, bool vertical, bool horizontal, double inset = 0) const;
    // Where the vertical bar's thumb lies, shown or not; empty when the content fits.
    static Rect verticalThumb(Rect bounds, Size contentSize, double inset = 0);

    // In a desktop window the vertical bar is a desktop's scroll bar: a press on its thumb (`at`, the
    // owner's coordinates) holds it, and while held the content follows the pointer (`pointerY`,
    // window coordinates) along the track as far as the thumb stands for. On a phone a finger drags
    // the content instead, so nothing is held there. The bars stay shown while the thumb is held.
    bool grabThumb(Point at, double pointerY, Rect bounds, Size contentSize, double inset = 0);
    bool holdsThumb() const { return thumbHeld_; }
    // The vertical offset the held thumb takes the content to, within the content.
    double draggedOffset(double pointerY, Rect bounds, Size contentSize);
    void releaseThumb() { thumbHeld_ = false; }

    // How long the bars stay after the content rests, and how long they take to fade.
    static constexpr double holdSeconds = 0.5;
    static constexpr double fadeSeconds = 0.3;
    static constexpr double thickness = 3;
    static constexpr double margin = 2;

private:
    void tick();
    // Where the bars may lie in the owner (own coordinates), for redrawing them.
    void invalidateBars();

    View& owner_;
    std::function<bool()> busy_;
    double opacity_ = 0;
    std::chrono::steady_clock::time_point lastMove_{};
    std::shared_ptr<foundation::Timer> timer_;
    bool thumbHeld_ = false;
    // Where the offset and the pointer were when the thumb was grabbed.
    double thumbStartOffset_ = 0, thumbStartY_ = 0;
};

} // namespace vx::platform::ui
