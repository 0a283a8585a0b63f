/*
 * Runs the single application object: device idiom and screen bounds, orientation and window
 * layout, the on-screen keyboard, the idle and activity switches, URL opening and the lifecycle.
 * Keyboard state lives in keyboardView_, keyboardWindow_ and the file-level hardwareEditing flag.
 * showKeyboard, hideKeyboard and layoutWindows all report through postKeyboardNotification, whose
 * end frame comes from keyboardFrame. Lifecycle methods call the delegate first and then post the
 * matching notification, changing state_ between the steps in a fixed order. View controllers sit
 * in a mutex-guarded list that receiveMemoryWarning walks.
 */
#include "platform/ui/Application.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/ThreadCheck.hpp"
#include "platform/graphics/Screen.hpp"
#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/KeyboardHostView.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace vx::platform::ui {

using foundation::NotificationCenter;

namespace {
// How long the keyboard takes to come or go.
constexpr double kKeyboardDuration = 0.25;
// Editing with a hardware keyboard: its show went out and its hide has not yet (main thread only,
// as the one application object).
bool hardwareEditing = false;
} // namespace

// Never destroyed: views and screens released during exit still reach it.
Application& Application::sharedApplication() {
    static Application* application = new Application;
    return *application;
}

// A second call while a keyboard or hardware editing is active does nothing, so no duplicate
// will-show notification is posted.
void Application::showKeyboard() {
    if (keyboardView_ || keyboardWindow_ || hardwareEditing)
        return;
    // The flag is set before posting, so the notification's object is the key window and
    // keyboardFrame takes its zero-height branch.
    if (KeyboardHostView::hasHardwareKeyboard()) {
        hardwareEditing = true;
        postKeyboardNotification(KeyboardWillShowNotification, keyboardFrame());
        return;
    }
    const Rect screen = orientedScreenBounds();
    const double h = isPad() ? 264 : 216;
    // On a portrait phone the screen is 320x480, giving (0, 264, 320, 216). In landscape it is
    // 480x320, giving (0, 104, 480, 216).
    keyboardView_ = std::make_shared<KeyboardHostView>(Rect(0, screen.height() - h, screen.width(), h));
    // Keeps the keyboard pinned to the bottom edge and stretched across when layoutWindows resizes
    // its window.
    keyboardView_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    // In the key window's own tree, over everything, so that it is drawn and touched with the window.
    if (keyWindow_) {
        keyWindow_->addSubviewInLayer(keyboardView_, WindowLayer::Keyboard);
    } else {
        // The window gets the oriented screen's size. It is added to windows_ but not made key.
        keyboardWindow_ = std::make_shared<Window>(screen);
        keyboardWindow_->addSubview(keyboardView_);
        addWindow(keyboardWindow_);
    }
    postKeyboardNotification(KeyboardWillShowNotification, keyboardFrame());
}

Rect Application::keyboardFrame() const {
    // With a hardware keyboard nothing covers the window, so the frame is an empty strip along its
    // bottom edge. For a 320x480 key window that is (0, 480, 320, 0).
    if (hardwareEditing) {
        const Rect window = keyWindow_ ? keyWindow_->bounds() : orientedScreenBounds();
        return {0, window.maxY(), window.width(), 0};
    }
    // With no keyboard view the result is an empty Rect.
    return keyboardView_ ? keyboardView_->convertRect(keyboardView_->bounds(), nullptr) : Rect();
}

void Application::hideKeyboard() {
    // The will-hide notification goes out while the flag is still set, so it carries the key
    // window and the hardware frame. Only then is the flag cleared.
    if (hardwareEditing) {
        postKeyboardNotification(KeyboardWillHideNotification, keyboardFrame());
        hardwareEditing = false;
        return;
    }
    if (keyboardView_) {
        // It leaves downwards: its end frame lies just below the window.
        const Rect frame = keyboardFrame();
        const Window* window = keyboardView_->window();
        // For a 216-point keyboard at y 264 in a 480-high window, the offset is 216 and the end
        // frame is (0, 480, 320, 216). Without a window, the frame's own bottom is used instead.
        const double below = window ? window->bounds().height() : frame.maxY();
        postKeyboardNotification(KeyboardWillHideNotification, frame.offsetBy(0, below - frame.y()));
    }
    // The member is emptied before removeFromSuperview runs, so isKeyboardShown is already false
    // during the removal.
    if (auto view = std::move(keyboardView_)) {
        keyboardView_.reset();
        view->removeFromSuperview();
    }
    // A keyboard window exists only when there was no key window at show time.
    if (!keyboardWindow_)
        return;
    auto window = std::move(keyboardWindow_);
    keyboardWindow_.reset();
    // The local reference keeps the window alive until this function returns.
    removeWindow(window.get());
}

