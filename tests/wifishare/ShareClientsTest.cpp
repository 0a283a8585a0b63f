/*
 * Tests ShareClients, a static registry with two jobs: it ties guids to the client address they
 * were issued to, and it slows repeated failed passwords from one address. The fixture swaps in a
 * clock that returns `now_`, so a test moves time forward by adding to `now_` rather than
 * sleeping. The state is static and outlives each test, so SetUp and TearDown both clear it, and
 * TearDown also puts the default clock back.
 */
#include "wifishare/ShareClients.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

class ShareClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShareClients::removeAll();
        ShareClients::setClock([this] { return now_; });
    }
    void TearDown() override {
        ShareClients::setClock({});
        ShareClients::removeAll();
    }
    ShareClients::Clock::time_point now_{};
};

TEST_F(ShareClientsTest, GuidsAreBoundToTheAddressTheyWereIssuedTo) {
    const std::string guid = ShareClients::issueGuid("192.0.2.1");
    EXPECT_FALSE(guid.empty());
    EXPECT_TRUE(ShareClients::isIssuedTo(guid, "192.0.2.1"));
    EXPECT_FALSE(ShareClients::isIssuedTo(guid, "192.0.2.2"));
    // A guid the registry never issued is refused, and so is the empty string.
    EXPECT_FALSE(ShareClients::isIssuedTo("made-up-guid", "192.0.2.1"));
    EXPECT_FALSE(ShareClients::isIssuedTo("", "192.0.2.1"));
    ShareClients::removeAll();
    EXPECT_FALSE(ShareClients::isIssuedTo(guid, "192.0.2.1"));
}

TEST_F(ShareClientsTest, FailedPasswordsOpenAGrowingWindowPerAddress) {
    const std::string a = "192.0.2.1";
    for (int i = 0; i < ShareClients::kFreeAttempts; ++i) {
        EXPECT_TRUE(ShareClients::mayTryPassword(a));
        ShareClients::passwordFailed(a);
    }
    EXPECT_TRUE(ShareClients::mayTryPassword(a));
    // Every attempt up to kFreeAttempts is free. The next failure opens a 1 s window, and the 999
    // ms and 1 ms steps below show that it reopens exactly at 1000 ms.
    ShareClients::passwordFailed(a); // the first that costs time: 1 s
    EXPECT_FALSE(ShareClients::mayTryPassword(a));
    EXPECT_TRUE(ShareClients::mayTryPassword("192.0.2.9")) << "other clients are not slowed";
    now_ += std::chrono::milliseconds(999);
    EXPECT_FALSE(ShareClients::mayTryPassword(a));
    now_ += std::chrono::milliseconds(1);
    EXPECT_TRUE(ShareClients::mayTryPassword(a));
    // This failure doubles the window to 2 s, so 1999 ms still refuses.
    ShareClients::passwordFailed(a); // 2 s
    now_ += std::chrono::milliseconds(1999);
    EXPECT_FALSE(ShareClients::mayTryPassword(a));
    now_ += std::chrono::milliseconds(1);
    EXPECT_TRUE(ShareClients::mayTryPassword(a));
    // Twenty more failures would push an uncapped doubling far past kMaxBackOff. Waiting
    // kMaxBackOff alone must be enough to reopen it.
    for (int i = 0; i < 20; ++i)
        ShareClients::passwordFailed(a);
    now_ += ShareClients::kMaxBackOff;
    EXPECT_TRUE(ShareClients::mayTryPassword(a)) << "the window never exceeds its cap";

    ShareClients::passwordSucceeded(a);
    ShareClients::passwordFailed(a);
    EXPECT_TRUE(ShareClients::mayTryPassword(a)) << "a success starts the count anew";
}

} // namespace
} // namespace vx
