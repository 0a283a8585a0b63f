/*
 * Tests of View geometry and touch handling, each building a small tree of shared-pointer views
 * and checking numbers it can work out by hand. The geometry tests cover autoresizing when a
 * parent's frame grows, converting rects through frames, scrolled bounds and a rotation, and the
 * order of subviews. The touch tests cover which view a point hits and a view that removes its own
 * ancestor while handling a touch. One test covers how the default text measurer wraps text and
 * how its function is replaced.
 */
#include "UiTestSupport.hpp"

#include "platform/ui/Label.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/Window.hpp"

#include <numbers>

using namespace vx::platform::ui;
using ViewTest = vx::tests::UiTest;

// The parent grows from 200 to 300 on each axis, and the mask picks which parts take the extra
// 100. The child's margins are 10 left and 90 right, and 20 top and 130 bottom. With both top and
// bottom flexible, the top gets 100 * 20 / 150. With left, width and right flexible, the 100
// splits 10:100:90 into 5, 50 and 45, giving x 15 and width 150.
TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
    struct Case {
        unsigned mask;
        Rect expected;
    } cases[] = {
        {AutoresizingNone, {10, 20, 100, 50}},
        {FlexibleWidth, {10, 20, 200, 50}},
        {FlexibleLeftMargin, {110, 20, 100, 50}},
        {FlexibleWidth | FlexibleHeight, {10, 20, 200, 150}},
        {FlexibleLeftMargin | FlexibleRightMargin, {20, 20, 100, 50}}, // margins 10 and 90 keep their ratio
        {FlexibleTopMargin | FlexibleBottomMargin, {10, 20 + 100.0 * 20 / 150, 100, 50}},
        {FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin, {15, 20, 150, 50}}, // 10:100:90 of +100
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 200, 200));
        auto child = std::make_shared<View>(Rect(10, 20, 100, 50));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The resize comes after addSubview, so the child is already in the tree when the parent's
        // frame changes.
        parent->setFrame({0, 0, 300, 300});
        const Rect f = child->frame();
        // The mask is streamed into each failure message, so a failing row can be told apart from
        // the others.
        EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.mask;
        EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.mask;
        EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.mask;
        EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.mask;
    }
}

// The subview added later sits in front, so it wins a shared point until it is made nearly
// transparent, hidden or untouchable. A point in the root but in no subview returns the root, and
// a point outside the root returns nullptr.
TEST_F(ViewTest, HitTestSkipsHiddenTransparentAndUntouchableViews) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto below = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto above = std::make_shared<View>(Rect(0, 0, 50, 50));
    root->addSubview(below);
    root->addSubview(above);
    EXPECT_EQ(root->hitTest({10, 10}), above.get());
    // An alpha this small lets the point through to the view behind, just as hiding does.
    above->setAlpha(0.005);
    EXPECT_EQ(root->hitTest({10, 10}), below.get());
    above->setAlpha(1);
    above->setHidden(true);
    EXPECT_EQ(root->hitTest({10, 10}), below.get());
    below->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({10, 10}), root.get());
    EXPECT_EQ(root->hitTest({60, 60}), root.get());
    EXPECT_EQ(root->hitTest({160, 60}), nullptr);
}

// For inner's point (1, 2), inner's frame adds (10, 100), giving (11, 102) in the scroller. The
// bounds origin subtracts 40, giving y 62, and the scroller's frame adds 20, giving (11, 82) in
// the window. Converting back must undo each step.
TEST_F(ViewTest, ConvertRectGoesThroughFramesAndScrolledBounds) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto scroller = std::make_shared<View>(Rect(0, 20, 320, 460));
    auto inner = std::make_shared<View>(Rect(10, 100, 50, 50));
    window->addSubview(scroller);
    scroller->addSubview(inner);
    scroller->setBounds({0, 40, 320, 460}); // scrolled down by 40
    EXPECT_EQ(inner->convertRect({1, 2, 3, 4}, window.get()), Rect(11, 82, 3, 4));
    EXPECT_EQ(window->convertRect({11, 82, 3, 4}, inner.get()), Rect(1, 2, 3, 4));
    EXPECT_EQ(inner->window(), window.get());
}

