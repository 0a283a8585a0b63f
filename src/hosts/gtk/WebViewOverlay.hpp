#pragma once

#include "platform/graphics/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkEventController GtkEventController;

namespace vx::platform::ui {
class View;
class WebView;
class Window;
} // namespace vx::platform::ui

namespace vx::hosts::gtk {

// Shows the pages of the model's web views: each view whose engine is WebKit gets its engine's
// widget laid over the drawing area at the part of the view's frame that can be seen, and hidden
// while nothing of it can (hidden, scrolled away, or under an alert, a sheet, a popover or another
// screen); the widget leaves when its model view does. What a page may load and run stays the
// business of its screen and its engine: placing it changes none of that. Main thread only.
//
// The engine takes the pointer over its page, so the window would never hear of a click there: a
// single click (pressed and released without moving, and no second press within the desktop's
// double-click time) is also handed to `clicked` at its place in window points, as the tap it is,
// while the page goes on to handle it as its own. A double click is the page's alone (it selects a
// word), so the page does not move under it. The page also takes the keyboard once clicked; Escape
// still goes to the window, through `escaped`, and the drawing area gets the keyboard back when a
// page that had it leaves or hides.
class WebViewOverlay {
public:
    using Clicked = std::function<void(platform::ui::Point)>;
    using Escaped = std::function<void(unsigned modifiers)>; // the GdkModifierType held
    // `overlay` is the GtkOverlay whose main child is the drawing area.
    explicit WebViewOverlay(GtkWidget* overlay, Clicked clicked = {}, Escaped escaped = {});
    ~WebViewOverlay();
    WebViewOverlay(const WebViewOverlay&) = delete;
    WebViewOverlay& operator=(const WebViewOverlay&) = delete;

    // Brings the native views in line with the model (after it changed); `zoom` is area units per point.
    void sync(platform::ui::Window& window, double zoom);

    // The part of a view's frame (window points) that can be seen: cut by its ancestors and by the
    // views in front of it; empty when it, an ancestor or a view in front hides it all, when a view in
    // front leaves no rectangle of it uncovered, or when it is in no window. `throughWaits`: views in
    // front that show a wait (a turning spinner) hide nothing.
    static platform::ui::Rect visibleFrame(const platform::ui::View& view, const platform::ui::Window& window,
                                           bool throughWaits = false);

private:
    // How a page's clicks are followed.
    struct Placement {
        WebViewOverlay* owner = nullptr;
        std::weak_ptr<platform::ui::View> model;
        double zoom = 1;          // area units per point
        platform::ui::Rect place; // where the page lies on the area, in whole area units
        bool armed = false;       // pressed, not yet moved away
        platform::ui::Point pressedAt;
        std::uint32_t pressedTime = 0; // the press's event time (ms), for double clicks
        unsigned pendingClick = 0;     // the GLib source of a click waiting out the double-click time
        platform::ui::Point pendingAt;
    };
    // The page's screen left the window, or no longer shows it.
    bool screenGone(const Placement& placement) const;
    struct Page {
        std::weak_ptr<platform::ui::View> model;
        GtkWidget* widget = nullptr;         // a reference held until it leaves the overlay
        GtkEventController* click = nullptr; // owned by the widget while it is ours
        GtkEventController* keys = nullptr;  // owned by the widget while it is ours
        std::unique_ptr<Placement> placement;
    };
    void remove(Page& page);
    void followClicks(Page& page);
    // Gives the keyboard back to the drawing area when `widget` (or a part of it) has it.
    void takeFocusFrom(GtkWidget* widget);

    // Whether the page still lies where `placement` saw it: a click waiting out the double-click time
    // is void once its page moved, hid or left (the screen was closed meanwhile, say).
    bool stillInPlace(const Placement& placement) const;

    GtkWidget* overlay_;
    platform::ui::Window* window_ = nullptr; // the model window of the last sync
    Clicked clicked_;
    Escaped escaped_;
    unsigned pendingEscape_ = 0; // the GLib source handing Escape to the window
    unsigned escapeState_ = 0;
    std::map<const platform::ui::WebView*, Page> pages_;
};

} // namespace vx::hosts::gtk
