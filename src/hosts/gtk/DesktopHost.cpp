#include "hosts/gtk/DesktopHost.hpp"

#include "browser/FileManagerController.hpp"
#include "hosts/gtk/OutsideImport.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/WebView.hpp"
#include "platform/ui/Window.hpp"
#include "platform/webkit/WebKitContent.hpp"

#include <gtk/gtk.h>

namespace vx::hosts::gtk {
using platform::foundation::ApplicationHome;
using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::MainLoop;
using platform::foundation::UserDefaults;
using namespace platform::ui;

namespace {
// A remembered size outside these bounds (a corrupt setting, a monitor long gone) is not used.
constexpr double kMinimumSide = 200;
constexpr double kMaximumSide = 8192;

Size rememberedSize(Size fallback) {
    auto& defaults = UserDefaults::standardUserDefaults();
    const double width = static_cast<double>(defaults.integerForKey(DesktopHost::kWidthKey));
    const double height = static_cast<double>(defaults.integerForKey(DesktopHost::kHeightKey));
    const auto sane = [](double side) { return side >= kMinimumSide && side <= kMaximumSide; };
    return sane(width) && sane(height) ? Size{width, height} : fallback;
}
} // namespace

std::unique_ptr<DesktopHost> DesktopHost::open() {
    if (!gtk_init_check())
        return nullptr;
    // Every page a screen loads from now on is shown by WebKit, placed over its model view.
    platform::webkit::WebKitContent::installAsDefault();
    return std::unique_ptr<DesktopHost>(new DesktopHost());
}

DesktopHost::~DesktopHost() {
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
    };
    callbacks.resized = [](Size size) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setInteger(static_cast<std::int64_t>(size.width), kWidthKey);
        defaults.setInteger(static_cast<std::int64_t>(size.height), kHeightKey);
    };
    callbacks.dropped = [this](std::vector<std::filesystem::path> items) {
        if (!importIntoShownFolder(std::move(items)))
            log(LogLevel::Info, "dropped items ignored: no folder is shown");
    };
    callbacks.pasteShortcut = [this] {
        // Only where a folder is shown, and only for another program's files or picture; everything
        // else is the screens' own paste.
        if (!dynamic_cast<browser::FileManagerController*>(model_->topViewController()))
            return false;
        return clipboard_->fetchOutsideFiles(
            ApplicationHome::tmp() / "clipboard",
            [this](std::vector<std::filesystem::path> items) { importIntoShownFolder(std::move(items)); });
    };
    model_ = model;
    window_ = std::make_unique<DesktopWindow>(std::move(model), std::move(options), std::move(callbacks));
    clipboard_ = std::make_unique<DesktopClipboard>(window_->widget());
    chooser_ = std::make_unique<FileChooser>(window_->widget());
    window_->present();
}

bool DesktopHost::importIntoShownFolder(std::vector<std::filesystem::path> items) {
    auto* shown =
        dynamic_cast<browser::FileManagerController*>(model_ ? model_->topViewController() : nullptr);
    if (!shown || items.empty())
        return shown != nullptr;
    std::weak_ptr<ViewController> weak = shown->weak_from_this();
    const std::filesystem::path folder = shown->fullFolderPath();
    shown->clearWatcher();
    shown->startThread([weak, folder, items = std::move(items)](platform::foundation::WorkerThread& worker) {
        auto result = OutsideImport::copyInto(items, folder, [&worker] { return worker.isCancelled(); });
        MainLoop::main().post([weak, result = std::move(result)] {
            auto* browser = dynamic_cast<browser::FileManagerController*>(weak.lock().get());
            if (!browser)
                return;
            browser->stopAnimating();
            browser->addToSearchResultOrReload(result.added, {});
            browser->loadWatcher();
            if (!result.failed.empty())
                browser->displayNotice(OutsideImport::failureNotice(result.failed));
        });
    });
    return true;
}

} // namespace vx::hosts::gtk
