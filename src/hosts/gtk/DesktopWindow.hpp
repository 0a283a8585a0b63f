#pragma once

#include "hosts/gtk/ModelInput.hpp"
#include "hosts/gtk/SurfaceTiles.hpp"
#include "hosts/gtk/WebViewOverlay.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/ui/Painter.hpp"
#include "render/BackingStore.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _GtkIMContext GtkIMContext;

namespace vx::platform::ui {
class Window;
}

namespace vx::hosts::gtk {

struct DesktopWindowOptions {
    std::string title = "Vantorilex";
    // The model window's size in points when the window opens.
    platform::ui::Size initialSize{1024, 768};
    // Device pixels per point; else the display's own scale factor.
    std::optional<double> scale;
};

// The desktop window: one GTK window with one canvas widget that shows the UI model's window. The model
// stays the only source of truth: the area paints it and forwards pointer, scroll and key input, drops
// and the paste of other programs' files to it;
// resizing the window resizes the model's window (its orientation taken from the aspect).
//
// Needs gtk_init() done and a GlibPump running; main thread only.
class DesktopWindow : public platform::ui::Host {
public:
    using Clock = std::chrono::steady_clock;
    struct Callbacks {
        std::function<void()> closeRequested;               // the user closed the window
        std::function<void(bool hidden)> visibilityChanged; // minimised or hidden, and back
        std::function<void(platform::ui::Size)> resized;    // new size in points
        std::function<void()> firstFrame;                   // the first frame was drawn
    };

    DesktopWindow(std::shared_ptr<platform::ui::Window> model, DesktopWindowOptions options,
                  Callbacks callbacks);
    ~DesktopWindow() override;
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    void present();
    // When the first frame was drawn, if it was.
    std::optional<Clock::time_point> firstFrameTime() const { return firstFrame_; }
    // Frames drawn since the window was made.
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    GtkWidget* widget() const { return window_; }

    // Host
    void invalidate(platform::ui::Rect rect) override;
    void scheduleFrame() override;
    void moveDrawn(platform::ui::Rect rect, platform::ui::Point delta) override;
    void afterNextFrame(std::function<void()> task) override;

    // Model points per window unit and back.
    double zoom() const { return zoom_; }

private:
    void draw(GtkSnapshot* snapshot, int width, int height);
    void followSize(int width, int height);
    platform::ui::Point toModel(double x, double y) const;
    void connectInput();
    void updateZoom();
    // Lays the web views over the area once the model has settled (not while GTK draws).
    void scheduleWebViewSync();
    void queueDraw();
    // Whether the frame asked now waits for its paced time (asked of GLib then); see kPacedFrame.
    bool framePaced();
    void invalidateAnimated();
    void runAfterFrame();

    std::shared_ptr<platform::ui::Window> model_;
    DesktopWindowOptions options_;
    Callbacks callbacks_;
    ModelInput input_;
    cairo_surface_t* framePool_ = nullptr; // holdFramePool, once the first frame is drawn
    unsigned poolSource_ = 0;
    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    std::unique_ptr<WebViewOverlay> webViews_;
    unsigned syncSource_ = 0;
    // The next animation frame, asked of GTK's frame clock.
    unsigned frameTick_ = 0;
    // A redraw asked while a frame was drawn, looked at a little later.
    static constexpr unsigned kClockRedrawMs = 33;
    unsigned redrawSource_ = 0;
    bool drawing_ = false;
    // Work that waits for the frame on its way to reach the display, and the watch that runs it if
    // no frame comes.
    std::vector<std::function<void()>> afterFrame_;
    unsigned afterFrameSource_ = 0;
    static constexpr unsigned kAfterFrameLimitMs = 100;
    std::uint64_t framesDrawn_ = 0;
    // While packets go out whose answers are due at once (one within kAnswerSpan), frames come at
    // most once per kPacedFrame: the progress line, a spinner's steps and animations, not what the
    // person does.
    static constexpr std::chrono::milliseconds kPacedFrame{250}, kAnswerSpan{250}, kInputSpan{1000};
    Clock::time_point frameAt_{};
    Clock::time_point inputAt_{};
    unsigned pacedSource_ = 0;
    bool animationPaced_ = false; // the paced frame is an animation's
    // The window's pixels between frames: a frame draws only what changed (a spinner's square, a
    // progress line) and copies the rest.
    render::BackingStore backing_;
    SurfaceTiles tiles_;
    GtkIMContext* im_ = nullptr;
    double zoom_ = 1;
    platform::ui::Point pointer_; // last pointer position over the area, in area units
    double pinchScale_ = 1;       // the pinch's scale at its last step
    bool hidden_ = false;
    std::optional<Clock::time_point> firstFrame_;
};

} // namespace vx::hosts::gtk
