// What the application hands the file browser: the PDF reader opened from a tap or a bookmark.
#include "BrowserWiring.hpp"

#include "viewers/PDFViewScrollController.hpp"

#include <gtest/gtest.h>

namespace {

TEST(BrowserWiringTest, PdfOpensInTheReaderWithCloseButtonAndBookmarkFlag) {
    for (const bool fromBookmark : {false, true}) {
        const auto screen = std::dynamic_pointer_cast<vx::PDFViewScrollController>(
            vx::BrowserWiring::shared().makePDFViewer("/docs/manual.pdf", fromBookmark));
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->filepath(), "/docs/manual.pdf");
        EXPECT_TRUE(screen->isCancel());
        EXPECT_EQ(screen->isLoadFromBookMark(), fromBookmark);
    }
}

} // namespace
