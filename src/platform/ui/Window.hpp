#pragma once

#include "platform/ui/Touch.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace vx::platform::ui {

class ViewController;
class Host;
class Painter;

// A top-level view: holds the root screen and delivers touch events to the views they hit. Main thread
// only, as every view.
class Window : public View {
public:
    explicit Window(Rect frame = {});
    ~Window() override;
    std::string className() const override { return "UIWindow"; }

    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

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

private:
    std::shared_ptr<ViewController> rootViewController_;
    Host* host_ = nullptr;
};

} // namespace vx::platform::ui
