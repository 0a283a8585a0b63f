#pragma once

#include "platform/ui/Touch.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace vx::platform::ui {

class ViewController;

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

private:
    std::shared_ptr<ViewController> rootViewController_;
};

} // namespace vx::platform::ui
