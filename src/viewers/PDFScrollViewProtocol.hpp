#pragma once

#include "platform/graphics/Geometry.hpp"

namespace vx {

// What the reader offers its page views: the zoom shared by every page of one orientation (0 until
// known), and the bars toggle a single tap asks for.
class PDFScrollViewProtocol {
public:
    virtual ~PDFScrollViewProtocol() = default;
    virtual platform::ui::Size currentScreen() = 0;
    virtual bool isAutoPlay() { return false; }
    virtual void startAutoPlay() {}
    virtual void showHoverView() = 0;
    virtual void setDisplayScale(float scale) = 0;
    virtual float displayScale() = 0;
    virtual void setDisplayLandScale(float scale) = 0;
    virtual float displayLandScale() = 0;
};

} // namespace vx
