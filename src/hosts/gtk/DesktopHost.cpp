#include "hosts/gtk/DesktopHost.hpp"

#include "browser/FileManagerController.hpp"
#include "common/Settings.hpp"
#include "hosts/gtk/OutsideImport.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/KeyboardHostView.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/WebView.hpp"
#include "platform/ui/Window.hpp"
#include "platform/webkit/WebKitContent.hpp"

#include <gtk/gtk.h>

namespace vx::hosts::gtk {
using platform::foundation::ApplicationHome;
using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::MainLoop;
using namespace platform::ui;

namespace {
// A remembered size outside these bounds (a corrupt setting, a monitor long gone) is not used.
constexpr double kMinimumSide = 200;
constexpr double kMaximumSide = 8192;

Size rememberedSize(Size fallback) {
    const auto stored = settings::windowSize();
    const double width = static_cast<double>(stored.width);
    const double height = static_cast<double>(stored.height);
    const auto sane = [](double side) { return side >= kMinimumSide && side <= kMaximumSide; };
    return sane(width) && sane(height) ? Size{width, height} : fallback;
}

// Copies items from another program into the browser's folder, under its busy overlay; a notice names
// what failed.
void importInto(browser::FileManagerController& browser, std::vector<std::filesystem::path> items) {
    if (items.empty())
        return;
    std::weak_ptr<ViewController> weak = browser.weak_from_this();
    const std::filesystem::path folder = browser.fullFolderPath();
    browser.clearWatcher();
    browser.startThread([weak, folder, items = std::move(items)](platform::foundation::WorkerThread& worker) {
        auto result = OutsideImport::copyInto(items, folder, [&worker] { return worker.isCancelled(); });
        MainLoop::main().post([weak, result = std::move(result)] {
            auto* shown = dynamic_cast<browser::FileManagerController*>(weak.lock().get());
            if (!shown)
                return;
            shown->stopAnimating();
            shown->addToSearchResultOrReload(result.added, {});
            shown->loadWatcher();
            if (!result.failed.empty())
                shown->displayNotice(OutsideImport::failureNotice(result.failed));
        });
    });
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
    browser::FileManagerController::setOutsideClipboard(nullptr);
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
    // A person types on a real keyboard here: the on-screen one would only hide the screens.
    KeyboardHostView::setHardwareKeyboard(true);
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
        settings::setWindowSize(
            {static_cast<std::int64_t>(size.width), static_cast<std::int64_t>(size.height)});
    };
    callbacks.dropped = [this](std::vector<std::filesystem::path> items) {
        if (auto* shown = shownBrowser())
            importInto(*shown, std::move(items));
        else
            log(LogLevel::Info, "dropped items ignored: no folder is shown");
    };
    callbacks.pasteShortcut = [this] {
        // Only where a folder is shown, and only for another program's files or picture; everything
        // else is the screens' own paste.
        auto* shown = shownBrowser();
        if (!shown || !hasItems())
            return false;
        shown->pasteFile();
        return true;
    };
    model_ = model;
    window_ = std::make_unique<DesktopWindow>(std::move(model), std::move(options), std::move(callbacks));
    // The Paste item follows what other programs offer.
    clipboard_ = std::make_unique<DesktopClipboard>(window_->widget(), [this] {
        if (hasItems())
            log(LogLevel::Info, "clipboard: another program offers files to paste");
        if (auto* shown = shownBrowser())
            shown->setPasteItemEnabled();
    });
    browser::FileManagerController::setOutsideClipboard(this);
    chooser_ = std::make_unique<FileChooser>(window_->widget());
    printDialog_ = std::make_unique<PrintDialog>(window_->widget());
    window_->present();
}

browser::FileManagerController* DesktopHost::shownBrowser() const {
    ViewController* top = model_ ? model_->topViewController() : nullptr;
    if (auto* shown = dynamic_cast<browser::FileManagerController*>(top))
        return shown;
    // The tablet shows its browser beside the transfer screen, unless something covers both.
    auto* split = dynamic_cast<SplitViewController*>(model_ ? model_->rootViewController().get() : nullptr);
    if (!split || split->isMasterHidden() || !top || top->navigationController() != split->detail())
        return nullptr;
    auto* left = dynamic_cast<NavigationController*>(split->master());
    ViewController* leftTop = left ? left->topViewController() : nullptr;
    if (!leftTop || leftTop->modalViewController())
        return nullptr;
    return dynamic_cast<browser::FileManagerController*>(leftTop);
}

bool DesktopHost::hasItems() const {
    return clipboard_ && clipboard_->hasOutsideFiles();
}

bool DesktopHost::pasteInto(browser::FileManagerController& browser) {
    if (!clipboard_)
        return false;
    std::weak_ptr<ViewController> weak = browser.weak_from_this();
    // Files are copied in as they are; a picture is saved as the browser saves its own pasted ones.
    return clipboard_->fetchOutsideFiles(
        [weak](std::vector<std::filesystem::path> files, DesktopClipboard::Bytes picture) {
            auto* target = dynamic_cast<browser::FileManagerController*>(weak.lock().get());
            if (!target)
                return;
            if (!picture.empty())
                target->pasteImages({std::move(picture)});
            else
                importInto(*target, std::move(files));
        });
}

} // namespace vx::hosts::gtk
