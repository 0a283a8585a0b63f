/*
 * Drives two touch paths with hand-built events sent through a window. MyWindow turns a still
 * finger held 0.8 seconds into a TapAndHold notification with its point, and an ended single tap
 * inside the observed view into a TapOne notification carrying the hit view. TapDetectingImageView
 * reports single, double and two-finger taps and swipes to its delegate, a single tap only after
 * 0.35 seconds so a second tap can replace it. Timing is checked by advancing the loop's test
 * clock.
 */
#include "ShellTestSupport.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "shell/MyWindow.hpp"
#include "shell/TapDetectingImageView.hpp"

#include <string>
#include <vector>

using namespace vx::platform::ui;
using namespace vx::shell;
using vx::platform::foundation::Notification;
using vx::platform::foundation::ScopedObserver;
using TapTest = vx::tests::ShellTest;

namespace {

// Builds one touch; tests reuse the same object with a changed phase to follow a finger from
// beginning to end.
std::shared_ptr<Touch> touch(TouchPhase phase, Point at, int taps = 1, View* view = nullptr) {
    auto t = std::make_shared<Touch>();
    t->phase = phase;
    t->locationInWindow = at;
    t->tapCount = taps;
    t->view = view;
    return t;
}

// Wraps all given touches in one event, as fingers acting together.
void send(Window& window, std::vector<std::shared_ptr<Touch>> touches) {
    Event event;
    event.touches = std::move(touches);
    window.sendEvent(event);
}

// Records what the observers heard; x and y are the point of the last hold.
struct Heard {
    std::vector<const Notification*> ignored;
    int taps = 0;
    const void* tappedView = nullptr;
    int holds = 0;
    double x = 0, y = 0;
};

} // namespace

class WindowTapTest : public TapTest {
protected:
    void SetUp() override {
        TapTest::SetUp();
        myWindow = std::make_shared<MyWindow>(app().screenBounds());
        myWindow->makeKeyAndVisible();
        // The page starts below a 20-point strip and inner sits at 10,10 in it, so window point
        // 30,40 falls inside inner while 30,10 lies outside the page.
        page = std::make_shared<View>(Rect(0, 20, 320, 460));
        inner = std::make_shared<View>(Rect(10, 10, 100, 100));
        myWindow->addSubview(page);
        page->addSubview(inner);
        // The tap notification's object is the view the touch hit; the hold notification carries
        // its point as x and y reals in userInfo.
        tapObserver = ScopedObserver(std::string(TapOneNotification), nullptr, [this](const Notification& n) {
            ++heard.taps;
            heard.tappedView = n.object;
        });
        holdObserver =
            ScopedObserver(std::string(TapAndHoldNotification), nullptr, [this](const Notification& n) {
                ++heard.holds;
                heard.x = n.userInfo.at("x").asReal();
                heard.y = n.userInfo.at("y").asReal();
            });
    }
    void TearDown() override {
        tapObserver.reset();
        holdObserver.reset();
        myWindow.reset();
        TapTest::TearDown();
    }

    std::shared_ptr<MyWindow> myWindow;
    std::shared_ptr<View> page, inner;
    Heard heard;
    ScopedObserver tapObserver, holdObserver;
};

TEST_F(WindowTapTest, AFingerHeldStillForPointEightSecondsIsReportedOnce) {
    auto t = touch(TouchPhase::Began, {30, 40});
    send(*myWindow, {t});
    // 0.79 s is just short of the 0.8 s hold delay, and the next 0.01 s reaches it.
    advance(0.79);
    EXPECT_EQ(heard.holds, 0);
    advance(0.01);
    EXPECT_EQ(heard.holds, 1);
    EXPECT_EQ(heard.x, 30);
    EXPECT_EQ(heard.y, 40);
    // A still finger after the report does not start a second one.
    t->phase = TouchPhase::Stationary;
    send(*myWindow, {t});
    advance(2);
    EXPECT_EQ(heard.holds, 1);
}

TEST_F(WindowTapTest, MovingOrASecondFingerStopsTheHold) {
    auto t = touch(TouchPhase::Began, {30, 40});
    send(*myWindow, {t});
    advance(0.5);
    t->phase = TouchPhase::Moved;
    send(*myWindow, {t});
    advance(1);
    EXPECT_EQ(heard.holds, 0);

    // Two fingers beginning in the same event never start a hold.
    send(*myWindow, {touch(TouchPhase::Began, {30, 40}), touch(TouchPhase::Began, {60, 40})});
    advance(1);
    EXPECT_EQ(heard.holds, 0);
}

