/*
 * Tests the activity overlays laid over a screen-sized view. One family is made by initForView on
 * the U* classes. The Alt* family keeps one current overlay as shared static state. Geometry tests
 * rebuild each expected box from the spinner side, the text size (7 points per character and a
 * 17-point line at bold 14, as the cases assume) and fixed margins. Other tests cover layout
 * during the zoom, placement over the keyboard, the fade, the network indicator following the
 * overlay, and an animated removal ending after a newer overlay is up. Time is stepped with
 * advance(), whose argument the fade test reads as seconds.
 */
#include "ShellTestSupport.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/AltActivityView.hpp"
#include "shell/KeyboardView.hpp"
#include "shell/UActivityView.hpp"

using namespace vx::platform::ui;
using namespace vx::shell;
using OverlayTest = vx::tests::ShellTest;

namespace {

// A 320 by 460 view at y 20 under the window, so centering checks can use 320 and 460 directly.
std::shared_ptr<View> screenView(Window& window) {
    auto view = std::make_shared<View>(Rect(0, 20, 320, 460));
    window.addSubview(view);
    return view;
}

// Counts only direct subviews that are ActivityOverlay; each match adds the bool as 0 or 1.
std::size_t overlaysIn(const View& view) {
    std::size_t n = 0;
    for (const auto& sub : view.subviews())
        n += dynamic_cast<ActivityOverlay*>(sub.get()) != nullptr;
    return n;
}

} // namespace

TEST_F(OverlayTest, BezelBoxGeometry) {
    auto view = screenView(*window);
    const double spinner = ActivityIndicatorView::sideFor(ActivityIndicatorStyle::WhiteLarge);
    struct Case {
        std::string text;
        unsigned width;
        Size box;
    } cases[] = {
        {"", 0, {spinner + 10 + 30, spinner + 40}},
        {"", 10, {spinner + 10 + 30, spinner + 40}},
        {"Loading...", 240, {270, spinner + TextMeasurer::lineHeight(Font::boldSystemFont(14)) + 40}},
        {"A much longer text than the box", 240, {270, spinner + 17 + 40}},
        {"Loading...", 0, {10 * 7 + 30, spinner + 17 + 40}}, // 7 points a character at 14 points
    };
    // A given width adds 30 for margins, so 240 gives a 270 box. With width 0 the text's own width
    // is used: "Loading..." is 10 characters at 7 points, giving 70 plus 30, a 100 box. Empty text
    // gives the same box for widths 0 and 10, with no line in the height.
    for (const auto& c : cases) {
        auto overlay = UBezelActivityView::initForView(view, c.text, c.width);
        const Rect box = overlay->borderView()->frame();
        EXPECT_EQ(box.size, c.box) << c.text << " " << c.width;
        EXPECT_EQ(overlay->frame(), view->bounds());
        // The box is centered in the 320 by 460 view and floored; a 100 wide box gives x =
        // floor(220 / 2) = 110.
        EXPECT_EQ(box.x(), std::floor((320 - c.box.width) / 2));
        EXPECT_EQ(box.y(), std::floor((460 - c.box.height) / 2));
        const Rect spin = overlay->activityIndicator()->frame();
        // The spinner is centered across the box and sits 20 points below its top.
        EXPECT_EQ(spin.origin, (Point{(c.box.width - spinner) / 2, 20}));
        const Rect label = overlay->activityLabel()->frame();
        // The label's bottom edge is 10 points above the box bottom.
        EXPECT_EQ(label.maxY(), c.box.height - 10);
        overlay->removeFromSuperview();
    }
}

TEST_F(OverlayTest, PlainBoxPutsTheSpinnerBesideTheText) {
    auto view = screenView(*window);
    auto overlay = UActivityView::initForView(view, "Wait", 0);
    // "Wait" is 4 characters at 7 points, so 28 by 17.
    const Size text{4 * 7, 17};
    const Rect box = overlay->borderView()->frame();
    // Box width is 10 margin, spinner and gap (20 together), the 28 of the text and 25 more,
    // giving 73; the height is 30.
    EXPECT_EQ(box.size, (Size{20 + text.width + 25, 20 + 10}));
    // The vertical centering takes another 20 off: y = floor((460 - 30 - 20) / 2) = 205 and x =
    // floor((320 - 73) / 2) = 123.
    EXPECT_EQ(box.origin,
              (Point{std::floor((320 - box.width()) / 2), std::floor((460 - box.height() - 20) / 2)}));
    EXPECT_EQ(overlay->activityIndicator()->frame().origin, (Point{10, 5}));
    // The label ends 10 points inside the box's right edge and is centered in the 30 height:
    // floor(13 / 2.0) = 6.
    EXPECT_EQ(overlay->activityLabel()->frame().origin,
              (Point{box.width() - text.width - 10, std::floor((30 - 17) / 2.0)}));
    EXPECT_EQ(overlay->activityIndicator()->style(), ActivityIndicatorStyle::Gray);
    EXPECT_EQ(UWhiteActivityView::initForView(view, "x", 0)->activityIndicator()->style(),
              ActivityIndicatorStyle::White);
}

TEST_F(OverlayTest, LayoutDuringTheZoomLeavesFramesAlone) {
    auto view = screenView(*window);
    auto overlay = UBezelActivityView::initForView(view, "Loading...", 0);
    const Rect box = overlay->borderView()->frame();
    overlay->stopAnimating(); // zooms the box out: its transform is not the identity now
    overlay->activityLabel()->setText("A far longer text than before");
    overlay->setNeedsLayout();
    overlay->layoutIfNeeded();
    // While the box's transform is not the identity, layout keeps the old frame despite the longer
    // text. Only after startAnimating does layout resize it.
    EXPECT_EQ(overlay->borderView()->frame(), box);
    overlay->startAnimating();
    overlay->setNeedsLayout();
    overlay->layoutIfNeeded();
    EXPECT_NE(overlay->borderView()->frame(), box);
}

