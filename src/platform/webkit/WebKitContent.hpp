#pragma once

#include "platform/ui/WebContent.hpp"

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace vx::platform::ui {
class WebView;
}

namespace vx::platform::webkit {

// The page engine of a model web view on the desktop: a WebKitGTK view that the desktop window
// places over the model view's frame. Page scripts follow the view's preferences (the application's
// own scripts always run); with the network off every http(s) request goes to a dead proxy; pages
// loaded from text reach no file; a response the engine cannot show fails instead of downloading.
// Needs GTK initialised on the main thread; the GLib main context must be iterated for it to work.
class WebKitContent : public ui::WebContent {
public:
    // nullptr when GTK cannot start (no display).
    static std::shared_ptr<WebKitContent> create(ui::WebView& view);
    // Installs create() as every model web view's engine.
    static void installAsDefault();
    // Starts, ahead of need, the engine's processes for the next page without network (a document,
    // help), which then shows without waiting for them; taking it warms another once idle. Best
    // called when the program is idle: starting them holds the main thread a moment.
    static void warm();
    // warm() in `ms`, at low priority, and then only once no transfer is under way.
    static void warmLater(unsigned ms);
    // A page warmed ahead waits for the next document.
    static bool isWarm();
    // Whether the spare's empty page has begun to load and not yet ended.
    static bool isWarming();
    // Whether a page is kept for the next document, warm or still being made.
    static bool hasSpare();
    ~WebKitContent() override;
    WebKitContent(const WebKitContent&) = delete;
    WebKitContent& operator=(const WebKitContent&) = delete;

    void load(const ui::WebLoad& load, const ui::WebPreferences& preferences) override;
    void stopLoading() override;
    void evaluate(const std::string& script, std::function<void(std::string)> reply) override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    // The page as laid out by WebKit's print operation, printed to a PDF file (the print panel then
    // sends it to the CUPS server); false when there is no page or the operation failed.
    void printToPDF(const std::string& path, std::function<void(bool)> done) override;

    // A page has arrived in the engine (its first load committed or ended): until then it has nothing
    // of its own to show, and its widget would show black where the screen's background belongs.
    bool hasAPage() const;
    // The widget for the desktop window to place (made with the view's preferences when no page was
    // loaded yet); owned by this object.
    GtkWidget* widget();

private:
    struct Engine;
    explicit WebKitContent(ui::WebView& view);
    void ensureEngine(const ui::WebPreferences& preferences);

    ui::WebView& view_;
    std::unique_ptr<Engine> engine_;
};

} // namespace vx::platform::webkit