void Application::postKeyboardNotification(std::string_view name, Rect endFrame) {
    // The object is the keyboard's window, or the key window during hardware editing, or null. The
    // end frame travels as an array of x, y, width and height, which keyboardEndFrame reads back.
    NotificationCenter::defaultCenter().postNotification(
        std::string(name), keyboardView_ ? keyboardView_->window() : hardwareEditing ? keyWindow_ : nullptr,
        {{std::string(KeyboardFrameEndUserInfoKey),
          foundation::Value::Array{endFrame.x(), endFrame.y(), endFrame.width(), endFrame.height()}},
         {std::string(KeyboardAnimationDurationUserInfoKey), kKeyboardDuration}});
}

Rect Application::keyboardEndFrame(const foundation::Notification& notification) {
    const auto found = notification.userInfo.find(std::string(KeyboardFrameEndUserInfoKey));
    // A missing key, a value that is not an array, or any length other than four gives an empty
    // Rect.
    if (found == notification.userInfo.end() || !found->second.isArray() ||
        found->second.asArray().size() != 4)
        return {};
    const auto& f = found->second.asArray();
    return {f[0].asReal(), f[1].asReal(), f[2].asReal(), f[3].asReal()};
}

double Application::keyboardAnimationDuration(const foundation::Notification& notification) {
    const auto found = notification.userInfo.find(std::string(KeyboardAnimationDurationUserInfoKey));
    // A missing key or a non-numeric value gives 0.
    return found != notification.userInfo.end() && found->second.isNumber() ? found->second.asReal() : 0;
}

void Application::reset() {
    keyboardWindow_.reset();
    keyboardView_.reset();
    // The idle switch is stored directly, so the idle timer observer is not told of this change.
    KeyboardHostView::setHardwareKeyboard(false);
    hardwareEditing = false;
    // Windows are released only after windows_, keyWindow_ and firstResponder_ are cleared. While
    // their last references drop, the application no longer points into them.
    auto windows = std::move(windows_);
    windows_.clear();
    keyWindow_ = nullptr;
    firstResponder_ = nullptr;
    windows.clear();
    // This also puts the main screen back to 320x480.
    setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    deviceModel_ = "iPhone";
    systemVersion_ = "5.0";
    timeZoneName_.clear();
    statusBarOrientation_ = InterfaceOrientation::Portrait;
    statusBarHidden_ = false;
    inDesktopWindow_ = false;
    windowSizeKnown_ = false;
    idleTimerDisabled_ = false;
    networkActivityVisible_ = false;
    openedURLs_.clear();
    urlOpener_ = nullptr;
    exitHook_ = nullptr;
    delegate_ = nullptr;
    state_ = ApplicationState::Inactive;
}

void Application::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    idiom_ = idiom;
    graphics::Screen::setMainBounds(idiom == UserInterfaceIdiom::Pad ? Rect(0, 0, 768, 1024)
                                                                     : Rect(0, 0, 320, 480));
}

Rect Application::screenBounds() const {
    return graphics::Screen::mainBounds();
}

Rect Application::applicationFrame() const {
    const Rect screen = screenBounds();
    // In portrait with the bar shown, the frame is (0, 20, 320, 460). In landscape it is (0, 20,
    // 480, 300). A desktop window counts as bar hidden, so the bar is 0.
    const double bar = isStatusBarHidden() ? 0 : 20;
    if (isPortrait(statusBarOrientation_))
        return {0, bar, screen.width(), screen.height() - bar};
    return {0, bar, screen.height(), screen.width() - bar};
}

