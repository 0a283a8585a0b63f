#pragma once

#include "platform/graphics/Geometry.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::foundation {
struct Notification;
}

namespace vx::platform::ui {

class ApplicationDelegate;
class View;
class ViewController;
class Window;

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

enum class ApplicationState { Active, Inactive, Background };

// Notification names posted by the application, as the platform named them.
inline constexpr std::string_view DidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr std::string_view WillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view DidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view WillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view DidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view WillTerminateNotification = "UIApplicationWillTerminateNotification";
// The desktop window's host gave the window its size (once).
inline constexpr std::string_view WindowSizeKnownNotification = "VXApplicationWindowSizeKnownNotification";
// Posted by the keyboard, its window as the object, when it shows or takes a new frame, and before
// it hides; the user info holds its end frame in that window's coordinates and the
// duration views moving with it take.
inline constexpr std::string_view KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr std::string_view KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr std::string_view KeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";

// The one application object: device facts, screen, windows and the process-wide UI switches.
// Everything but the two activity switches belongs to the main thread.
class Application {
public:
    static Application& sharedApplication();

    // Back to a fresh phone application with no windows (for hosts that start over and tests).
    void reset();

    // Device, chosen at start.
    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    // Also sets the main screen's bounds to the device's.
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
    bool isPad() const { return idiom_ == UserInterfaceIdiom::Pad; }
    const std::string& deviceModel() const { return deviceModel_; }
    void setDeviceModel(std::string model) { deviceModel_ = std::move(model); }
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
    // The local time zone's name; empty when it has none.
    const std::string& timeZoneName() const { return timeZoneName_; }
    void setTimeZoneName(std::string name) { timeZoneName_ = std::move(name); }

    // Screen: 320x480 on the phone, 768x1024 on the tablet, in portrait.
    Rect screenBounds() const;
    // The screen less the status bar, for the current status-bar orientation.
    Rect applicationFrame() const;
    InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(InterfaceOrientation orientation) { statusBarOrientation_ = orientation; }
    // In a desktop window no phone status bar is drawn, whatever a screen asks: the window has a title
    // bar of its own, and the screens get the height.
    bool isStatusBarHidden() const { return statusBarHidden_ || inDesktopWindow_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    // Shown in a window of a desktop, with a mouse and a keyboard, never rotated by the device.
    bool isInDesktopWindow() const { return inDesktopWindow_; }
    void setInDesktopWindow(bool inWindow) { inDesktopWindow_ = inWindow; }
    // A desktop window takes its size from its host once it is on screen; until then its frame is
    // the screen's default. What is asked for once at a pane's size (an ad slot) waits for it.
    bool isWindowSizeKnown() const { return !inDesktopWindow_ || windowSizeKnown_; }
    // The host gave the window its size: the first time, WindowSizeKnownNotification is posted.
    void windowSizeBecameKnown();
    // The user turned the device: the key window's screen is asked and rotates when it agrees; the
    // windows then take the turned screen's size.
    void rotateTo(InterfaceOrientation orientation, double duration = 0.3);
    // The screen a host shows the application on: any size; its aspect gives the orientation (wider
    // than high is landscape, when the key window's screen agrees). Windows follow, their views
    // autoresizing, and the root screen takes the application frame.
    void setScreenSize(Size size);
    // The screen's bounds as the current orientation shows them.
    Rect orientedScreenBounds() const;

    // Keeps the device awake while set; callable from any thread.
    void setIdleTimerDisabled(bool disabled);
    bool isIdleTimerDisabled() const;
    // Told each change of the switch, in order, on the thread that made it (a host asks the desktop
    // to keep the screen on); keep it short and do not call back.
    void setIdleTimerObserver(std::function<void(bool disabled)> observer);
    void setNetworkActivityIndicatorVisible(bool visible);
    bool isNetworkActivityIndicatorVisible() const;

    // Windows, front-most last.
    const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }
    void addWindow(const std::shared_ptr<Window>& window);
    void removeWindow(const Window* window);
    Window* keyWindow() const { return keyWindow_; }
    void setKeyWindow(Window* window) { keyWindow_ = window; }

    // The on-screen keyboard: a view (platform class "UIPeripheralHostView") covering the bottom 216
    // points (264 on the tablet) of the key window, over everything, while text is edited; with no
    // key window it gets a window of its own.
    void showKeyboard();
    void hideKeyboard();
    bool isKeyboardShown() const { return keyboardView_ != nullptr; }
    // A keyboard notification's end frame and duration (zero when it carries none).
    static Rect keyboardEndFrame(const foundation::Notification& notification);
    static double keyboardAnimationDuration(const foundation::Notification& notification);

    View* firstResponder() const { return firstResponder_; }
    void setFirstResponder(View* view) { firstResponder_ = view; }

    // Opening another application by URL: recorded; the answer is whether it could be opened.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void setURLOpener(std::function<bool(const std::string&)> opener) { urlOpener_ = std::move(opener); }

    // Quitting: runs the exit hook (a host ends the process there; tests record it).
    void exit(int code);
    void setExitHook(std::function<void(int)> hook) { exitHook_ = std::move(hook); }

    // Lifecycle, in the platform's order of delegate calls and notifications.
    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationState applicationState() const { return state_; }
    bool finishLaunching();
    bool handleOpenURL(const std::string& url);
    void enterBackground();
    void enterForeground();
    void terminate();
    // Low memory: the delegate, then the notification, then every live screen.
    void receiveMemoryWarning();

    // Live screens, for memory warnings; screens register themselves.
    void registerViewController(ViewController* controller);
    void unregisterViewController(ViewController* controller);

private:
    Application() = default;
    void layoutWindows();
    // The keyboard's frame in its window's coordinates.
    Rect keyboardFrame() const;
    void postKeyboardNotification(std::string_view name, Rect endFrame);

    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    std::string deviceModel_ = "iPhone";
    std::string systemVersion_ = "5.0";
    std::string timeZoneName_;
    InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
    bool statusBarHidden_ = false;
    bool inDesktopWindow_ = false;
    bool windowSizeKnown_ = false;
    std::atomic<bool> idleTimerDisabled_{false};
    std::mutex idleTimerMutex_;
    std::function<void(bool)> idleTimerObserver_;
    std::atomic<bool> networkActivityVisible_{false};
    std::vector<std::shared_ptr<Window>> windows_;
    Window* keyWindow_ = nullptr;
    std::shared_ptr<Window> keyboardWindow_;
    std::shared_ptr<View> keyboardView_;
    View* firstResponder_ = nullptr;
    std::vector<std::string> openedURLs_;
    std::function<bool(const std::string&)> urlOpener_;
    std::function<void(int)> exitHook_;
    ApplicationDelegate* delegate_ = nullptr;
    ApplicationState state_ = ApplicationState::Inactive;
    std::mutex controllersMutex_;
    std::vector<ViewController*> controllers_;
};

} // namespace vx::platform::ui
