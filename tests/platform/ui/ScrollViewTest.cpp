/*
 * Tests ScrollView zooming and touch handling. A fixture places one zoom view the size of the
 * scroll view's 100 by 200 bounds and registers a recording delegate that hands that view out for
 * zooming. Each test sets scales, offsets or a rect, then checks the resulting scale, the zoom
 * view's frame, the content size and offset, and which delegate calls were recorded. SetUp fixes
 * the zoom limits at 0.5 and 4, and every clamped value below is read against them.
 */
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/Button.hpp"

#include "UiTestSupport.hpp"

namespace vx::platform::ui {
namespace {

// Answers the zoom view from its zoom field, counts scroll callbacks, and records the scale each
// zoom ending reports, in the order they arrive.
struct Recorder : ScrollViewDelegate {
    std::shared_ptr<View> zoom;
    int scrolls = 0;
    std::vector<double> endings;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    View* viewForZoomingInScrollView(ScrollView&) override { return zoom.get(); }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override { endings.push_back(scale); }
};

class ScrollViewTest : public tests::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 200));
        // The zoom view matches the scroll bounds, so at scale 1 its width is 100 and the width
        // checks read 100 times the applied scale.
        recorder.zoom = std::make_shared<View>(Rect(0, 0, 100, 200));
        scroll->addSubview(recorder.zoom);
        // Registered by address. The recorder is a fixture member, so the pointer stays valid
        // through each test body.
        scroll->setDelegate(&recorder);
        scroll->setMinimumZoomScale(0.5);
        scroll->setMaximumZoomScale(4);
    }
    std::shared_ptr<ScrollView> scroll;
    Recorder recorder;
};

TEST_F(ScrollViewTest, ZoomScalesTheZoomViewFromItsBaseWithinTheLimits) {
    struct Case {
        double asked, applied;
    };
    // The cases run in order on one scroll view: 9 clamps to the maximum 4 and 0.1 to the minimum
    // 0.5. Each scale applies to the zoom view's base width of 100, not to the previous scale:
    // after 4, asking 0.1 gives 50, not 200.
    for (const Case c : {Case{2, 2}, Case{9, 4}, Case{0.1, 0.5}, Case{1, 1}}) {
        SCOPED_TRACE(c.asked);
        scroll->setZoomScale(c.asked);
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.applied);
        EXPECT_DOUBLE_EQ(recorder.zoom->frame().width(), 100 * c.applied);
        EXPECT_EQ(scroll->contentSize(), recorder.zoom->frame().size);
    }
    EXPECT_TRUE(recorder.endings.empty()) << "zooms without animation are not reported as ended";
    // Only the animated zoom and the user's pinch report an ending, in that order, so the recorder
    // holds 3 then 2.
    scroll->setZoomScale(3, true);
    scroll->userZoomed(2);
    EXPECT_EQ(recorder.endings, (std::vector<double>{3, 2}));
}

TEST_F(ScrollViewTest, ANewZoomViewStartsAtScaleOneAndZoomingOutKeepsTheOffsetInside) {
    scroll->setZoomScale(4);
    // At scale 4 the content is 400 by 800, so 300,600 is the furthest offset that fits. Zooming
    // back to 1 shrinks the content to the bounds and pulls the offset to the origin.
    scroll->setContentOffset({300, 600});
    EXPECT_EQ(recorder.scrolls, 1);
    scroll->setZoomScale(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    // Adding a new zoom view resets the scale to 1, so scale 2 doubles the new view's own 50 by 50
    // base.
    recorder.zoom = std::make_shared<View>(Rect(0, 0, 50, 50));
    scroll->addSubview(recorder.zoom);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
    scroll->setZoomScale(2);
    EXPECT_EQ(recorder.zoom->frame().size, (Size{100, 100}));
}

TEST_F(ScrollViewTest, ZoomToRectFillsTheBoundsAndShowsTheRect) {
    // A 25 by 50 rect filling 100 by 200 bounds needs scale 4. Its origin 50,100 times 4 gives the
    // offset 200,400.
    scroll->zoomToRect(Rect(50, 100, 25, 50), true);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 4);
    EXPECT_EQ(scroll->contentOffset(), (Point{200, 400}));
    EXPECT_EQ(scroll->convertToZoomView(scroll->contentOffset()), (Point{50, 100}));
    EXPECT_EQ(recorder.endings, (std::vector<double>{4}));
}

TEST_F(ScrollViewTest, ControlsKeepTheirTouchOtherViewsGiveItUpToScrolling) {
    auto button = std::make_shared<Button>();
    auto plain = std::make_shared<View>();
    EXPECT_FALSE(scroll->touchesShouldCancelInContentView(button.get()));
    EXPECT_TRUE(scroll->touchesShouldCancelInContentView(plain.get()));
    EXPECT_TRUE(scroll->touchDown(button.get()));
}

} // namespace
} // namespace vx::platform::ui
