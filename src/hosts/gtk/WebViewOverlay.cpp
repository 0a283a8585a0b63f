#include "hosts/gtk/WebViewOverlay.hpp"

#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/WebView.hpp"
#include "platform/ui/Window.hpp"
#include "platform/webkit/WebKitContent.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace vx::hosts::gtk {
using namespace platform::ui;

namespace {

// How far (window points) a pointer may move between press and release and still click.
constexpr double kClickSlop = 6;

Rect intersection(Rect a, Rect b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    return x1 > x0 && y1 > y0 ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect();
}

// What stays of `area` beside `cover` when that is one rectangle: a cover across a whole edge cuts
// the area back; one inside it or over a corner leaves nothing a native view could show.
Rect uncovered(Rect area, Rect cover) {
    const Rect hit = intersection(area, cover);
    if (hit.isEmpty())
        return area;
    const bool acrossWidth = hit.minX() <= area.minX() && hit.maxX() >= area.maxX();
    const bool acrossHeight = hit.minY() <= area.minY() && hit.maxY() >= area.maxY();
    if (acrossWidth && acrossHeight)
        return {};
    if (acrossWidth && hit.minY() <= area.minY())
        return {area.x(), hit.maxY(), area.width(), area.maxY() - hit.maxY()};
    if (acrossWidth && hit.maxY() >= area.maxY())
        return {area.x(), area.y(), area.width(), hit.minY() - area.minY()};
    if (acrossHeight && hit.minX() <= area.minX())
        return {hit.maxX(), area.y(), area.maxX() - hit.maxX(), area.height()};
    if (acrossHeight && hit.maxX() >= area.maxX())
        return {area.x(), area.y(), hit.minX() - area.minX(), area.height()};
    return {};
}

// The part of the window a view covers: a turned view (a vertical slider) covers its frame turned
// about its centre.
Rect coverIn(const View& cover, const Window& window) {
    const Rect frame = cover.frame();
    const AffineTransform turn = cover.transform();
    Rect covered = frame;
    if (!turn.isIdentity()) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (const Point corner : {Point{-0.5, -0.5}, Point{0.5, -0.5}, Point{-0.5, 0.5}, Point{0.5, 0.5}}) {
            Point p = turn.apply({corner.x * frame.width(), corner.y * frame.height()});
            // A quarter turn's sine and cosine are not exact: keep whole-point corners whole.
            p = {std::round(p.x * 1e6) / 1e6, std::round(p.y * 1e6) / 1e6};
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        covered = {frame.midX() + x0, frame.midY() + y0, x1 - x0, y1 - y0};
    }
    const View* parent = cover.superview();
    return parent ? parent->convertRect(covered, &window) : covered;
}

// A wait shown over the screen: a view holding a turning spinner, itself or a little way down.
bool showsAWait(const View& view, int depth = 3) {
    if (view.isHidden() || view.alpha() <= 0)
        return false;
    if (const auto* spinner = dynamic_cast<const ActivityIndicatorView*>(&view))
        return spinner->isAnimating();
    if (depth > 0)
        for (const auto& sub : view.subviews())
            if (showsAWait(*sub, depth - 1))
                return true;
    return false;
}

// A page that has arrived while it still loads shows over the wait for it: it is what the wait was
// for, and the engine can lay it out only where it is shown.
bool showsThroughWaits(const WebView& web);

void collectWebViews(View& view, std::vector<WebView*>& found) {
    if (auto* web = dynamic_cast<WebView*>(&view))
        found.push_back(web);
    for (const auto& sub : view.subviews())
        collectWebViews(*sub, found);
}

// The engine's widget, when the view's page is shown by WebKit.
GtkWidget* widgetOf(WebView& web) {
    auto* content = dynamic_cast<platform::webkit::WebKitContent*>(web.content().get());
    return content ? content->widget() : nullptr;
}

// Until a page has arrived the engine has nothing of its own and would show black: it is laid out in
// its place all the same (the page measures itself there) but lets the screen's background through.
bool hasAPage(const WebView& web) {
    auto* content = dynamic_cast<platform::webkit::WebKitContent*>(web.content().get());
    return content && content->hasAPage();
}

bool showsThroughWaits(const WebView& web) {
    return web.isLoading() && hasAPage(web);
}

// The widget's picture as it is now, drawn by the model view in the widget's place (`place` in
// device pixels of the window) while the widget is hidden.
void keepStill(WebView& web, GtkWidget* widget, Rect place, double zoom) {
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0 || zoom <= 0)
        return;
    GdkPaintable* live = gtk_widget_paintable_new(widget);
    GdkPaintable* now = gdk_paintable_get_current_image(live);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(now, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (node) {
        cairo_t* cr = cairo_create(surface);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        gsk_render_node_unref(node);
    }
    cairo_surface_flush(surface);
    auto still = platform::graphics::Image::fromCairoSurface(surface, false);
    cairo_surface_destroy(surface);
    g_object_unref(now);
    g_object_unref(live);
    if (!node || !still)
        return;
    const Rect inWindow{place.x() / zoom, place.y() / zoom, place.width() / zoom, place.height() / zoom};
    web.setStill(std::move(still), web.convertRectFrom(inWindow, nullptr));
}

} // namespace

