/*
 * Buttons report their press to the delegate at touch-down, and the strip still scrolls.
 */
#include "viewers/PageScrollView.hpp"

namespace vx {

bool PageScrollView::touchesShouldBegin(platform::ui::View* view) {
    if (auto* button = dynamic_cast<platform::ui::Button*>(view); button && pageScrollViewDelegate_)
        pageScrollViewDelegate_->clickPageScrollPage(*button);
    return true;
}

// True for buttons only, so a drag that starts on a button becomes a scroll.
bool PageScrollView::touchesShouldCancelInContentView(platform::ui::View* view) {
    return dynamic_cast<platform::ui::Button*>(view) != nullptr;
}

} // namespace vx
