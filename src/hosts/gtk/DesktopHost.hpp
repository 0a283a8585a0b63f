#pragma once

#include "browser/IOutsideClipboard.hpp"
#include "hosts/gtk/DesktopClipboard.hpp"
#include "hosts/gtk/DesktopWindow.hpp"
#include "hosts/gtk/FileChooser.hpp"
#include "hosts/gtk/GlibPump.hpp"
#include "hosts/gtk/PrintDialog.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace vx::hosts::gtk {

// The desktop application around the UI model: GTK on the main loop, the window, and the window's
// part in the application's life (minimised is the background, closing quits, the size is remembered
// in the settings). Main thread only.
class DesktopHost : private browser::IOutsideClipboard {
public:
    // GTK opened on the display, or nullptr when there is none to open.
    static std::unique_ptr<DesktopHost> open();
    ~DesktopHost() override;

    // Shows the model's window at its remembered size (else `defaultSize` points). `quit` runs when the
    // user closes the window. The time to the first frame is logged, counted from `startedAt`.
    void show(std::shared_ptr<platform::ui::Window> model, platform::ui::Size defaultSize,
              std::optional<double> scale, std::function<void()> quit,
              std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now());

    DesktopWindow* window() const { return window_.get(); }

private:
    DesktopHost() = default;
    // The browser whose folder is on screen: the top screen, or on the tablet the one in the split
    // view's left pane; null when none shows.
    browser::FileManagerController* shownBrowser() const;

    // IOutsideClipboard: the browser's Paste takes other programs' files and pictures.
    bool hasItems() const override;
    bool pasteInto(browser::FileManagerController& browser) override;

    GlibPump pump_;
    std::shared_ptr<platform::ui::Window> model_;
    std::unique_ptr<DesktopWindow> window_;
    std::unique_ptr<DesktopClipboard> clipboard_;
    std::unique_ptr<FileChooser> chooser_;
    std::unique_ptr<PrintDialog> printDialog_;
};

} // namespace vx::hosts::gtk