TEST_F(OverlayTest, BezelCoversTheKeyboardWithTheCoveredViewsFrame) {
    auto view = screenView(*window);
    auto field = std::make_shared<TextField>(Rect(10, 10, 100, 30));
    view->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    View* keyboard = keyboardView();
    ASSERT_NE(keyboard, nullptr);
    auto overlay = UBezelActivityView::initForView(view, "Loading...", 0);
    // The bezel moves into the keyboard's superview but keeps the covered view's frame, so it
    // covers the same area above the keyboard.
    EXPECT_EQ(overlay->superview(), keyboard->superview());
    EXPECT_EQ(overlay->frame(), Rect(0, 20, 320, 460));
    // The keyboard look stays in the view it was given.
    auto plain = UKeyboardActivityView::initForView(view, "", 0);
    EXPECT_EQ(plain->superview(), view.get());
    field->resignFirstResponder();
    EXPECT_EQ(keyboardView(), nullptr);
}

TEST_F(OverlayTest, KeyboardLookFadesOverOneSecond) {
    auto view = screenView(*window);
    auto overlay = UKeyboardActivityView::initForView(view, "x", 0);
    // The fade is linear from 0: half way after 0.5 seconds and full after 1. stopAnimating fades
    // it back to 0 over another second.
    EXPECT_EQ(overlay->presentationAlpha(), 0);
    advance(0.5);
    EXPECT_NEAR(overlay->presentationAlpha(), 0.5, 1e-6);
    advance(0.5);
    EXPECT_EQ(overlay->presentationAlpha(), 1);
    overlay->stopAnimating();
    advance(1.0);
    EXPECT_EQ(overlay->presentationAlpha(), 0);
    // After fading out, the keyboard look stays attached to its view.
    EXPECT_EQ(overlay->superview(), view.get());
}

TEST_F(OverlayTest, NetworkIndicatorFollowsTheOverlay) {
    auto view = screenView(*window);
    auto overlay = UBezelActivityView::initForView(view, "x", 0);
    // The application's network indicator is on while the overlay shows it and goes off with
    // stopAnimating.
    overlay->setShowNetworkActivityIndicator(true);
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    overlay->stopAnimating();
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
}

TEST_F(OverlayTest, SecondFamilyKeepsOneOverlayUp) {
    auto view = screenView(*window);
    EXPECT_EQ(AltActivityView::currentActivityView(), nullptr);
    AltActivityView::removeView(); // nothing current: nothing happens
    // Each newActivityViewForView replaces the current overlay, so after two calls the view holds
    // one overlay, the second.
    auto* first = AltActivityView::newActivityViewForView(view);
    auto* second = AltActivityView::newActivityViewForView(view);
    EXPECT_EQ(AltActivityView::currentActivityView(), second);
    EXPECT_EQ(overlaysIn(*view), 1u);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->activityLabel()->text(), "Loading...");

    AltBezelActivityView::removeViewAnimated(true); // a plain overlay does not animate away
    advance(1);
    // A second later the plain overlay is still current and still in the view.
    EXPECT_EQ(AltActivityView::currentActivityView(), second);
    EXPECT_EQ(overlaysIn(*view), 1u);
    AltActivityView::removeView();
    EXPECT_EQ(AltActivityView::currentActivityView(), nullptr);
    EXPECT_EQ(overlaysIn(*view), 0u);
}

TEST_F(OverlayTest, AnimatedRemovalEndsWithNoOverlay) {
    auto view = screenView(*window);
    auto* bezel = AltBezelActivityView::newActivityViewForView(view, "Saving", 0);
    bezel->setShowNetworkActivityIndicator(true);
    AltBezelActivityView::removeViewAnimated(true);
    // The animated removal keeps the bezel current until Animation::defaultDuration has passed;
    // then the current pointer is cleared and the network indicator goes off.
    EXPECT_EQ(AltActivityView::currentActivityView(), bezel);
    advance(Animation::defaultDuration);
    EXPECT_EQ(AltActivityView::currentActivityView(), nullptr);
    EXPECT_EQ(overlaysIn(*view), 0u);
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
}

TEST_F(OverlayTest, AnOldRemovalEndingLeavesTheNewerOverlayUp) {
    auto view = screenView(*window);
    AltBezelActivityView::newActivityViewForView(view);
    AltBezelActivityView::removeViewAnimated(true);
    // A newer overlay becomes current while the old removal is still animating. Ending that old
    // animation must leave the newer one current and in place.
    auto* newer = AltBezelActivityView::newActivityViewForView(view, "Again");
    advance(Animation::defaultDuration * 2);
    EXPECT_EQ(AltActivityView::currentActivityView(), newer);
    EXPECT_EQ(overlaysIn(*view), 1u);
    EXPECT_EQ(newer->superview(), view.get());
}

TEST_F(OverlayTest, KeyboardOverlayNeedsAKeyboard) {
    // Without a keyboard on screen no overlay is made and nothing becomes current.
    EXPECT_EQ(AltKeyboardActivityView::newActivityView(), nullptr);
    EXPECT_EQ(AltActivityView::currentActivityView(), nullptr);
    app().showKeyboard();
    auto* overlay = AltKeyboardActivityView::newActivityViewWithLabel("Wait");
    ASSERT_NE(overlay, nullptr);
    // Once showKeyboard has run, the overlay goes inside the keyboard view and becomes current.
    EXPECT_EQ(overlay->superview(), keyboardView());
    EXPECT_EQ(AltActivityView::currentActivityView(), overlay);
}
