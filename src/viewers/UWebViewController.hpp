#pragma once

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/ui/WebView.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/CustomWebView.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vx {

// Base of every screen that shows a document in a web view: the web view itself, the reader's text
// size and zoom applied by script, the bookmark of the reading position, the error page of a failed
// load and the encoding picker. Previewed pages run no script of their own, no plug-in and reach no
// network; the reader's scripts run from the application.
class UWebViewController : public shell::AppOtherUIViewController, public platform::ui::WebViewDelegate {
public:
    using Value = platform::foundation::Value;
    static constexpr int enlargeTag = 110;
    static constexpr int reduceTag = 111;
    static constexpr std::uint32_t maximumTextSize = 600;
    static constexpr std::uint32_t minimumTextSize = 50;

    explicit UWebViewController(std::string nibName);
    ~UWebViewController() override;

    const std::shared_ptr<shell::CustomWebView>& defaultWebView() const { return defaultWebView_; }
    const std::optional<std::string>& mimeType() const { return mimeType_; }
    virtual void setMimeType(std::optional<std::string> mimeType) { mimeType_ = std::move(mimeType); }
    const std::string& fullpath() const { return fullpath_; }
    virtual void setFullpath(std::string path) { fullpath_ = std::move(path); }
    const std::optional<std::string>& encodingName() const { return encodingName_; }
    std::uint32_t textFontSize() const { return textFontSize_; }
    std::int32_t loadType() const { return loadType_; }
    std::int32_t sizeZoomType() const { return sizeZoomType_; }
    bool isCompleted() const { return isCompleted_; }
    bool isSuccessLoaded() const { return isSuccessLoaded_; }
    // The toolbar's items (the navigation controller's toolbar shows them).
    const std::vector<std::shared_ptr<platform::ui::BarButtonItem>>& toolbar() const {
        return toolbarItems();
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    // Page Down and Space, Page Up: a page further or back, as the page's own keys do while it has
    // the keyboard.
    bool keyCommand(const platform::ui::KeyEvent& key) override;

    virtual void initWebView();
    virtual platform::ui::Rect webViewFrame();
    virtual void loadData() {}
    virtual void createToolbarItems() {}
    virtual void encodingChange() {}
    virtual void setToolBarItemEnabled() {}
    void setToolBarItemIndex(std::size_t index, bool enabled);
    void pickChangeEncoding();
    void changeTextFontSize(int tag);
    void setWebViewFontsize(std::int32_t size);
    void setWebViewZoom(float zoom);
    void setWebViewSizeZoom(std::int32_t size);
    // The zoom this screen gave the shown page (a number), else null. Asks the page nothing.
    Value getZoomNumber();
    virtual void saveBookMark();
    virtual void rewindWeb();
    virtual void nextWeb();

    // WebViewDelegate
    void webViewDidStartLoad(platform::ui::WebView& webView) override;
    void webViewDidFinishLoad(platform::ui::WebView& webView) override;
    void didFailLoadWithError(platform::ui::WebView& webView,
                              const platform::ui::WebViewError& error) override;

protected:
    // The text size this screen gave the shown page, else textFontSize. Asks the page nothing.
    std::int32_t pageTextSize();
    void releaseObjectsUWebView();

    std::shared_ptr<shell::CustomWebView> defaultWebView_;
    std::optional<std::string> mimeType_;
    std::uint32_t textFontSize_ = 100;
    std::string fullpath_;
    std::int32_t loadType_ = 0;
    bool isCompleted_ = false;
    std::optional<std::string> encodingName_;
    std::int32_t sizeZoomType_ = 0;
    bool isSuccessLoaded_ = false;

private:
    // What this screen set on the shown page by script: the page's own answers would make the window
    // wait on a page that may be busy; a new page starts without them.
    std::optional<std::int32_t> pageTextSize_;
    std::optional<double> pageZoom_;
    platform::foundation::ObserverToken encodingObserver_ = 0;
};

} // namespace vx
