#pragma once

#include "platform/foundation/ThreadCheck.hpp"
#include "platform/graphics/Geometry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::graphics {
class Image;
}

namespace vx::platform::ui {

class Window;
class Painter;
class GestureRecognizer;
struct Touch;
struct Event;
struct KeyEvent;
struct ScrollEvent;

// What a view is to someone using assistive technology (and to the automation interface).
enum class AccessibilityRole {
    None,
    Group,
    Button,
    Row,
    TextField,
    Header,
    Image,
    StaticText,
    Switch,
    Slider,
    Table,
    ScrollArea,
    ProgressIndicator,
    Picker,
    Link,
};
std::string_view accessibilityRoleName(AccessibilityRole role);

// A rectangle of the headless UI: geometry, ordered subviews and the state a renderer would show.
// Views belong to the main thread: changes to the tree, geometry and display state are checked there.
class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The platform class this view stands for; the keyboard lookup goes by it.
    virtual std::string className() const { return "UIView"; }

    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);

    // The frame an observer sees now: the frame while an animation of it runs is interpolated.
    Rect presentationFrame() const;
    double presentationAlpha() const;

    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void removeFromSuperview();
    void bringSubviewToFront(View* view);
    void sendSubviewToBack(View* view);
    bool isDescendantOf(const View* view) const;
    Window* window() const;
    View* viewWithTag(int tag);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    Color backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(Color color);
    // A background of an image repeated as a pattern (drawn over the background colour).
    const std::shared_ptr<const graphics::Image>& backgroundPatternImage() const { return pattern_; }
    void setBackgroundPatternImage(std::shared_ptr<const graphics::Image> image);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // Layer look.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) {
        cornerRadius_ = radius;
        displayChanged();
    }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width) {
        borderWidth_ = width;
        displayChanged();
    }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color color) {
        borderColor_ = color;
        displayChanged();
    }

    virtual void layoutSubviews() {}
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const { return size.width || size.height ? size : bounds_.size; }
    void sizeToFit();
    // Marks the view (or a part of it, in its own coordinates) for drawing; the window passes the
    // region on to its host.
    void setNeedsDisplay() { setNeedsDisplay(bounds_); }
    void setNeedsDisplay(Rect rect);
    bool needsDisplay() const { return needsDisplay_; }

    // Draws this view's own content (not its subviews) in its own coordinates; `dirty` is the part
    // that must be drawn. The default draws the background colour, pattern and border.
    virtual void draw(Painter& painter, Rect dirty);
    // Draws over the subviews (scroll indicators, index strips); nothing by default.
    virtual void drawOverlay(Painter& /*painter*/, Rect /*dirty*/) {}
    // Where drawOverlay paints, in own coordinates; empty when it paints nothing.
    virtual Rect overlayRect() const { return {}; }
    // Whether draw() paints every point of the bounds opaquely, so that nothing beneath shows through:
    // by default an opaque background colour with square corners.
    virtual bool drawsOpaqueBounds() const;
    // The part of a rectangle (own coordinates) that drawing can reach, in window points: every view
    // is drawn inside its own and its ancestors' bounds. Not cut where a transform turns the way.
    Rect shownInWindow(Rect rect) const;
    // Whether drawing this view paints that part of its superview's space (superview coordinates)
    // opaquely.
    bool coversOpaquely(Rect area) const;
    // Draws this view and its visible subviews, front-most last, clipped to `dirty` (own coordinates).
    void drawHierarchy(Painter& painter, Rect dirty);

    Point convertPoint(Point point, const View* to) const;
    Point convertPointFrom(Point point, const View* from) const;
    Rect convertRect(Rect rect, const View* to) const;
    Rect convertRectFrom(Rect rect, const View* from) const;

    // The deepest visible, touchable view at the point (own coordinates); hidden views and views
    // with alpha below 0.01 are skipped as the platform skipped them.
    virtual View* hitTest(Point point);
    virtual bool pointInside(Point point) const { return bounds_.contains(point); }

    // Touch delivery; the default passes the touches up to the superview.
    virtual void touchesBegan(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesMoved(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesEnded(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesCancelled(const std::vector<Touch*>& touches, const Event& event);
    // Sees every phase of a touch that began on this view or inside it, before the view it hit does
    // (scrollers telling a tap from a drag). Answering true takes the touch over: the hit view hears
    // it cancelled and later phases come only here. The default feeds the gesture recognisers.
    virtual bool interceptTouch(Touch& touch);

    // A wheel or trackpad scroll over this view; false passes it to the superview.
    virtual bool scrollWheel(const ScrollEvent& event);
    // A pinch over this view (`factor` since the last report); false passes it on.
    virtual bool zoomBy(Point location, double factor, bool ended);
    // A key for this responder; the default passes it up the responder chain.
    virtual bool keyDown(const KeyEvent& key);
    // Text from a keyboard or input method; the default refuses it.
    virtual bool insertText(const std::string& text);
    // A secondary click at a point of this view; false passes it to the superview. The default opens
    // what a hold would: the view's long-press gesture runs at the point.
    virtual bool secondaryClick(Point point);

    // Keeps touches and keys away from everything beneath it while shown (the passcode lock).
    bool isInputBarrier() const { return inputBarrier_; }
    void setInputBarrier(bool on) { inputBarrier_ = on; }

    // Accessibility: a set label wins; otherwise the text the view shows (see each kind).
    std::string accessibilityLabel() const;
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    AccessibilityRole accessibilityRole() const;
    void setAccessibilityRole(AccessibilityRole role) { accessibilityRole_ = role; }
    // A name the code finds the view by (the picture a button shows); never shown nor read out.
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) {
        accessibilityIdentifier_ = std::move(identifier);
    }
    // What a pointer resting on the view shows beside it: the words of a button that shows only a
    // picture; empty for the rest.
    virtual std::string toolTip() const { return {}; }
    // The text shown (secure text masked); empty for views without text.
    virtual std::string displayedText() const { return {}; }

    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // Responder chain. The window rings the first responder, unless it rings a part of itself (a
    // list its focused row).
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool drawsOwnFocusRing() const { return false; }
    // How far the ring lies outside the view's edge; a field rings its own edge, as desktop entries
    // do, so that nothing beside it (a search bar's magnifier) is drawn over.
    virtual double focusRingOutset() const { return 4; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    bool endEditing(bool force);

protected:
    virtual std::string defaultAccessibilityLabel() const { return displayedText(); }
    virtual AccessibilityRole defaultAccessibilityRole() const { return AccessibilityRole::None; }
    // Drawn state changed: the whole view is drawn again when it is on a shown window.
    void displayChanged();
    // Scrolls: moves the bounds' origin. Where what is drawn can move along with the content, the
    // host moves the pixels it keeps and only what came into view (and what lies over the view) is
    // drawn again; otherwise the whole view is.
    void scrollBoundsTo(Point origin);
    virtual void didAddSubview(View* /*subview*/) {}
    // Orders the subviews by their layer (stable within one): a window keeps its chrome on top.
    void orderSubviewsByLayer();

public:
    // The layer of the window the view lies in when it is one of the window's own subviews.
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

protected:
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

private:
    void resizeSubviews(Size oldSize);
    // Whether the pixels drawn for this view stay right when moved with its content.
    bool contentMovesAsDrawn() const;
    void notifyMovedToWindow();
    AffineTransform toWindow() const;
    AffineTransform toSuperview() const;

    Rect frame_;
    Rect bounds_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    bool hidden_ = false;
    double alpha_ = 1;
    int tag_ = 0;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    Color backgroundColor_;
    std::shared_ptr<const graphics::Image> pattern_;
    AffineTransform transform_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    bool needsLayout_ = false;
    bool needsDisplay_ = false;
    bool inputBarrier_ = false;
    std::string accessibilityLabel_;
    std::string accessibilityIdentifier_;
    std::optional<AccessibilityRole> accessibilityRole_;
    int layer_ = 0;
};

} // namespace vx::platform::ui
