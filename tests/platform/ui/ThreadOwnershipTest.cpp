/*
 * Death tests that each listed UI mutation aborts when called off the main thread, with a message
 * naming the object's type. Each case runs its call on a new thread through offMain inside
 * EXPECT_DEATH, then repeats the same call on the main thread. The test is skipped when thread
 * checks are compiled out.
 */
#include "platform/foundation/ThreadCheck.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include "UiTestSupport.hpp"

#include <functional>
#include <memory>
#include <thread>

using namespace vx::platform::ui;

namespace {

struct ThreadOwnershipDeathTest : vx::tests::UiTest {
    void SetUp() override {
        UiTest::SetUp();
        // The threadsafe style runs the test binary again for each death check instead of only
        // forking, which suits checks that start threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// Runs touch on a new thread and waits for it to finish. It is only referenced when thread checks
// are compiled in.
[[maybe_unused]] void offMain(const std::function<void()>& touch) {
    std::thread(touch).join();
}

} // namespace

TEST_F(ThreadOwnershipDeathTest, ChangingTheModelOffTheMainThreadAbortsNamingTheObject) {
#if !VX_THREAD_CHECKS_ON
    GTEST_SKIP() << "thread checks are compiled out of this build";
#else
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto child = std::make_shared<View>(Rect(0, 0, 1, 1));
    auto screen = std::make_shared<ViewController>("Screen");
    auto navigation = std::make_shared<NavigationController>(std::make_shared<ViewController>("Root"));
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    struct Case {
        const char* entry;
        std::function<void()> touch;
        const char* expected;
    };
    const Case cases[] = {
        {"addSubview", [&] { view->addSubview(child); }, "vx::platform::ui::View used on "},
        {"setNeedsDisplay", [&] { view->setNeedsDisplay(); }, "vx::platform::ui::View used on "},
        {"setFrame", [&] { view->setFrame(Rect(1, 1, 2, 2)); }, "vx::platform::ui::View used on "},
        {"setTitle", [&] { screen->setTitle("t"); }, "vx::platform::ui::ViewController used on "},
        {"pushViewController", [&] { navigation->pushViewController(screen, false); },
         "vx::platform::ui::NavigationController used on "},
        {"setRootViewController", [&] { window->setRootViewController(screen); },
         "vx::platform::ui::Window used on "},
    };
    for (const auto& c : cases) {
        // The expected text is a regular expression: the type name, then any text, then the
        // ownership phrase.
        EXPECT_DEATH(offMain(c.touch), std::string(c.expected) + ".*belongs to main thread") << c.entry;
        // The same call on the main thread is fine.
        c.touch();
    }
#endif
}
