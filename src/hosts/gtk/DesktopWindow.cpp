#include "hosts/gtk/DesktopWindow.hpp"

#include "hosts/gtk/Canvas.hpp"
#include "hosts/gtk/FramePool.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Screen.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/DropEvent.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace vx::hosts::gtk {
using platform::foundation::log;
using platform::foundation::LogLevel;
using namespace platform::ui;

namespace {
// A signal handler from a plain function or a lambda without captures.
template <typename Function> GCallback callback(Function* function) {
    return reinterpret_cast<GCallback>(function);
}

DesktopWindow* self(gpointer data) {
    return static_cast<DesktopWindow*>(data);
}

unsigned modifiersOf(GdkModifierType state) {
    unsigned modifiers = 0;
    if (state & GDK_SHIFT_MASK)
        modifiers |= ModifierShift;
    if (state & GDK_CONTROL_MASK)
        modifiers |= ModifierControl;
    if (state & GDK_ALT_MASK)
        modifiers |= ModifierAlt;
    return modifiers;
}

// Keys the model takes by meaning, and shortcut letters; typing arrives through the input method.
std::optional<KeyEvent> keyEventOf(guint keyval, GdkModifierType state) {
    static constexpr std::pair<guint, Key> kKeys[] = {
        {GDK_KEY_BackSpace, Key::Backspace},
        {GDK_KEY_Delete, Key::Delete},
        {GDK_KEY_KP_Delete, Key::Delete},
        {GDK_KEY_Left, Key::Left},
        {GDK_KEY_Right, Key::Right},
        {GDK_KEY_Up, Key::Up},
        {GDK_KEY_Down, Key::Down},
        {GDK_KEY_Home, Key::Home},
        {GDK_KEY_End, Key::End},
        {GDK_KEY_Page_Up, Key::PageUp},
        {GDK_KEY_Page_Down, Key::PageDown},
        {GDK_KEY_Return, Key::Return},
        {GDK_KEY_KP_Enter, Key::Return},
        {GDK_KEY_Tab, Key::Tab},
        {GDK_KEY_ISO_Left_Tab, Key::Tab},
        {GDK_KEY_Escape, Key::Escape},
        {GDK_KEY_F2, Key::F2},
    };
    KeyEvent event;
    event.modifiers = modifiersOf(state);
    if (keyval == GDK_KEY_ISO_Left_Tab)
        event.modifiers |= ModifierShift;
    for (const auto& [value, key] : kKeys)
        if (value == keyval) {
            event.key = key;
            return event;
        }
    // Control with a letter is a shortcut (copy, cut, paste, select all).
    if ((state & GDK_CONTROL_MASK) && keyval < 0x80 && std::isalpha(static_cast<int>(keyval))) {
        event.text = std::string(1, static_cast<char>(std::tolower(static_cast<int>(keyval))));
        return event;
    }
    return std::nullopt;
}
} // namespace

