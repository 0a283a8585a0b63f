#pragma once

#include "common/FileKindTable.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/Slider.hpp"
#include "shell/UEmail.hpp"
#include "shell/WebViewPreviewDataSource.hpp"
#include "viewers/ShownFileWatch.hpp"
#include "viewers/UWebViewController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx {

// The full-screen preview of one document: office documents, text and source files, web pages, and
// media reached by stepping. A tap on the page shows or hides the bars; the data source steps to the
// previous or next file of the browser's listing; the reader's text size, scroll position and zoom
// are remembered per file and per media type.
// How far the page scrolls; -1 while it has no height yet.
inline constexpr std::string_view kScrollRangeScript =
    "(function(e) { return !e ? 0 : e.clientHeight <= 0 ? -1 : "
    "Math.max(0, e.scrollHeight - e.clientHeight); })(document.scrollingElement)";

class WebViewPreviewController : public UWebViewController,
                                 public shell::IWebViewPreview,
                                 public shell::ICustomWebView,
                                 public platform::ui::ActionSheetDelegate {
public:
    static constexpr std::string_view kNibName = "WebViewPreviewController";
    static constexpr std::string_view kNibNameTablet = "WebViewPreviewController_ipad";
    static constexpr std::uint64_t maximumFileSize = 104857600;
    // A text page lays out all its lines at once, which for tens of megabytes takes the engine minutes
    // and gigabytes: a longer text is shown a part of about this many bytes at a time, decoded from
    // the file as the reader comes to it, and the page keeps only the few parts around the reader.
    static constexpr std::uint64_t textPartSize = 64 * 1024;
    static constexpr std::size_t textPartsInPage = 3;
    // Asks a long text's page where the reader is: "index,y,end", the first part in the page that
    // shows lines in the window, how far down into that part the window starts, and 1 where the
    // window is at the page's end.
    static constexpr std::string_view readerPlaceScript =
        "(function() { var p = document.body.children, s = document.scrollingElement,"
        " end = s.scrollTop + s.clientHeight >= s.scrollHeight - 1 ? 1 : 0;"
        " for (var i = 0; i < p.length; ++i) {"
        " var r = p[i].getBoundingClientRect(); if (r.bottom > 0 || i + 1 == p.length)"
        " return i + ',' + Math.round(-r.top) + ',' + end; } return ''; })()";
    static constexpr std::int32_t notSupportedLoadType = 4;
    static constexpr std::string_view notSupportedPage =
        "<html><br/><br/><center><font size=+10 color='Blue'>Not Supported</font></center></html>";

    explicit WebViewPreviewController(std::string nibName = std::string(kNibName));
    ~WebViewPreviewController() override;
    static void registerScreens();

    // IWebViewPreview
    void setDataSource(shell::WebViewPreviewDataSource* dataSource) override { dataSource_ = dataSource; }
    void setDelegate(shell::WebViewPreviewDelegate* delegate) override { delegate_ = delegate; }
    void setMimeType(std::optional<std::string> mimeType) override { mimeType_ = std::move(mimeType); }
    void setFullpath(std::string path) override { fullpath_ = std::move(path); }
    const std::optional<IndexPath>& currentIndexPath() const override { return currentIndexPath_; }
    void setCurrentIndexPath(std::optional<IndexPath> indexPath) override { currentIndexPath_ = indexPath; }

    bool isSupport() const { return isSupport_; }
    void setIsSupport(bool on) { isSupport_ = on; }
    bool isConnectedServer() const { return isConnectedServer_; }
    void setIsConnectedServer(bool on) { isConnectedServer_ = on; }
    bool isCancel() const { return isCancel_; }
    void setIsCancel(bool on) { isCancel_ = on; }
    const std::shared_ptr<platform::ui::BarButtonItem>& addBookMarkItem() const { return addBookMarkItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& actionBarItem() const { return actionBarItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& rewindItem() const { return rewindItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& forwardItem() const { return forwardItem_; }
    const std::shared_ptr<platform::ui::Slider>& sliderPage() const { return sliderPage_; }
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    // The bookmark, text size and action items, then previous and next when a listing was given.
    void createToolbarItems() override;
    void setToolBarItemEnabled() override;
    void rewindWeb() override;
    void nextWeb() override;
    void cancelAct() override;
    virtual void saveTextInfoToUserInfo();
    virtual void loadedSetFontSize();
    // A long text's bookmark is kept as its last-open record is: the part at the window's top and
    // how far down into it the window starts.
    void saveBookMark() override;

    // Page making. A text page's file is read on a worker: the page is filled when the read
    // answers, and the screen shows its own background until then.
    void loadData() override;
    // The file of the text page being made is still being read.
    bool isReadingText() const { return readingText_; }
    const platform::dispatch::Job& textReading() const { return textReading_; }
    // A long text: how many parts it has (known once `hasAllTextParts`), and the first and last
    // of those in the page.
    std::size_t textParts() const { return longText_ ? longText_->starts.size() : 0; }
    bool hasAllTextParts() const { return longText_ && longText_->allFound; }
    std::pair<std::size_t, std::size_t> textPartsShown() const {
        return longText_ ? std::pair{longText_->first, longText_->last}
                         : std::pair<std::size_t, std::size_t>{};
    }
    void loadNotSupported();
    // The page of a text too long to preview.
    void loadTooLongText();
    // A page that says why the file is not shown: the words of the string table's `key`.
    void loadWhyNotShown(const std::string& key);
    // The same page with words of its own.
    void showWhyNotShown(const std::string& words);
    // The page's player for a video its engine can play, else words that say it cannot.
    void loadVideo();
    void loadRequest(const std::string& url);
    void encodingChange() override;
    void loadImage(const std::string& path);
    // The video page of a media file (its path escaped for markup).
    std::string videoPage(const std::string& path);

    // The bars and the page slider.
    void webVieTabOne();
    void showHoverView();
    bool isShowControl();
    bool showControl();
    // A long text's slider runs over its whole file, in bytes: the reader's place is estimated
    // within the parts in the page, and a place picked on it brings the part that holds it.
    void setSliderOffset();
    void changeSlider();
    void scrollTo(std::int32_t y);
    // Home and End (with Ctrl or not) reach the start and the end of a long text, not only of the
    // parts in its page; paging keys as for any page.
    bool keyCommand(const platform::ui::KeyEvent& key) override;
    // Where the page was scrolled when it last said (or this screen scrolled it); asks it nothing.
    std::int32_t getScrollY() const { return scrollY_; }
    void stopMyTimer();

    void actionItem();
    // Prints the page as the engine laid it out; a long text, whole, from its file.
    void printPage();
    // Stops the making of a long text's printout: nothing is printed.
    void cancelPrinting();
    bool isPrinting() const { return printing_; }
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    void endScroll(shell::CustomWebView&) override;

    // WebViewDelegate
    bool shouldStartLoadWithRequest(platform::ui::WebView& webView, const std::string& url,
                                    platform::ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(platform::ui::WebView& webView) override;
    void didFailLoadWithError(platform::ui::WebView& webView,
                              const platform::ui::WebViewError& error) override;

    // Where a tapped web link goes: the desktop's browser (tests replace it). Main thread.
    using ExternalOpener = std::function<bool(const std::string& url)>;
    static void setExternalOpener(ExternalOpener opener);

protected:
    static bool openExternally(const std::string& url);
    void createSlider();
    // Previous and next are enabled while the listing has a file that way.
    void setStepItemsEnabled();
    void loadTypeTables();
    void bindWindowObserver();
    void unBindWindowObserver();
    void releaseObjectsWebView();
    void dismissActionSheet();
    // The shown file went away: the reader is told and the preview closes.
    void shownFileRemoved();
    // The page is a previewed document: a navigation the reader did not ask for stays inside it.
    bool allowsFileNavigation(const std::string& url) const;
    // Reads the shown file on a worker, then fills the page with it: as data of `dataType`, or
    // without one as text decoded here and set in markup.
    void readText(std::optional<std::string> dataType);
    void showText(const std::string& path, std::optional<std::string> dataType,
                  std::optional<std::vector<std::uint8_t>> bytes);
    // A text longer than one part: its first part is decoded and shown at once, while a worker finds
    // where the others start. `plain`: a plain-text file (wrapped, in a fixed font, as the engine
    // shows one), else a source text (kept to its lines).
    void readTextInParts(bool plain);
    // Brings the part before or after those in the page when the reader nears their start or end
    // (`range` is how far the page scrolls), dropping one at the other end; or the part of a place
    // the reader asked for.
    void followReader(std::int32_t range);
    // Where in a long text: the part starting at byte `offset`, the window `y` down into it, or its end.
    // An offset within a part (the slider's) puts the window that share of the part's height down.
    struct TextPlace {
        std::uint64_t offset = 0;
        std::int32_t y = 0;
        bool end = false;
        double share = 0; // of the part's height, before `y`
    };
    // Decodes part `index` on a worker and puts it in the page: before or after those there, or
    // alone at `place`.
    enum class PartStep { Before, After, Alone };
    void showTextPart(std::size_t index, PartStep step, TextPlace place);
    // Puts the rest of the first part in a long text's page made with its first lines only.
    void completeFirstPart();
    // The place asked for, once the parts found reach it.
    void goToWantedPlace();
    // Sets the whole long text on pages in the PDF file `pdf` on a worker, saying how far it is and
    // offering Cancel in place of the bar's right button meanwhile, then prints that.
    void printLongText(const std::string& pdf);
    void endPrinting();
    // Asks the page where the reader is in a long text and hands `found` the window's distance from
    // the top of the part at the window's top, and that part's first byte. The answer comes while
    // `view` lives.
    // `atEnd`: the window was at the end of the whole text.
    void askReaderPlace(std::function<void(std::int32_t y, std::uint64_t part, bool atEnd)> found);

    shell::WebViewPreviewDataSource* dataSource_ = nullptr;
    shell::WebViewPreviewDelegate* delegate_ = nullptr;
    std::optional<IndexPath> currentIndexPath_;
    FileKindTable docMimeTypes_;
    FileKindTable loadDataTypes_;
    FileKindTable imageDataTypes_;
    FileKindTable textTypes_;
    FileKindTable mediaMimeTypes_;
    std::shared_ptr<platform::ui::BarButtonItem> addBookMarkItem_;
    std::shared_ptr<platform::ui::BarButtonItem> actionBarItem_;
    std::shared_ptr<platform::ui::BarButtonItem> rewindItem_;
    std::shared_ptr<platform::ui::BarButtonItem> forwardItem_;
    std::shared_ptr<platform::foundation::Timer> myTimer_;
    bool isDisplayNaviBar_ = true;
    std::shared_ptr<platform::ui::Slider> sliderPage_;
    bool isSupport_ = true;
    bool isConnectedServer_ = false;
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::shared_ptr<shell::UEmail> email_;
    bool isCancel_ = true;
    ShownFileWatch fileWatch_;

private:
    platform::foundation::ObserverToken tapObserver_ = 0;
    // The read for the text page; a newer load cancels it, and it answers only while the screen lives.
    platform::dispatch::Job textReading_;
    bool readingText_ = false;
    std::int32_t scrollY_ = 0;
    // A long text shown in parts (elements of `tag`), with where they start in its file.
    struct LongText {
        std::string tag;
        std::string encoding; // decodes each part alone
        std::vector<std::uint64_t> starts;
        bool allFound = false;
        std::uint64_t size = 0;
        std::size_t first = 0, last = 0; // the parts in the page
        bool moving = false;             // a part is on its way to the page
        std::optional<TextPlace> wanted; // a place beyond the parts found so far
        std::string restOfFirst;         // the first part's lines the page was not made with
    };
    std::optional<LongText> longText_;
    platform::dispatch::Job partReading_;
    platform::dispatch::Job textPrinting_;
    bool printing_ = false;
    // The bar's right button while Cancel stands in its place.
    std::shared_ptr<platform::ui::BarButtonItem> heldBarItem_;
};

class WebViewPreviewController_ipad : public WebViewPreviewController {
public:
    WebViewPreviewController_ipad() : WebViewPreviewController(std::string(kNibNameTablet)) {}
};

} // namespace vx