TEST_F(WindowTapTest, SingleTapsInsideTheObservedViewAreReported) {
    send(*myWindow, {touch(TouchPhase::Ended, {30, 40}, 1)});
    EXPECT_EQ(heard.taps, 0); // nothing observed yet
    myWindow->setViewToObserve(page);
    send(*myWindow, {touch(TouchPhase::Ended, {30, 40}, 1)});
    EXPECT_EQ(heard.taps, 1);
    EXPECT_EQ(heard.tappedView, inner.get()); // the view the touch hit, a descendant
    // A tap with a count of 2 and a tap outside the page are both ignored.
    send(*myWindow, {touch(TouchPhase::Ended, {30, 40}, 2)});
    send(*myWindow, {touch(TouchPhase::Ended, {30, 10}, 1)}); // the status-bar strip, outside
    EXPECT_EQ(heard.taps, 1);
}

namespace {

class TapRecorder : public TapDetectingImageViewDelegate {
public:
    // Logs each delegate call with its point truncated to integers; swipes log only their
    // direction.
    void gotSingleTapAtPoint(TapDetectingImageView&, Point p) override { log.push_back("single " + str(p)); }
    void gotDoubleTapAtPoint(TapDetectingImageView&, Point p) override { log.push_back("double " + str(p)); }
    void gotTwoFingerTapAtPoint(TapDetectingImageView&, Point p) override { log.push_back("two " + str(p)); }
    void swapeLeftImageView(TapDetectingImageView&, Point) override { log.push_back("left"); }
    void swapeRightImageView(TapDetectingImageView&, Point) override { log.push_back("right"); }
    std::vector<std::string> log;

private:
    static std::string str(Point p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }
};

} // namespace

class ImageTapTest : public TapTest {
protected:
    void SetUp() override {
        TapTest::SetUp();
        image = std::make_shared<TapDetectingImageView>(Rect(0, 0, 200, 200));
        window->addSubview(image);
        image->setDelegate(&recorder);
    }
    // One touch begins and ends on the image at the same instant, with the given tap count.
    void tap(Point at, int count) {
        auto t = touch(TouchPhase::Began, at, count, image.get());
        send(*window, {t});
        t->phase = TouchPhase::Ended;
        send(*window, {t});
    }
    std::shared_ptr<TapDetectingImageView> image;
    TapRecorder recorder;
};

TEST_F(ImageTapTest, SingleTapIsReportedAfterPointThreeFiveSeconds) {
    tap({10, 20}, 1);
    // Just under the 0.35 s single-tap delay; the next 0.01 s releases it.
    advance(0.34);
    EXPECT_TRUE(recorder.log.empty());
    advance(0.01);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"single 10,20"});
}

TEST_F(ImageTapTest, DoubleTapGivesNoSingleTap) {
    tap({10, 20}, 1);
    advance(0.2);
    // A tap with count 2 within 0.2 s cancels the pending single tap, so only the double is
    // logged, at the second tap's point.
    tap({12, 22}, 2);
    advance(1);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"double 12,22"});
}

TEST_F(ImageTapTest, TwoFingerTapsAtTheMidpoint) {
    // Together.
    auto a = touch(TouchPhase::Began, {10, 10}, 1, image.get()),
         b = touch(TouchPhase::Began, {30, 50}, 1, image.get());
    // The midpoint of 10,10 and 30,50 is 20,30; the same tap is expected whether both fingers lift
    // together or one after the other.
    send(*window, {a, b});
    a->phase = b->phase = TouchPhase::Ended;
    send(*window, {a, b});
    // One after the other.
    a->phase = b->phase = TouchPhase::Began;
    send(*window, {a, b});
    a->phase = TouchPhase::Ended;
    b->phase = TouchPhase::Stationary;
    send(*window, {a, b});
    b->phase = TouchPhase::Ended;
    send(*window, {b});
    advance(1);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"two 20,30", "two 20,30"}));
}

TEST_F(ImageTapTest, ThreeFingersGiveNoTwoFingerTap) {
    std::vector<std::shared_ptr<Touch>> fingers;
    for (int i = 0; i < 3; ++i)
        fingers.push_back(touch(TouchPhase::Began, {10.0 * i, 10}, 1, image.get()));
    // With three fingers down, lifting two and then the third must not count as a two-finger tap.
    send(*window, fingers);
    fingers[0]->phase = fingers[1]->phase = TouchPhase::Ended;
    fingers[2]->phase = TouchPhase::Stationary;
    send(*window, fingers);
    fingers[2]->phase = TouchPhase::Ended;
    send(*window, {fingers[2]});
    advance(1);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(ImageTapTest, SwipesReportTheLastTapLocation) {
    // addGestures installs two recognizers; recognizing each in turn logs left then right after
    // the double tap, and removeGestures leaves none.
    image->addGestures();
    ASSERT_EQ(image->gestureRecognizers().size(), 2u);
    tap({5, 6}, 2);
    for (const auto& g : image->gestureRecognizers())
        g->recognize();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"double 5,6", "left", "right"}));
    image->removeGestures();
    EXPECT_TRUE(image->gestureRecognizers().empty());
}