WebViewOverlay::WebViewOverlay(GtkWidget* overlay, Clicked clicked, Escaped escaped)
    : overlay_(overlay), clicked_(std::move(clicked)), escaped_(std::move(escaped)) {
    // A page gets exactly its place: left to its own measure WebKit asks for its whole document's
    // height and would lie over the bars below it.
    g_signal_connect(
        overlay_, "get-child-position",
        G_CALLBACK((+[](GtkOverlay*, GtkWidget* widget, GdkRectangle* place, gpointer data) -> gboolean {
            for (const auto& entry : static_cast<WebViewOverlay*>(data)->pages_)
                if (entry.second.widget == widget && entry.second.placement) {
                    // From the area's corner: the margins move the page to its place within.
                    const Rect at = entry.second.placement->place;
                    *place = {0, 0, static_cast<int>(at.maxX()), static_cast<int>(at.maxY())};
                    return TRUE;
                }
            return FALSE;
        })),
        this);
}

WebViewOverlay::~WebViewOverlay() {
    g_signal_handlers_disconnect_by_data(overlay_, this);
    if (pendingEscape_)
        g_source_remove(pendingEscape_);
    for (auto& entry : pages_)
        remove(entry.second);
}

namespace {

// A frame (window points) in whole area units, as a page is placed.
Rect inAreaUnits(Rect frame, double zoom) {
    return {std::round(frame.x() * zoom), std::round(frame.y() * zoom), std::round(frame.width() * zoom),
            std::round(frame.height() * zoom)};
}

// The desktop's double click: its time (ms) and how far (pixels) the second press may lie.
std::pair<int, int> doubleClick(GtkWidget* widget) {
    int time = 400, distance = 5;
    if (GtkSettings* settings = gtk_widget_get_settings(widget))
        g_object_get(settings, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance,
                     nullptr);
    return {time, distance};
}

} // namespace

