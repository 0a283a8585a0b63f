#pragma once

#include "platform/ui/ScrollView.hpp"
#include "viewers/PDFScrollViewProtocol.hpp"
#include "viewers/PDFViewTiled.hpp"
#include "viewers/UPDFDocument.hpp"

#include <cstdint>
#include <memory>

namespace vx {

// One zoomable page of the reader. The page is laid out to the view's width; the zoom runs from the
// fitted minimum (never above 1) to 5, and the first page of an orientation sets the zoom every
// later page of that orientation takes.
class PDFScrollView : public platform::ui::ScrollView,
                      public platform::ui::ScrollViewDelegate,
                      public TapDetectingPDFViewDelegate {
public:
    static constexpr double maximumZoom = 5.0;
    static constexpr double minimumZoom = 0.25;

    explicit PDFScrollView(platform::ui::Rect frame);
    ~PDFScrollView() override;

    PDFScrollViewProtocol* parentdelegate() const { return parentdelegate_; }
    void setParentdelegate(PDFScrollViewProtocol* delegate) { parentdelegate_ = delegate; }

    // Shows page `index` (0-based) of `document`; a document without a handle, or an index out of
    // its range, shows a white page the size of the view.
    void displayDocument(const std::shared_ptr<UPDFDocument>& document, std::int32_t index, bool isPortrait);

    PDFViewTiled* imageView() const { return imageView_.get(); }
    bool isPortrait() const { return isPortrait_; }
    float pdfScale() const { return pdfScale_; }
    std::int32_t currentIndex() const { return currentIndex_; }
    const std::shared_ptr<UPDFDocument>& pdfDocument() const { return pdfDocument_; }

    platform::ui::View* viewForZoomingInScrollView(platform::ui::ScrollView&) override;
    void scrollViewDidEndZooming(platform::ui::ScrollView&, platform::ui::View*, double scale) override;
    void tapDetectingImageView(PDFViewTiled&, platform::ui::Point point) override;
    void tapDetectingImageViewDoubleTap(PDFViewTiled&, platform::ui::Point point) override;

    void layoutSubviews() override;

    // Keeping the same point in view across a rotation.
    platform::ui::Point pointToCenterAfterRotation() const;
    double scaleToRestoreAfterRotation() const;
    void setMaxMinZoomScalesForCurrentBounds();
    void restoreCenterPoint(platform::ui::Point oldCenter, double oldScale);
    platform::ui::Point maximumContentOffset() const;
    platform::ui::Point minimumContentOffset() const { return {0, 0}; }

    // The zoom rectangle (drawing coordinates) that shows `scale` around `center`.
    platform::ui::Rect zoomRectForScale(double scale, platform::ui::Point center) const;

    void removeImageView();
    // A memory warning for a page that is not on screen: its drawn tiles go.
    void dropTiles();

private:
    std::shared_ptr<PDFViewTiled> imageView_;
    bool isPortrait_ = true;
    float pdfScale_ = 1;
    PDFScrollViewProtocol* parentdelegate_ = nullptr;
    std::shared_ptr<UPDFDocument> pdfDocument_;
    std::int32_t currentIndex_ = 0;
};

} // namespace vx