void Application::windowSizeBecameKnown() {
    // The notification is posted once; later calls return here.
    if (windowSizeKnown_)
        return;
    windowSizeKnown_ = true;
    NotificationCenter::defaultCenter().postNotification(std::string(WindowSizeKnownNotification));
}

void Application::rotateTo(InterfaceOrientation orientation, double duration) {
    VX_ASSERT_MAIN_THREAD();
    // Nothing happens for the current orientation, with no key window, or with no root controller.
    if (orientation == statusBarOrientation_ || !keyWindow_ || !keyWindow_->rootViewController())
        return;
    const auto root = keyWindow_->rootViewController();
    if (!root->shouldAutorotateToInterfaceOrientation(orientation))
        return;
    // willRotate sees the old orientation. The orientation then changes and windows are laid out
    // before willAnimate, and didRotate gets the old one. The duration is only handed to the
    // callbacks.
    const InterfaceOrientation from = statusBarOrientation_;
    root->willRotateToInterfaceOrientation(orientation, duration);
    statusBarOrientation_ = orientation;
    layoutWindows();
    root->willAnimateRotationToInterfaceOrientation(orientation, duration);
    root->didRotateFromInterfaceOrientation(from);
}

Rect Application::orientedScreenBounds() const {
    const Rect screen = screenBounds();
    // Landscape swaps the sides: 320x480 becomes (0, 0, 480, 320).
    return isPortrait(statusBarOrientation_) ? screen : Rect(0, 0, screen.height(), screen.width());
}

void Application::setScreenSize(Size size) {
    VX_ASSERT_MAIN_THREAD();
    // Sizes with a zero or negative side are ignored.
    if (size.width <= 0 || size.height <= 0)
        return;
    // Bounds are stored in portrait, shorter side as width: 1024x600 gives 600x1024 and asks for
    // LandscapeLeft.
    graphics::Screen::setMainBounds(
        {0, 0, std::min(size.width, size.height), std::max(size.width, size.height)});
    const InterfaceOrientation wanted =
        size.width > size.height ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait;
    // Only a change between portrait and landscape rotates, so LandscapeRight stays as it is. If
    // the root controller refuses, the old orientation remains and layout still follows.
    if (isPortrait(wanted) != isPortrait(statusBarOrientation_))
        rotateTo(wanted, 0);
    layoutWindows();
}

void Application::layoutWindows() {
    const Rect screen = orientedScreenBounds();
    // A copy is iterated so that windows added or removed while frames change do not disturb the
    // loop.
    for (const auto& window : std::vector<std::shared_ptr<Window>>(windows_)) {
        window->setFrame(screen);
        // Only views already loaded are resized; none is loaded here.
        if (const auto& root = window->rootViewController(); root && root->isViewLoaded())
            root->view()->setFrame(applicationFrame());
    }
    // The keyboard kept its place at the bottom: what moves with it follows.
    if (keyboardView_ || hardwareEditing)
        postKeyboardNotification(KeyboardWillShowNotification, keyboardFrame());
}

void Application::setIdleTimerDisabled(bool disabled) {
    std::lock_guard lock(idleTimerMutex_);
    // exchange returns the old value, so the observer hears only real changes. The lock keeps its
    // calls in the order of the changes.
    if (idleTimerDisabled_.exchange(disabled) != disabled && idleTimerObserver_)
        idleTimerObserver_(disabled);
}

void Application::setIdleTimerObserver(std::function<void(bool)> observer) {
    std::lock_guard lock(idleTimerMutex_);
    idleTimerObserver_ = std::move(observer);
}

bool Application::isIdleTimerDisabled() const {
    return idleTimerDisabled_.load();
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    networkActivityVisible_.store(visible);
}

bool Application::isNetworkActivityIndicatorVisible() const {
    return networkActivityVisible_.load();
}

void Application::addWindow(const std::shared_ptr<Window>& window) {
    VX_ASSERT_MAIN_THREAD();
    // A window already present is not added twice. Order of adding is the front-to-back order,
    // front-most last.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        windows_.push_back(window);
}

void Application::removeWindow(const Window* window) {
    VX_ASSERT_MAIN_THREAD();
    // Removing the key window leaves no key window.
    if (keyWindow_ == window)
        keyWindow_ = nullptr;
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [window](const auto& w) { return w.get() == window; }),
                   windows_.end());
}