void WebViewOverlay::followClicks(Page& page) {
    page.placement = std::make_unique<Placement>();
    page.placement->owner = this;
    page.placement->model = page.model;
    // Raw events, before the page sees them: the page's own gestures claim the pointer at once,
    // which would stop any gesture of ours.
    page.click = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(page.click, GTK_PHASE_CAPTURE);
    g_signal_connect(
        page.click, "event",
        G_CALLBACK((+[](GtkEventControllerLegacy* controller, GdkEvent* event, gpointer data) -> gboolean {
            auto* placement = static_cast<Placement*>(data);
            const GdkEventType type = gdk_event_get_event_type(event);
            if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE && type != GDK_MOTION_NOTIFY)
                return FALSE;
            // Where the event lies on the drawing area, in window points.
            GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
            GtkNative* native = gtk_widget_get_native(widget);
            double x = 0, y = 0, dx = 0, dy = 0;
            if (!native || !gdk_event_get_position(event, &x, &y))
                return FALSE;
            gtk_native_get_surface_transform(native, &dx, &dy);
            const graphene_point_t inNative{static_cast<float>(x - dx), static_cast<float>(y - dy)};
            graphene_point_t onArea;
            if (!gtk_widget_compute_point(GTK_WIDGET(native), placement->owner->overlay_, &inNative, &onArea))
                return FALSE;
            const Point at{onArea.x / placement->zoom, onArea.y / placement->zoom};
            if (type == GDK_BUTTON_PRESS) {
                const auto [doubleTime, doubleDistance] = doubleClick(widget);
                const std::uint32_t time = gdk_event_get_time(event);
                const bool again = placement->pressedTime != 0 &&
                                   time - placement->pressedTime <= static_cast<std::uint32_t>(doubleTime) &&
                                   std::hypot(at.x - placement->pressedAt.x, at.y - placement->pressedAt.y) *
                                           placement->zoom <=
                                       doubleDistance;
                // The second press of a double click: the page selects; the first click was no tap.
                if (placement->pendingClick && again)
                    g_source_remove(std::exchange(placement->pendingClick, 0));
                placement->armed = !again && gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY;
                placement->pressedAt = at;
                placement->pressedTime = time;
            } else if (std::hypot(at.x - placement->pressedAt.x, at.y - placement->pressedAt.y) >
                       kClickSlop) {
                placement->armed = false; // a drag on the page (selecting text), no click
            } else if (type == GDK_BUTTON_RELEASE && std::exchange(placement->armed, false) &&
                       placement->owner->clicked_) {
                if (placement->pendingClick)
                    g_source_remove(placement->pendingClick);
                placement->pendingAt = at;
                placement->pendingClick = g_timeout_add(
                    static_cast<guint>(doubleClick(widget).first),
                    +[](gpointer data) -> gboolean {
                        auto* waiting = static_cast<Placement*>(data);
                        waiting->pendingClick = 0;
                        if (waiting->owner->stillInPlace(*waiting))
                            waiting->owner->clicked_(waiting->pendingAt);
                        return G_SOURCE_REMOVE;
                    },
                    placement);
            }
            return FALSE;
        })),
        page.placement.get());
    gtk_widget_add_controller(page.widget, page.click);

    // The page keeps the keys it knows (arrows, Ctrl+C); Escape leaves the screen as it does
    // anywhere in the window.
    page.keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(page.keys, GTK_PHASE_CAPTURE);
    g_signal_connect(page.keys, "key-pressed",
                     G_CALLBACK((+[](GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state,
                                     gpointer data) -> gboolean {
                         auto* placement = static_cast<Placement*>(data);
                         auto* self = placement->owner;
                         // The page of a screen that went keeps the focus until the next sync takes
                         // it away: a key pressed meanwhile is the window's, and goes there with it.
                         if (self->screenGone(*placement)) {
                             self->takeFocusFrom(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys)));
                             GtkWidget* area = gtk_overlay_get_child(GTK_OVERLAY(self->overlay_));
                             return area && gtk_event_controller_key_forward(keys, area);
                         }
                         if (keyval != GDK_KEY_Escape || !self->escaped_)
                             return FALSE;
                         // Not from inside the page's own event: closing the screen takes the page
                         // away, and the engine was left unable to select in the next page.
                         self->escapeState_ = state;
                         if (!self->pendingEscape_)
                             self->pendingEscape_ = g_idle_add(
                                 +[](gpointer data) -> gboolean {
                                     auto* overlay = static_cast<WebViewOverlay*>(data);
                                     overlay->pendingEscape_ = 0;
                                     overlay->escaped_(overlay->escapeState_);
                                     return G_SOURCE_REMOVE;
                                 },
                                 self);
                         return TRUE;
                     })),
                     page.placement.get());
    gtk_widget_add_controller(page.widget, page.keys);
}

bool WebViewOverlay::screenGone(const Placement& placement) const {
    // Gone from the window, not merely covered: a page under a wait or an alert keeps its keys.
    const auto model = placement.model.lock();
    const View* at = model.get();
    while (at && at != window_)
        at = at->superview();
    return !at || !window_;
}

bool WebViewOverlay::stillInPlace(const Placement& placement) const {
    const auto model = placement.model.lock();
    const auto* web = dynamic_cast<const WebView*>(model.get());
    if (!web || !window_ || !AlertView::visibleAlerts().empty() || !ActionSheet::visibleSheets().empty())
        return false;
    const Rect frame = visibleFrame(*web, *window_, showsThroughWaits(*web));
    const double zoom = placement.zoom;
    return !frame.isEmpty() && inAreaUnits(frame, zoom) == placement.place;
}

void WebViewOverlay::takeFocusFrom(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(overlay_);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget)))
        if (GtkWidget* area = gtk_overlay_get_child(GTK_OVERLAY(overlay_)))
            gtk_widget_grab_focus(area);
}