DesktopWindow::DesktopWindow(std::shared_ptr<Window> model, DesktopWindowOptions options, Callbacks callbacks)
    : model_(std::move(model)), options_(std::move(options)), callbacks_(std::move(callbacks)),
      input_(*model_) {
    window_ = gtk_window_new();
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    area_ = newCanvas({[this](GtkSnapshot* snapshot, int width, int height) { draw(snapshot, width, height); },
                       [this](int width, int height) { followSize(width, height); }});
    gtk_widget_set_focusable(area_, TRUE);
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    overlay_ = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_);
    gtk_window_set_child(GTK_WINDOW(window_), overlay_);
    // A click on a page reaches the model as the tap it is (the single tap that shows the bars).
    webViews_ = std::make_unique<WebViewOverlay>(
        overlay_, [this](Point at) { input_.tap(at); },
        [this](unsigned state) {
            if (const auto key = keyEventOf(GDK_KEY_Escape, static_cast<GdkModifierType>(state)))
                input_.key(*key);
        });

    updateZoom();
    gtk_window_set_default_size(GTK_WINDOW(window_),
                                static_cast<int>(std::lround(options_.initialSize.width * zoom_)),
                                static_cast<int>(std::lround(options_.initialSize.height * zoom_)));

    g_signal_connect(window_, "close-request", callback(+[](GtkWindow*, gpointer data) -> gboolean {
                         if (self(data)->callbacks_.closeRequested)
                             self(data)->callbacks_.closeRequested();
                         return TRUE; // the owner ends the program and destroys the window
                     }),
                     this);
    // Minimised or hidden by the desktop: the surface's state tells, once the window has one.
    g_signal_connect(window_, "realize", callback(+[](GtkWidget* widget, gpointer data) {
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
                         auto changed = +[](GObject* object, GParamSpec*, gpointer d) {
                             GdkSurface* s = GDK_SURFACE(object);
                             const bool minimised =
                                 GDK_IS_TOPLEVEL(s) &&
                                 (gdk_toplevel_get_state(GDK_TOPLEVEL(s)) & GDK_TOPLEVEL_STATE_MINIMIZED);
                             const bool hidden = minimised || !gdk_surface_get_mapped(s);
                             DesktopWindow* window = self(d);
                             if (hidden == window->hidden_)
                                 return;
                             window->hidden_ = hidden;
                             if (window->callbacks_.visibilityChanged)
                                 window->callbacks_.visibilityChanged(hidden);
                         };
                         g_signal_connect(surface, "notify::state", callback(changed), data);
                         g_signal_connect(surface, "notify::mapped", callback(changed), data);
                     }),
                     this);
    connectInput();
    // Any event of the person's (pointer, keys, wheel) ends the pacing of frames for a while.
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    g_signal_connect(legacy, "event",
                     callback(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
                         switch (gdk_event_get_event_type(event)) {
                         case GDK_BUTTON_PRESS:
                         case GDK_BUTTON_RELEASE:
                         case GDK_KEY_PRESS:
                         case GDK_SCROLL:
                         case GDK_TOUCH_BEGIN:
                         case GDK_TOUCH_UPDATE:
                         case GDK_TOUCHPAD_SWIPE:
                         case GDK_TOUCHPAD_PINCH:
                             self(data)->inputAt_ = Clock::now();
                             break;
                         case GDK_MOTION_NOTIFY:
                             // A drag; the pointer merely passing by, or the window appearing under
                             // it, asks for no smooth frames.
                             if (gdk_event_get_modifier_state(event) & GDK_BUTTON1_MASK)
                                 self(data)->inputAt_ = Clock::now();
                             break;
                         default:
                             break;
                         }
                         return GDK_EVENT_PROPAGATE;
                     }),
                     this);
    gtk_widget_add_controller(window_, legacy);
    model_->setHost(this);
}

DesktopWindow::~DesktopWindow() {
    if (model_->host() == this)
        model_->setHost(nullptr);
    if (syncSource_)
        g_source_remove(syncSource_);
    if (frameTick_)
        gtk_widget_remove_tick_callback(area_, frameTick_);
    if (redrawSource_)
        g_source_remove(redrawSource_);
    if (pacedSource_)
        g_source_remove(pacedSource_);
    if (poolSource_)
        g_source_remove(poolSource_);
    runAfterFrame();
    webViews_.reset();
    if (framePool_)
        cairo_surface_destroy(framePool_);
    if (im_) {
        gtk_im_context_set_client_widget(im_, nullptr);
        g_object_unref(im_);
    }
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(window_);
}

void DesktopWindow::present() {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(area_);
}

void DesktopWindow::updateZoom() {
    // Without --scale a point is one of GTK's logical pixels; GTK applies the display's own factor.
    zoom_ = 1;
    const int display = std::max(1, gtk_widget_get_scale_factor(window_));
    if (options_.scale)
        zoom_ = *options_.scale / display;
    // What draws its own pixels (PDF pages) draws as many as the window shows per point.
    platform::graphics::Screen::setMainScale(zoom_ * display);
}

void DesktopWindow::invalidate(Rect rect) {
    // The backing store draws only what is out of date, and only its tiles reach the display.
    backing_.invalidate(rect);
    tiles_.changed(rect, backing_.scale());
    queueDraw();
    scheduleWebViewSync();
}

void DesktopWindow::moveDrawn(Rect rect, Point delta) {
    backing_.move(rect, delta);
    tiles_.changed(rect, backing_.scale());
    queueDraw();
    scheduleWebViewSync();
}

void DesktopWindow::afterNextFrame(std::function<void()> task) {
    // Nothing on its way to the display, or a window nobody sees: nothing to wait for.
    if (hidden_ || !gtk_widget_get_mapped(area_) || (!drawing_ && backing_.isUpToDate())) {
        task();
        return;
    }
    afterFrame_.push_back(std::move(task));
    if (!afterFrameSource_)
        afterFrameSource_ = g_timeout_add(
            kAfterFrameLimitMs,
            +[](gpointer data) -> gboolean {
                self(data)->afterFrameSource_ = 0;
                self(data)->runAfterFrame();
                return G_SOURCE_REMOVE;
            },
            this);
}

