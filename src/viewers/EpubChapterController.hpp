#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "shell/WebViewPreviewDataSource.hpp"
#include "viewers/EpubInterfaceController.hpp"
#include "viewers/EpubReader.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vx {

// The contents of an e-book: the book is unpacked once into the e-book cache (on a worker, behind
// the busy overlay), remembered there while the book is unchanged, and shown as its own
// "catalog.html" or a generated list of chapters (read and made on a worker too); a tapped chapter
// opens in a pushed page screen.
class EpubChapterController : public EpubInterfaceController, public shell::IEpubViewer {
public:
    static constexpr std::string_view kNibName = "EpubChapterController";

    explicit EpubChapterController(std::string nibName = std::string(kNibName));
    ~EpubChapterController() override;
    static void registerScreens();

    // IEpubViewer
    void setFullpath(std::string path) override { fullpath_ = std::move(path); }
    void setIsCancel(bool on) override { isCancel_ = on; }

    const std::string& desPath() const { return desPath_; }
    const std::unique_ptr<EpubReader>& epubreader() const { return epubreader_; }
    bool isUnpacking() const { return !unzip_.isFinished(); }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void loadData() override {}
    bool shouldStartLoadWithRequest(platform::ui::WebView& webView, const std::string& url,
                                    platform::ui::WebViewNavigationType type) override;

    void getEpubChapter();
    // Parses the unpacked book and makes its contents page on a worker, then shows them.
    void bindTableDelegate();
    // The generated contents page of a parsed book.
    static std::string contentsPage(const EpubReader& reader, const std::string& bookFolder);
    // The contents page shown for an unpacked book: its own "catalog.html", else the generated one.
    struct ContentsPage {
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> mimeType;
    };
    static ContentsPage readContentsPage(const EpubReader& reader, const std::string& bookFolder);
    void loadEpubData(ContentsPage page);
    void releaseThread();

private:
    void unpacked(bool succeeded);

    platform::dispatch::Job unzip_;
    std::unique_ptr<EpubReader> epubreader_;
    std::string desPath_;
    platform::dispatch::Job opening_; // parses the book and makes its contents page
};

} // namespace vx