void WebViewOverlay::remove(Page& page) {
    takeFocusFrom(page.widget);
    if (page.placement && page.placement->pendingClick)
        g_source_remove(std::exchange(page.placement->pendingClick, 0));
    if (page.click) {
        g_signal_handlers_disconnect_by_data(page.click, page.placement.get());
        gtk_widget_remove_controller(page.widget, page.click);
        page.click = nullptr;
    }
    if (page.keys) {
        g_signal_handlers_disconnect_by_data(page.keys, page.placement.get());
        gtk_widget_remove_controller(page.widget, page.keys);
        page.keys = nullptr;
    }
    if (gtk_widget_get_parent(page.widget) == overlay_)
        gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), page.widget);
    g_object_unref(page.widget);
    page.widget = nullptr;
}

Rect WebViewOverlay::visibleFrame(const View& view, const Window& window, bool throughWaits) {
    Rect visible = view.convertRect(view.bounds(), &window);
    for (const View* at = &view; at; at = at->superview()) {
        if (at->isHidden() || at->alpha() <= 0)
            return {};
        if (at == &window)
            return visible;
        visible = intersection(visible, at->convertRect(at->bounds(), &window));
        const View* parent = at->superview();
        if (!parent)
            return {}; // not in this window
        const auto& siblings = parent->subviews();
        auto front =
            std::find_if(siblings.begin(), siblings.end(), [at](const auto& v) { return v.get() == at; });
        for (++front; front < siblings.end() && !visible.isEmpty(); ++front) {
            const View& cover = **front;
            if (!cover.isHidden() && cover.alpha() > 0 && !(throughWaits && showsAWait(cover)))
                visible = uncovered(visible, coverIn(cover, window));
        }
        if (visible.isEmpty())
            return {};
    }
    return {};
}

void WebViewOverlay::sync(Window& window, double zoom) {
    window_ = &window;
    std::vector<WebView*> found;
    collectWebViews(window, found);
    const bool covered = !AlertView::visibleAlerts().empty() || !ActionSheet::visibleSheets().empty();
    std::map<const WebView*, GtkWidget*> live;
    for (WebView* web : found)
        live[web] = widgetOf(*web);
    for (auto it = pages_.begin(); it != pages_.end();) {
        const auto now = live.find(it->first);
        if (now == live.end() || it->second.model.expired() || now->second != it->second.widget) {
            remove(it->second);
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    for (WebView* web : found) {
        GtkWidget* widget = live[web];
        if (!widget)
            continue; // nothing loaded yet, or not a page WebKit shows
        auto [entry, added] = pages_.try_emplace(web);
        Page& page = entry->second;
        if (added) {
            if (gtk_widget_get_parent(widget)) { // shown elsewhere: not ours to move
                pages_.erase(entry);
                continue;
            }
            page.model = web->weak_from_this();
            page.widget = GTK_WIDGET(g_object_ref(widget));
            gtk_widget_set_halign(widget, GTK_ALIGN_START);
            gtk_widget_set_valign(widget, GTK_ALIGN_START);
            gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), widget);
            followClicks(page);
        }
        const Rect frame = covered ? Rect() : visibleFrame(*web, window, showsThroughWaits(*web));
        if (frame.isEmpty()) {
            // The page stays in sight under what is drawn over it, as it was last shown.
            if (gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget) && hasAPage(*web))
                keepStill(*web, widget, page.placement->place, page.placement->zoom);
            takeFocusFrom(widget);
            gtk_widget_set_visible(widget, FALSE);
            continue;
        }
        web->setStill(nullptr, {});
        page.placement->zoom = zoom;
        const Rect place = inAreaUnits(frame, zoom);
        gtk_widget_set_margin_start(widget, static_cast<int>(place.x()));
        gtk_widget_set_margin_top(widget, static_cast<int>(place.y()));
        gtk_widget_set_size_request(widget, static_cast<int>(place.width()),
                                    static_cast<int>(place.height()));
        if (std::exchange(page.placement->place, place) != place)
            gtk_widget_queue_allocate(overlay_);
        gtk_widget_set_opacity(widget, hasAPage(*web) ? 1.0 : 0.0);
        gtk_widget_set_visible(widget, TRUE);
    }
}

} // namespace vx::hosts::gtk
