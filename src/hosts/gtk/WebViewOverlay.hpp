#pragma once

#include "platform/graphics/Geometry.hpp"

#include <map>
#include <memory>

typedef struct _GtkWidget GtkWidget;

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
class WebViewOverlay {
public:
    // `overlay` is the GtkOverlay whose main child is the drawing area.
    explicit WebViewOverlay(GtkWidget* overlay);
    ~WebViewOverlay();
    WebViewOverlay(const WebViewOverlay&) = delete;
    WebViewOverlay& operator=(const WebViewOverlay&) = delete;

    // Brings the native views in line with the model (after it changed); `zoom` is area units per point.
    void sync(platform::ui::Window& window, double zoom);

    // The part of a view's frame (window points) that can be seen: cut by its ancestors and by the
    // views in front of it; empty when it, an ancestor or a view in front hides it all, when a view in
    // front leaves no rectangle of it uncovered, or when it is in no window.
    static platform::ui::Rect visibleFrame(const platform::ui::View& view,
                                           const platform::ui::Window& window);

private:
    struct Page {
        std::weak_ptr<platform::ui::View> model;
        GtkWidget* widget = nullptr; // a reference held until it leaves the overlay
    };
    void remove(Page& page);

    GtkWidget* overlay_;
    std::map<const platform::ui::WebView*, Page> pages_;
};

} // namespace vx::hosts::gtk
