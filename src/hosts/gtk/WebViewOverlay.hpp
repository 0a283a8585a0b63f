#pragma once

#include "platform/graphics/Geometry.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace vx::platform::ui {
class View;
class WebView;
class Window;
} // namespace vx::platform::ui

namespace vx::hosts::gtk {

// Pages of the model's web views, shown by WebKitGTK views laid over the drawing area at the model
// view's frame (clipped by its ancestors) and hidden while the model view is hidden or an alert or
// sheet covers the screen. A page loads only from the help folder: no network, no other file, and no
// script runs in it. Main thread only.
class WebViewOverlay {
public:
    // `overlay` is the GtkOverlay whose main child is the drawing area.
    WebViewOverlay(GtkWidget* overlay, std::filesystem::path helpFolder);
    ~WebViewOverlay();
    WebViewOverlay(const WebViewOverlay&) = delete;
    WebViewOverlay& operator=(const WebViewOverlay&) = delete;

    // Brings the native views in line with the model (after it changed); `zoom` is area units per point.
    void sync(platform::ui::Window& window, double zoom);

    // Whether a URL names a page inside the help folder (a "file:" URL whose real path, links
    // resolved, lies inside it).
    static bool isHelpPage(const std::string& url, const std::filesystem::path& helpFolder);
    // The part of a view's frame (window points) not cut off by its ancestors; empty when none.
    static platform::ui::Rect visibleFrame(const platform::ui::View& view,
                                           const platform::ui::Window& window);

private:
    struct Page {
        std::weak_ptr<platform::ui::View> model;
        GtkWidget* widget = nullptr;
        std::string url;
    };
    GtkWidget* makeWebView();

    GtkWidget* overlay_;
    std::filesystem::path helpFolder_;
    std::map<const platform::ui::WebView*, Page> pages_;
};

} // namespace vx::hosts::gtk
