#pragma once

#include "platform/ui/Button.hpp"
#include "platform/ui/ScrollView.hpp"

namespace vx {

// The reader's side of the page strip.
class IPageScrollView {
public:
    virtual ~IPageScrollView() = default;
    virtual void clickPageScrollPage(platform::ui::Button&) {}
};

// The strip of numbered page buttons. A button jumps at touch-down, so a drag that starts on a
// button still scrolls the strip after the jump.
class PageScrollView : public platform::ui::ScrollView {
public:
    using ScrollView::ScrollView;

    IPageScrollView* pageScrollViewDelegate() const { return pageScrollViewDelegate_; }
    void setPageScrollViewDelegate(IPageScrollView* delegate) { pageScrollViewDelegate_ = delegate; }

    bool touchesShouldBegin(platform::ui::View* view) override;
    bool touchesShouldCancelInContentView(platform::ui::View* view) override;

private:
    IPageScrollView* pageScrollViewDelegate_ = nullptr;
};

} // namespace vx