bool Application::openURL(const std::string& url) {
    // Recorded even when it cannot be opened.
    openedURLs_.push_back(url);
    return canOpenURL(url);
}

bool Application::canOpenURL(const std::string& url) const {
    // Without an opener every URL counts as openable.
    return urlOpener_ ? urlOpener_(url) : true;
}

void Application::exit(int code) {
    // Without a hook nothing happens and the call returns.
    if (exitHook_)
        exitHook_(code);
}

bool Application::finishLaunching() {
    // The state becomes Active and did-become-active goes out even when the delegate returns
    // false.
    const bool ok = delegate_ ? delegate_->didFinishLaunching(*this) : true;
    state_ = ApplicationState::Active;
    if (delegate_)
        delegate_->applicationDidBecomeActive(*this);
    NotificationCenter::defaultCenter().postNotification(std::string(DidBecomeActiveNotification));
    return ok;
}

bool Application::handleOpenURL(const std::string& url) {
    return delegate_ ? delegate_->handleOpenURL(*this, url) : false;
}

void Application::enterBackground() {
    // Repeat calls are ignored. Entering from Inactive still sends will-resign-active.
    if (state_ == ApplicationState::Background)
        return;
    auto& center = NotificationCenter::defaultCenter();
    if (delegate_)
        delegate_->applicationWillResignActive(*this);
    center.postNotification(std::string(WillResignActiveNotification));
    state_ = ApplicationState::Background;
    if (delegate_)
        delegate_->applicationDidEnterBackground(*this);
    center.postNotification(std::string(DidEnterBackgroundNotification));
}

void Application::enterForeground() {
    // Only leaves Background, passing through Inactive for the will-enter-foreground step.
    if (state_ != ApplicationState::Background)
        return;
    auto& center = NotificationCenter::defaultCenter();
    state_ = ApplicationState::Inactive;
    if (delegate_)
        delegate_->applicationWillEnterForeground(*this);
    center.postNotification(std::string(WillEnterForegroundNotification));
    state_ = ApplicationState::Active;
    if (delegate_)
        delegate_->applicationDidBecomeActive(*this);
    center.postNotification(std::string(DidBecomeActiveNotification));
}

void Application::terminate() {
    auto& center = NotificationCenter::defaultCenter();
    // Will-resign-active is sent only from Active. After termination the state is Inactive.
    if (state_ == ApplicationState::Active) {
        if (delegate_)
            delegate_->applicationWillResignActive(*this);
        center.postNotification(std::string(WillResignActiveNotification));
    }
    if (delegate_)
        delegate_->applicationWillTerminate(*this);
    center.postNotification(std::string(WillTerminateNotification));
    state_ = ApplicationState::Inactive;
}

void Application::receiveMemoryWarning() {
    if (delegate_)
        delegate_->applicationDidReceiveMemoryWarning(*this);
    NotificationCenter::defaultCenter().postNotification(std::string(DidReceiveMemoryWarningNotification));
    // A snapshot is taken, then each controller is checked again under the lock. One unregistered
    // during an earlier controller's warning is skipped. The lock is released before the call, so
    // a controller may register or unregister there without blocking on this non-recursive mutex.
    std::vector<ViewController*> controllers;
    {
        std::lock_guard lock(controllersMutex_);
        controllers = controllers_;
    }
    for (ViewController* c : controllers) {
        std::unique_lock lock(controllersMutex_);
        const bool alive = std::find(controllers_.begin(), controllers_.end(), c) != controllers_.end();
        lock.unlock();
        if (alive)
            c->didReceiveMemoryWarning();
    }
}

void Application::registerViewController(ViewController* controller) {
    std::lock_guard lock(controllersMutex_);
    // Duplicates are kept; unregistering removes every copy.
    controllers_.push_back(controller);
}

void Application::unregisterViewController(ViewController* controller) {
    std::lock_guard lock(controllersMutex_);
    controllers_.erase(std::remove(controllers_.begin(), controllers_.end(), controller), controllers_.end());
}

} // namespace vx::platform::ui
