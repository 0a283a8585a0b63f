/*
 * Checks NotificationCenter delivery. Observers match by name and sender, where an empty name or a
 * null sender matches any, and they are called in the order they were added. Further cases cover
 * removal and addition during a delivery, posting from inside an observer, the scoped
 * ScopedObserver and the default centre's lifetime at exit.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace vx::platform::foundation;

TEST(NotificationCenter, DeliversByNameAndSenderWithUserInfo) {
    NotificationCenter center;
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    auto any = center.addObserver("Changed", nullptr, [&](const Notification& n) {
        seen.push_back("any:" + n.userInfo.at("what").asString());
    });
    center.addObserver("Changed", &sender, [&](const Notification& n) {
        EXPECT_EQ(n.object, &sender);
        seen.push_back("sender");
    });
    // An empty name observes every notification, as the all: entries for both Changed and Other
    // show.
    center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });

    center.postNotification("Changed", &sender, {{"what", "a"}});
    // From &other only the observers with a null sender match, so the sender-bound one stays
    // silent.
    center.postNotification("Changed", &other, {{"what", "b"}});
    center.postNotification("Other", nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"any:a", "sender", "all:Changed", "any:b", "all:Changed",
                                              "all:Other"}));

    seen.clear();
    center.removeObserver(any);
    center.postNotification("Changed", &other, {{"what", "c"}});
    EXPECT_EQ(seen, (std::vector<std::string>{"all:Changed"}));
}

// Removing a later observer during delivery stops its call at once. An observer added during
// delivery is first called on the next post.
TEST(NotificationCenter, RemovingDuringDeliveryStopsLaterCalls) {
    NotificationCenter center;
    std::vector<int> calls;
    ObserverToken second = 0, first = 0;
    first = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back(1);
        center.removeObserver(first); // itself
        center.removeObserver(second);
        center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back(3); });
    });
    second = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back(2); });
    center.postNotification("N");
    EXPECT_EQ(calls, (std::vector<int>{1}));
    center.postNotification("N");
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(NotificationCenter, ObserverMayPostFromInsideADelivery) {
    NotificationCenter center;
    std::vector<std::string> order;
    center.addObserver("Outer", nullptr, [&](const Notification&) {
        order.push_back("outer");
        center.postNotification("Inner");
    });
    center.addObserver("Inner", nullptr, [&](const Notification&) { order.push_back("inner"); });
    center.postNotification("Outer");
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, ScopedObserverRemovesItselfAndMoves) {
    NotificationCenter center;
    int calls = 0;
    {
        ScopedObserver outer;
        {
            ScopedObserver inner(
                "N", nullptr, [&](const Notification&) { ++calls; }, center);
            // Moving hands the registration to outer, so destroying the moved-from inner does not
            // remove it; it goes when outer leaves its scope.
            outer = std::move(inner);
        }
        center.postNotification("N");
        EXPECT_EQ(calls, 1);
    }
    center.postNotification("N");
    EXPECT_EQ(calls, 1);
}

// A static that starts observing the default centre after being constructed itself is destroyed
// after the centre would be: removing its observer then must not touch a destroyed centre. The
// fault only shows in a sanitizer build, where it ends the child process with an error.
TEST(NotificationCenter, DefaultCenterOutlivesStaticObserversAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The optional is set only after its own construction, and it posts through the default
    // centre, so the centre is first used after the optional exists.
    EXPECT_EXIT(
        {
            static std::optional<ScopedObserver> observer;
            observer.emplace("N", nullptr, [](const Notification&) {});
            NotificationCenter::defaultCenter().postNotification("N");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
