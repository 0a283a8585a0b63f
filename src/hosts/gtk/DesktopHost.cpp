#include "hosts/gtk/DesktopHost.hpp"
#include "hosts/gtk/DrawingSetup.hpp"

#include "common/Settings.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/KeyboardHostView.hpp"
#include "platform/ui/WebView.hpp"
#include "platform/ui/Window.hpp"
#include "platform/webkit/WebKitContent.hpp"

#include <gtk/gtk.h>

namespace vx::hosts::gtk {
using platform::foundation::ApplicationHome;
using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::NotificationCenter;
using platform::pasteboard::ExternalClipboard;
using namespace platform::ui;

namespace {
// A remembered size outside these bounds (a corrupt setting, a monitor long gone) is not used.
constexpr double kMinimumSide = 200;
constexpr double kMaximumSide = 8192;
constexpr unsigned kWarmAfterFirstFrameMs = 500;

// The screens' layout, whose window size is remembered apart from the other's.
settings::WindowLayout shownLayout() {
    return Application::sharedApplication().isPad() ? settings::WindowLayout::Tablet
                                                    : settings::WindowLayout::Phone;
}

Size rememberedSize(Size fallback) {
    const auto stored = settings::windowSize(shownLayout());
    const double width = static_cast<double>(stored.width);
    const double height = static_cast<double>(stored.height);
    const auto sane = [](double side) { return side >= kMinimumSide && side <= kMaximumSide; };
    return sane(width) && sane(height) ? Size{width, height} : fallback;
}
} // namespace

std::unique_ptr<DesktopHost> DesktopHost::open() {
    const bool opened = gtk_init_check();
    DrawingSetup::restoreEnvironment();
    if (!opened)
        return nullptr;
    // A person types on a real keyboard here: the on-screen one would only hide the screens. Said
    // before the screens start, so that the passcode lock shown at start-up brings up none either.
    KeyboardHostView::setHardwareKeyboard(true);
    // Every page a screen loads from now on is shown by WebKit, placed over its model view.
    platform::webkit::WebKitContent::installAsDefault();
    return std::unique_ptr<DesktopHost>(new DesktopHost());
}

DesktopHost::~DesktopHost() {
    if (ExternalClipboard::current() == clipboard_.get())
        ExternalClipboard::setCurrent(nullptr);
    printDialog_.reset();
    chooser_.reset();
    clipboard_.reset();
    window_.reset();
    WebView::setContentFactory({});
    // Let GTK finish what the window's destruction queued (it may talk to the display server).
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void DesktopHost::show(std::shared_ptr<Window> model, Size defaultSize, std::optional<double> scale,
                       std::function<void()> quit, std::chrono::steady_clock::time_point startedAt) {
    DesktopWindowOptions options;
    options.initialSize = rememberedSize(defaultSize);
    options.scale = scale;
    DesktopWindow::Callbacks callbacks;
    callbacks.closeRequested = std::move(quit);
    callbacks.visibilityChanged = [](bool hidden) {
        auto& app = Application::sharedApplication();
        log(LogLevel::Info,
            hidden ? "window hidden: entering the background" : "window shown: returning to the foreground");
        if (hidden)
            app.enterBackground();
        else
            app.enterForeground();
    };
    callbacks.firstFrame = [startedAt] {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - startedAt);
        log(LogLevel::Info, "first frame drawn " + std::to_string(elapsed.count()) + " ms after start");
        // The page engine starts while the person looks at the window, not when a document is asked
        // for: once the window has had a moment to settle, and only when nothing else waits (a
        // transfer started at once takes the cores first).
        platform::webkit::WebKitContent::warmLater(kWarmAfterFirstFrameMs);
    };
    callbacks.resized = [layout = shownLayout()](Size size) {
        settings::setWindowSize(
            layout, {static_cast<std::int64_t>(size.width), static_cast<std::int64_t>(size.height)});
    };
    window_ = std::make_unique<DesktopWindow>(std::move(model), std::move(options), std::move(callbacks));
    // What other programs offer is the pasteboard's outside part; the screens' Paste items follow it.
    clipboard_ = std::make_unique<DesktopClipboard>(window_->widget(), [this] {
        if (clipboard_ && clipboard_->hasItems())
            log(LogLevel::Info, "clipboard: another program offers files to paste");
        NotificationCenter::defaultCenter().postNotification(
            std::string(ExternalClipboard::kChangedNotification));
    });
    ExternalClipboard::setCurrent(clipboard_.get());
    chooser_ = std::make_unique<FileChooser>(window_->widget());
    printDialog_ = std::make_unique<PrintDialog>(window_->widget());
    window_->present();
}

} // namespace vx::hosts::gtk
