#pragma once

#include "hosts/gtk/DesktopClipboard.hpp"
#include "hosts/gtk/DesktopWindow.hpp"
#include "hosts/gtk/FileChooser.hpp"
#include "hosts/gtk/GlibPump.hpp"
#include "hosts/gtk/PrintDialog.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace vx::hosts::gtk {

// The desktop application around the UI model: GTK on the main loop, the window, the desktop's
// clipboard as the pasteboard's outside part, and the window's part in the application's life
// (minimised is the background, closing quits, the size is remembered in the settings). Main thread
// only.
class DesktopHost {
public:
    // GTK opened on the display, or nullptr when there is none to open.
    static std::unique_ptr<DesktopHost> open();
    ~DesktopHost();

    // Shows the model's window at its remembered size (else `defaultSize` points). `quit` runs when the
    // user closes the window. The time to the first frame is logged, counted from `startedAt`.
    void show(std::shared_ptr<platform::ui::Window> model, platform::ui::Size defaultSize,
              std::optional<double> scale, std::function<void()> quit,
              std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now());

    DesktopWindow* window() const { return window_.get(); }

private:
    DesktopHost() = default;

    GlibPump pump_;
    std::unique_ptr<DesktopWindow> window_;
    std::unique_ptr<DesktopClipboard> clipboard_;
    std::unique_ptr<FileChooser> chooser_;
    std::unique_ptr<PrintDialog> printDialog_;
};

} // namespace vx::hosts::gtk
