#pragma once

#include "platform/ui/Touch.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace vx::platform::ui {

class ViewController;
class Host;
class Painter;
class StatusBar;

// The window's layers, back to front: screens, popovers, alerts and sheets, the passcode lock, panels
// the lock itself shows, the keyboard. Views added plainly join the screens' layer.
enum class WindowLayer : int {
    Content = 0,
    Popover = 10,
    Panel = 20,
    Lock = 30,
    AboveLock = 40,
    Keyboard = 50
};

// A top-level view: holds the root screen and delivers touch events to the views they hit. Main thread
// only, as every view.
class Window : public View {
public:
    explicit Window(Rect frame = {});
    ~Window() override;
    std::string className() const override { return "UIWindow"; }

    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Adds a view in one of the window's layers, in front of what that layer holds.
    void addSubviewInLayer(const std::shared_ptr<View>& view, WindowLayer layer);
    // The layer a subview of the window lies in.
    static WindowLayer layerOf(const View& view) { return static_cast<WindowLayer>(view.layer()); }
    // The status bar, drawn over the window's top while the application shows one.
    StatusBar& statusBar();

    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // Gives each touch its view (hit-tested when it begins) and sends the phases to those views.
    virtual void sendEvent(Event& event);

    // One touch at a point, for hosts and tests: builds the event and sends it.
    Event sendTouch(TouchPhase phase, Point location, int tapCount = 1, View* view = nullptr);

    // Whoever shows the window; null when nobody does (drawing requests are then dropped).
    Host* host() const { return host_; }
    void setHost(Host* host) { host_ = host; }
    // A region in window points must be drawn again.
    void invalidate(Rect rect);
    // Draws the window's tree for the given region (window points).
    void paint(Painter& painter, Rect dirty);

protected:
    void didAddSubview(View* subview) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ViewController> rootViewController_;
    std::shared_ptr<StatusBar> statusBar_;
    Host* host_ = nullptr;
};

} // namespace vx::platform::ui