// A slider turned a quarter about its centre is touched where it is drawn, and a touch there lands
// along its own length.
TEST_F(ViewTest, ATurnedViewIsTouchedWhereItIsDrawn) {
    // The frame's centre is (160, 210). Turning it a quarter maps a point along the slider to
    // (160, 210 + along - 100), so along 5 shows at window y 115. The point (70, 210) lay inside
    // the untransformed frame, but it is outside what is drawn.
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto slider = std::make_shared<View>(Rect(60, 200, 200, 20)); // drawn as x 150..170, y 110..310
    window->addSubview(slider);
    slider->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
    struct Case {
        Point inWindow;
        bool hits;
        double along; // x in the slider's own space
    } const cases[] = {
        {{160, 115}, true, 5},                          // near one end of the drawn slider
        {{160, 305}, true, 195},                        // near the other
        {{160, 210}, true, 100}, {{70, 210}, false, 0}, // where it lay before it was turned
        {{250, 210}, false, 0},
    };
    for (const auto& c : cases) {
        View* hit = window->hitTest(c.inWindow);
        EXPECT_EQ(hit == slider.get(), c.hits) << c.inWindow.x << "," << c.inWindow.y;
        if (!c.hits)
            continue;
        // With nullptr as the other view, results are compared with window coordinates, and the
        // window's frame starts at the origin.
        const Point local = slider->convertPointFrom(c.inWindow, nullptr);
        EXPECT_NEAR(local.x, c.along, 1e-9);
        EXPECT_NEAR(local.y, 10, 1e-9);
        const Point back = slider->convertPoint(local, nullptr);
        EXPECT_NEAR(back.x, c.inWindow.x, 1e-9);
        EXPECT_NEAR(back.y, c.inWindow.y, 1e-9);
    }
    // Converting a turned rect gives the box that bounds it: 200 by 20 turned a quarter becomes 20
    // by 200 at (150, 110).
    const Rect drawn = slider->convertRect(slider->bounds(), window.get());
    EXPECT_NEAR(drawn.x(), 150, 1e-9);
    EXPECT_NEAR(drawn.y(), 110, 1e-9);
    EXPECT_NEAR(drawn.width(), 20, 1e-9);
    EXPECT_NEAR(drawn.height(), 200, 1e-9);
}

TEST_F(ViewTest, SubviewOrderCanBeChanged) {
    auto root = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    root->addSubview(c);
    // After a, b, c, bringing a to the front gives b, c, a, and sending c to the back gives c, b,
    // a.
    root->bringSubviewToFront(a.get());
    root->sendSubviewToBack(c.get());
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], c);
    EXPECT_EQ(root->subviews()[1], b);
    EXPECT_EQ(root->subviews()[2], a);
    // Removing b shrinks the list and clears b's superview.
    b->removeFromSuperview();
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_EQ(b->superview(), nullptr);
}

TEST_F(ViewTest, DefaultTextMeasurerWrapsWordsAndIsReplaceable) {
    // "abc de" has 6 characters, so it is 60 wide on one 24-point line. "abcdef ghijkl" would be
    // 130 wide, so it breaks at the space into two 60-wide lines. The 25 letters with no space
    // break every 10 characters into 3 lines. A zero height, and a zero width as in the newline
    // case, set no limit.
    const Font font = Font::boldSystemFont(20); // 10 points a character, 24-point lines
    EXPECT_EQ(TextMeasurer::measure("", font, {100, 0}), Size{});
    EXPECT_EQ(TextMeasurer::measure("abc de", font, {100, 0}), (Size{60, 24}));
    EXPECT_EQ(TextMeasurer::measure("abcdef ghijkl", font, {100, 0}), (Size{60, 48}));
    EXPECT_EQ(TextMeasurer::measure("abcdefghijklmnopqrstuvwxy", font, {100, 0}), (Size{100, 72}));
    EXPECT_EQ(TextMeasurer::measure("one\ntwo", font, {}), (Size{30, 48}));
    // The replacement takes over every later measure call; the default arguments of the last call
    // still reach it.
    TextMeasurer::setFunction([](std::string_view, const Font&, Size, LineBreakMode) { return Size{7, 9}; });
    EXPECT_EQ(TextMeasurer::measure("anything", font), (Size{7, 9}));
}

// A button that closes what holds it, the last owner of both, as a sheet's buttons do: a window that
// looks at the touch once it is handled finds its view still there, out of the window.
TEST_F(ViewTest, AViewATapTakesAwayOutlivesTheTap) {
    // Closing removes its superview, the sheet, whose only other owner is the window, so the tap
    // drops the last owners of both sheet and button.
    struct Closing : View {
        using View::View;
        void touchesEnded(const std::vector<Touch*>&, const Event&) override {
            superview()->removeFromSuperview();
        }
    };
    struct Watching : Window {
        using Window::Window;
        bool sawItOut = false;
        // The ended touch's view is read after Window::sendEvent returns, so the test relies on
        // the view living on after the sheet is gone.
        void sendEvent(Event& event) override {
            Window::sendEvent(event);
            for (Touch* touch : event.touchesForWindow(this))
                if (touch->phase == TouchPhase::Ended && touch->view)
                    sawItOut = !touch->view->isDescendantOf(this);
        }
    };
    auto window = std::make_shared<Watching>(Rect(0, 0, 320, 480));
    {
        auto sheet = std::make_shared<View>(Rect(0, 300, 320, 180));
        sheet->addSubview(std::make_shared<Closing>(Rect(10, 10, 300, 44)));
        window->addSubview(sheet);
    }
    // The point (100, 320) lies in the sheet at (100, 20), inside Closing's frame (10, 10, 300,
    // 44).
    window->sendFinger(0, TouchPhase::Began, {100, 320});
    window->sendFinger(0, TouchPhase::Ended, {100, 320});
    EXPECT_TRUE(window->sawItOut);
    EXPECT_TRUE(window->subviews().empty());
}
