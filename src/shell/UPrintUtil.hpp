#pragma once

#include <string>

namespace vx::platform::ui {
class BarButtonItem;
class WebView;
} // namespace vx::platform::ui

namespace vx {

// Hands a file or a web view's page to the print panel: the photo viewer prints images, the PDF
// reader PDF files and the web preview its page. URLs are file URLs or full paths. Main thread.
class UPrintUtil {
public:
    static bool isSupportPrint();
    static bool canPrintURL(const std::string& url);
    // A photo job named after the file; shows nothing when the file cannot be printed.
    static void printImage(const std::string& url, platform::ui::BarButtonItem* barButtomItem);
    // A general, double-sided job named after the file, with the page-range choice.
    static void printPDF(const std::string& url, platform::ui::BarButtonItem* barButtomItem);
    // The page as a general job named `title`, with the page-range choice.
    static void printWeb(const platform::ui::WebView& webView, platform::ui::BarButtonItem* barButtonItem,
                         const std::string& title);
};

} // namespace vx