void DesktopWindow::runAfterFrame() {
    if (afterFrameSource_)
        g_source_remove(std::exchange(afterFrameSource_, 0));
    for (auto& task : std::exchange(afterFrame_, {}))
        task();
}

bool DesktopWindow::framePaced() {
    // A frame drawn while a packet's answer is awaited (a transfer runs) holds the answer, and the
    // next packet, until it is done: then frames come at a paced rate, all that changed meanwhile
    // drawn at once, unless the person is at the window.
    const auto now = Clock::now();
    if (now - platform::foundation::MainLoop::main().answerAwaitedAt() > kAnswerSpan ||
        now - inputAt_ < kInputSpan || now - frameAt_ >= kPacedFrame)
        return false;
    if (pacedSource_)
        return true;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(frameAt_ + kPacedFrame - now);
    pacedSource_ = g_timeout_add(
        static_cast<unsigned>(wait.count()),
        +[](gpointer data) -> gboolean {
            DesktopWindow* window = self(data);
            window->pacedSource_ = 0;
            if (std::exchange(window->animationPaced_, false))
                window->invalidateAnimated();
            gtk_widget_queue_draw(window->area_);
            return G_SOURCE_REMOVE;
        },
        this);
    return true;
}

void DesktopWindow::queueDraw() {
    if (!drawing_) {
        if (!framePaced())
            gtk_widget_queue_draw(area_);
        return;
    }
    // GTK forgets a redraw asked while the widget draws. What asks so animates by the clock: the busy
    // spinner, every time it draws, though its picture changes twelve times a second. Drawing it again
    // at the display's rate redrew the same spokes five times in six. So the store is brought up to
    // date thirty times a second, and GTK draws a frame only if a tile changed.
    if (redrawSource_)
        return;
    redrawSource_ = g_timeout_add(
        kClockRedrawMs,
        +[](gpointer data) -> gboolean {
            DesktopWindow* window = self(data);
            window->redrawSource_ = 0;
            if (window->backing_.surface()) {
                window->drawing_ = true;
                window->backing_.update(*window->model_);
                window->drawing_ = false;
                if (!window->tiles_.settle(window->backing_.surface()))
                    return G_SOURCE_REMOVE;
            }
            gtk_widget_queue_draw(window->area_);
            return G_SOURCE_REMOVE;
        },
        this);
}

void DesktopWindow::scheduleWebViewSync() {
    if (syncSource_)
        return;
    syncSource_ = g_idle_add(
        +[](gpointer data) -> gboolean {
            DesktopWindow* window = self(data);
            window->syncSource_ = 0;
            window->webViews_->sync(*window->model_, window->zoom_);
            return G_SOURCE_REMOVE;
        },
        this);
}

void DesktopWindow::invalidateAnimated() {
    // Animations move views without invalidating them.
    backing_.invalidate(model_->bounds());
    tiles_.changedAll();
}

