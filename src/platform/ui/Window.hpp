#pragma once

#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Touch.hpp"
#include "platform/ui/View.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {

class ViewController;
struct DropEvent;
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

    // ---- Input from hosts (window points). Pointers and automation take these same paths. ----
    // One finger of a touch sequence: Began, then Moved as it goes, then Ended (or Cancelled). The
    // window keeps the finger's touch between phases, counts quick repeated taps at one place, and
    // sends the phase through sendEvent.
    // `modifiers` are the keys held as it goes down (a pointer's Ctrl+click).
    void sendFinger(int finger, TouchPhase phase, Point location, unsigned modifiers = 0);
    // A whole tap at a point (down and up at once).
    void sendTap(Point location);
    // A key for the first responder, up the responder chain; unhandled Tab, Escape and Return are
    // the window's (focus order, cancel or back, an alert's default button). Answers whether
    // anything took it.
    bool sendKey(const KeyEvent& key);
    // Text committed by a keyboard or input method, for the first responder.
    bool sendText(const std::string& text);
    // A wheel or trackpad scroll at a point: the nearest scroller under it moves; with Control held
    // it zooms instead.
    bool sendScroll(const ScrollEvent& scroll);
    // A pinch at a point: the nearest zooming scroll view under it scales by `factor`; `ended`
    // closes the gesture.
    bool sendZoom(Point location, double factor, bool ended);
    // A secondary click (a mouse's right button) at a point: the view under it, then each view
    // holding it, is asked to open what a hold would (View::secondaryClick). Answers whether one did.
    bool sendSecondaryClick(Point location);
    // What a pointer resting at a point shows beside it: the tip of the view under it or of the
    // nearest view holding it, and where that view lies (window points). Empty text: nothing.
    struct ToolTip {
        std::string text;
        Rect area;
    };
    ToolTip toolTipAt(Point location);

    // ---- What other programs hand over (hosts). Nothing beneath the passcode lock takes it. ----
    // Items dropped at a point: offered to the screen under the point and the screens holding it,
    // then to the screens on show, until one takes them. Answers whether one did.
    bool sendDrop(const DropEvent& drop);
    // The shortcut's paste of another program's files or picture (ExternalClipboard): offered to the
    // screen with the focus and those holding it, then to the screens on show. False when the
    // desktop's clipboard offers none or no screen took them; the key is then the screens' own.
    bool sendOutsidePaste();
    // The screens a person sees and acts on: the front screen and, beside it in a split view, the
    // other column's top screen unless the split hides it.
    std::vector<ViewController*> screensOnShow() const;

    // The screen in front: modal screens, the top of navigation stacks, the selected tab and the
    // split view's detail followed from the root screen.
    ViewController* topViewController() const;
    // What covers the window: a screen presented anywhere in the tree (by a split's column too),
    // followed to its top, else topViewController().
    ViewController* frontScreen() const;

    bool keyDown(const KeyEvent& key) override;

    // The fingers down now (from sendFinger).
    std::vector<Touch*> activeTouches() const;

    // The front-most visible view that keeps input to itself (the passcode lock), else null.
    View* inputBarrier() const;
    // Whether a view may take input while `barrier` shows: inside it or painted above it.
    static bool reachable(const View* view, const View* barrier);
    // The views Tab moves through, in order (inside the input barrier when there is one).
    std::vector<View*> focusOrder() const;

    // Whoever shows the window; null when nobody does (drawing requests are then dropped).
    Host* host() const { return host_; }
    void setHost(Host* host) { host_ = host; }
    // Redraws asked for by changes since the window was made; those asked while it draws (a spinner's
    // next step) are the animations' and not counted.
    std::uint64_t changesAsked() const { return changesAsked_; }
    // Where the ring round a view with the keyboard lies (window points, just outside the view).
    static Rect focusRingFrame(const View& view);
    // A region in window points must be drawn again.
    void invalidate(Rect rect);
    // Runs `task` once the frame on its way has gone to the display (at once when nobody shows the
    // window): work that can wait, such as drawing what is out of sight, then leaves the processor to
    // that frame.
    void afterNextFrame(std::function<void()> task);
    // The same for an animation's next step, asked by the clock: not counted as a change.
    void invalidateStep(Rect rect);
    // Draws the window's tree for the given region (window points).
    void paint(Painter& painter, Rect dirty);
    // Parts (window points) that painting covers opaquely, whatever lay there before: the window's
    // own background, the opaque views in it, the status bar.
    std::vector<Rect> opaqueParts() const;
    // A view's content scrolled by `delta` (window points) and moves as it was drawn: the host moves
    // what it shows of the view; what came into view, the view's overlay (`overlayBefore` where it
    // was, window points) and all that is painted over the view are drawn again.
    void contentMoved(const View& view, Point delta, Rect overlayBefore);

protected:
    void didAddSubview(View* subview) override;
    void layoutSubviews() override;

private:
    std::uint64_t changesAsked_ = 0;
    bool painting_ = false;
    struct Tracking {
        std::weak_ptr<Touch> touch;
        std::vector<std::weak_ptr<View>> watchers; // the hit view and its ancestors, innermost first
        std::weak_ptr<View> view;
        bool viewShared = false;
        std::weak_ptr<View> owner; // the watcher that took the touch over
        bool owned = false;
    };
    // Shows the touch to its watchers; false when one of them has it now and the hit view must not.
    bool deliverAfterTracking(Touch& touch);
    View* hitForInput(Point location);
    View* scrollTargetAt(Point location);
    bool moveFocus(bool backwards);
    // The split's column holding a view, else null (a single screen).
    const View* paneOf(const View* view) const;
    // Whether views painted in front hide all of a view that shows.
    static bool coveredInFront(const View& view);
    // The first responder while keys sent to it can show: in this window, shown, not beneath the
    // front screen; else null.
    View* usableResponder() const;
    // A click at `hit`: a click inside a list gives that list the keyboard (unless a field in the same
    // pane is being typed in); elsewhere the keyboard goes to the list of its pane unless it is in that
    // pane already.
    void focusPaneOf(View& hit);
    // Offers something handed over to the screen owning `under` and its holders, then to the screens
    // on show, each once, until `take` answers true.
    bool offerToScreens(const View* under, const std::function<bool(ViewController&)>& take);
    void drawFocusRing(Painter& painter, Rect dirty);
    // The deepest screen whose view holds `view`, else null.
    ViewController* controllerOwning(const View* view) const;
    // The screen in front within `controller`: its modal screens, navigation tops, selected tab, detail.
    static ViewController* topFrom(ViewController* controller);
    // Asks the screens of the first responder, then those of the front screen, for a shortcut.
    bool screenKeyCommand(const KeyEvent& key);
    // With nothing focused, a list key or typed text goes to the front screen's list.
    View* frontList() const;
    View* focusFrontList();
    // The screen presented over all others, if one is, and its view.
    ViewController* frontModal() const;
    View* frontModalView() const;
    // Beneath that screen: the list a viewer was opened from keeps its focus for when the viewer
    // goes, but takes no keys meanwhile.
    bool beneathFrontModal(const View& view) const;

    std::shared_ptr<ViewController> rootViewController_;
    std::shared_ptr<StatusBar> statusBar_;
    Host* host_ = nullptr;
    std::map<int, std::shared_ptr<Touch>> fingers_;
    std::map<const Touch*, Tracking> tracking_;
    Point lastTapLocation_;
    std::chrono::steady_clock::time_point lastTapTime_;
    int lastTapCount_ = 0;
};

} // namespace vx::platform::ui