void DesktopWindow::scheduleFrame() {
    // Asked while a frame is drawn: the next one comes with the display's next frame, not at once.
    if (frameTick_ || animationPaced_)
        return;
    if (framePaced()) {
        animationPaced_ = true;
        return;
    }
    frameTick_ = gtk_widget_add_tick_callback(
        area_,
        +[](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
            DesktopWindow* window = self(data);
            window->frameTick_ = 0;
            window->invalidateAnimated();
            gtk_widget_queue_draw(widget);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

Point DesktopWindow::toModel(double x, double y) const {
    return {x / zoom_, y / zoom_};
}

void DesktopWindow::followSize(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    const Size size{width / zoom_, height / zoom_};
    auto& app = Application::sharedApplication();
    const auto wanted =
        size.width > size.height ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait;
    // The screen is kept in portrait terms, as the device reported it; the orientation turns it.
    const auto screenFor = [size](InterfaceOrientation o) {
        return isPortrait(o) ? Rect(0, 0, size.width, size.height) : Rect(0, 0, size.height, size.width);
    };
    platform::graphics::Screen::setMainBounds(screenFor(wanted));
    model_->setFrame({0, 0, size.width, size.height});
    if (app.keyWindow() == model_.get())
        app.rotateTo(wanted, 0);
    // A screen that refuses to turn is laid out in the window's shape all the same.
    platform::graphics::Screen::setMainBounds(screenFor(app.statusBarOrientation()));
    if (const auto& root = model_->rootViewController(); root && root->isViewLoaded())
        root->view()->setFrame(app.applicationFrame());
    app.windowSizeBecameKnown();
    gtk_widget_queue_draw(area_);
    scheduleWebViewSync();
    if (callbacks_.resized)
        callbacks_.resized(size);
}

void DesktopWindow::draw(GtkSnapshot* snapshot, int width, int height) {
    // The store holds device pixels, so that text and pages stay sharp on a scaled display.
    const double display = std::max(1, gtk_widget_get_scale_factor(window_));
    const double before = backing_.scale();
    backing_.resize({width / zoom_, height / zoom_}, zoom_ * display);
    if (backing_.scale() != before)
        tiles_.changedAll();
    drawing_ = true;
    backing_.update(*model_);
    drawing_ = false;
    tiles_.snapshot(snapshot, backing_.surface(), display);
    if (!afterFrame_.empty()) {
        // GTK renders and sends this frame in the same turn of the loop, right after this drawing.
        if (afterFrameSource_)
            g_source_remove(afterFrameSource_);
        afterFrameSource_ = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                self(data)->afterFrameSource_ = 0;
                self(data)->runAfterFrame();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    ++framesDrawn_;
    frameAt_ = Clock::now();
    if (!firstFrame_) {
        firstFrame_ = Clock::now();
        if (callbacks_.firstFrame)
            callbacks_.firstFrame();
        // Made before the first frame, the pool's block (and the server's attaching of it) kept the
        // window from showing; the first frame needs no pool kept for later, so it is held once idle.
        poolSource_ = g_idle_add_full(
            G_PRIORITY_LOW,
            +[](gpointer data) -> gboolean {
                DesktopWindow* window = self(data);
                window->poolSource_ = 0;
                if (!window->framePool_)
                    window->framePool_ = holdFramePool(window->window_);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
}

void DesktopWindow::connectInput() {
    // Primary button: one finger that follows the pointer until release.
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    g_signal_connect(
        drag, "drag-begin", callback(+[](GtkGestureDrag* gesture, double x, double y, gpointer data) {
            DesktopWindow* window = self(data);
            gtk_widget_grab_focus(window->area_);
            window->pointer_ = {x, y};
            window->input_.pointerDown(
                window->toModel(x, y),
                modifiersOf(gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture))));
        }),
        this);
    g_signal_connect(drag, "drag-update",
                     callback(+[](GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
                         double x = 0, y = 0;
                         gtk_gesture_drag_get_start_point(gesture, &x, &y);
                         self(data)->input_.pointerMoved(self(data)->toModel(x + dx, y + dy));
                     }),
                     this);
    g_signal_connect(drag, "drag-end",
                     callback(+[](GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
                         double x = 0, y = 0;
                         gtk_gesture_drag_get_start_point(gesture, &x, &y);
                         self(data)->input_.pointerUp(self(data)->toModel(x + dx, y + dy));
                     }),
                     this);
    g_signal_connect(drag, "cancel", callback(+[](GtkGesture*, GdkEventSequence*, gpointer data) {
                         DesktopWindow* window = self(data);
                         window->input_.pointerCancelled(
                             window->toModel(window->pointer_.x, window->pointer_.y));
                     }),
                     this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drag));

    // Secondary button: what a long press opens.
    GtkGesture* secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    g_signal_connect(secondary, "pressed",
                     callback(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
                         self(data)->input_.secondaryClick(self(data)->toModel(x, y));
                     }),
                     this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(secondary));

    // Where the pointer is, for the wheel: scroll events carry no position.
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion",
                     callback(+[](GtkEventControllerMotion*, double x, double y, gpointer data) {
                         self(data)->pointer_ = {x, y};
                     }),
                     this);
    g_signal_connect(motion, "enter",
                     callback(+[](GtkEventControllerMotion*, double x, double y, gpointer data) {
                         self(data)->pointer_ = {x, y};
                     }),
                     this);
    gtk_widget_add_controller(area_, motion);

    // A picture-only button names itself beside a pointer resting on it, in its screen-reader words.
    gtk_widget_set_has_tooltip(area_, TRUE);
    g_signal_connect(area_, "query-tooltip",
                     callback(+[](GtkWidget*, int x, int y, gboolean keyboard, GtkTooltip* tooltip,
                                  gpointer data) -> gboolean {
                         DesktopWindow* window = self(data);
                         if (keyboard)
                             return FALSE;
                         Rect area;
                         const std::string text = window->input_.toolTip(window->toModel(x, y), area);
                         if (text.empty())
                             return FALSE;
                         gtk_tooltip_set_text(tooltip, text.c_str());
                         const double zoom = window->zoom_;
                         const GdkRectangle tip{
                             static_cast<int>(area.x() * zoom), static_cast<int>(area.y() * zoom),
                             static_cast<int>(area.width() * zoom), static_cast<int>(area.height() * zoom)};
                         gtk_tooltip_set_tip_area(tooltip, &tip);
                         return TRUE;
                     }),
                     this);

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(
        scroll, "scroll",
        callback(+[](GtkEventControllerScroll* controller, double dx, double dy, gpointer data) -> gboolean {
            DesktopWindow* window = self(data);
            ScrollEvent event;
            event.location = window->toModel(window->pointer_.x, window->pointer_.y);
            event.modifiers =
                modifiersOf(gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller)));
            // A wheel reports notches, a trackpad distances in the area's units.
            event.precise = gtk_event_controller_scroll_get_unit(controller) != GDK_SCROLL_UNIT_WHEEL;
            event.dx = event.precise ? dx / window->zoom_ : dx;
            event.dy = event.precise ? dy / window->zoom_ : dy;
            return window->input_.scroll(event);
        }),
        this);
    gtk_widget_add_controller(area_, scroll);

    GtkGesture* pinch = gtk_gesture_zoom_new();
    g_signal_connect(
        pinch, "begin",
        callback(+[](GtkGesture*, GdkEventSequence*, gpointer data) { self(data)->pinchScale_ = 1; }), this);
    g_signal_connect(pinch, "scale-changed",
                     callback(+[](GtkGestureZoom* gesture, double scale, gpointer data) {
                         DesktopWindow* window = self(data);
                         double x = 0, y = 0;
                         gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &x, &y);
                         if (window->pinchScale_ > 0 && scale > 0)
                             window->input_.zoom(window->toModel(x, y), scale / window->pinchScale_, false);
                         window->pinchScale_ = scale;
                     }),
                     this);
    g_signal_connect(pinch, "end", callback(+[](GtkGesture* gesture, GdkEventSequence*, gpointer data) {
                         double x = 0, y = 0;
                         gtk_gesture_get_bounding_box_center(gesture, &x, &y);
                         self(data)->input_.zoom(self(data)->toModel(x, y), 1, true);
                     }),
                     this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(pinch));

    // Text through the input method (dead keys, compose, CJK); other keys by meaning.
    im_ = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(im_, area_);
    g_signal_connect(im_, "commit", callback(+[](GtkIMContext*, const char* text, gpointer data) {
                         self(data)->input_.text(text);
                     }),
                     this);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(keys), im_);
    g_signal_connect(keys, "key-pressed",
                     callback(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                  gpointer data) -> gboolean {
                         const std::optional<KeyEvent> key = keyEventOf(keyval, state);
                         if (!key)
                             return FALSE;
                         DesktopWindow* window = self(data);
                         // Another program's files or picture go to the screen that takes them, before
                         // the screens' own paste.
                         if (key->isShortcut('v') && window->input_.outsidePaste())
                             return TRUE;
                         window->input_.key(*key);
                         // Tab never leaves the drawing area: focus moves inside the model.
                         return TRUE;
                     }),
                     this);
    gtk_widget_add_controller(area_, keys);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", callback(+[](GtkEventControllerFocus*, gpointer data) {
                         gtk_im_context_focus_in(self(data)->im_);
                     }),
                     this);
    g_signal_connect(focus, "leave", callback(+[](GtkEventControllerFocus*, gpointer data) {
                         gtk_im_context_focus_out(self(data)->im_);
                     }),
                     this);
    gtk_widget_add_controller(area_, focus);

    // Files and folders dropped from other programs, offered as a file list; always a copy.
    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    g_signal_connect(
        drop, "drop",
        callback(+[](GtkDropTarget*, const GValue* value, double x, double y, gpointer data) -> gboolean {
            DesktopWindow* window = self(data);
            if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST))
                return FALSE;
            DropEvent drop;
            drop.location = window->toModel(x, y);
            GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
            for (GSList* item = files; item; item = item->next)
                if (char* path = g_file_get_path(G_FILE(item->data))) {
                    drop.items.emplace_back(path);
                    g_free(path);
                }
            g_slist_free(files);
            if (!window->input_.drop(drop))
                log(LogLevel::Info, "dropped items ignored: no folder is shown");
            return TRUE;
        }),
        this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(drop));
}

} // namespace vx::hosts::gtk
