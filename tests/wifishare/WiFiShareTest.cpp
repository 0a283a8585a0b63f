/*
 * Tests for the static login table of WiFiShareBase, interface address lookup, the WiFiShare
 * background and foreground cycle, and UHTTPConnection's host and origin checks. The lifecycle
 * test logs in with the saved Wi-Fi password to obtain a guid. It then sends the share to the
 * background and expects the server stopped, the staging directory deleted and no extra delegate
 * reload. Returning to the foreground restarts the server and reloads the delegate once. After
 * that, the old guid no longer counts as logged in.
 */
#include "ShareTestClient.hpp"

#include "common/TempDirectoryUtil.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "support/TempHome.hpp"
#include "wifishare/ShareClients.hpp"
#include "wifishare/UHTTPConnection.hpp"
#include "wifishare/WiFiShare.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(WiFiShareBaseTest, LoginTableKeepsDuplicatesAndForgetsEverything) {
    // The table is static and outlives any single test, so it is cleared before checking that it
    // starts empty.
    WiFiShareBase::removeAllLoginGuid();
    EXPECT_FALSE(WiFiShareBase::isLoginGuid("g", "/a"));
    WiFiShareBase::addLoginGuid("g", "/a");
    WiFiShareBase::addLoginGuid("g", "/a");
    WiFiShareBase::addLoginGuid("g", ""); // the documents folder itself
    EXPECT_TRUE(WiFiShareBase::isLoginGuid("g", "/a"));
    EXPECT_TRUE(WiFiShareBase::isLoginGuid("g", ""));
    EXPECT_FALSE(WiFiShareBase::isLoginGuid("g", "/a/b")) << "a login is for its path only";
    EXPECT_FALSE(WiFiShareBase::isLoginGuid("h", "/a"));
    EXPECT_FALSE(WiFiShareBase::isLoginGuid("", "/a"));
    WiFiShareBase::removeAllLoginGuid();
    EXPECT_FALSE(WiFiShareBase::isLoginGuid("g", "/a"));
}

TEST(WiFiShareBaseTest, LocalAddressOfAnInterfaceByName) {
    EXPECT_EQ(WiFiShareBase::getLocalAddress("lo"), "127.0.0.1");
    EXPECT_EQ(WiFiShareBase::getLocalAddress("no-such-interface"), std::nullopt);
}

// Counts reloadData calls so the tests can see when the share notifies its delegate.
class CountingDelegate : public IWifiShare {
public:
    void reloadData() override { ++reloads; }
    int reloads = 0;
};

TEST(WiFiShareTest, BackgroundStopsTheServerAndForgetsLoginsAndStaging) {
    tests::TempHome home;
    LoginPasswordUtil::saveWifiPassword("pw");
    CountingDelegate delegate;
    WiFiShare share(&delegate, 0, std::string("127.0.0.1"), false);
    ASSERT_TRUE(share.isRunning());
    // Starting the share with a delegate produces exactly one reload.
    EXPECT_EQ(delegate.reloads, 1);
    EXPECT_EQ(share.urlText().rfind("http://", 0), 0u);
    EXPECT_NE(share.urlText().find(":" + std::to_string(share.port())), std::string::npos);

    // Only the X-Share-Password header logs in here. answerField pulls guid and isSame out of the
    // reply body, and isSame of 1 confirms the password matched.
    const auto login = tests::shareRequest(share.port(), "GET", "/?type=list", {{"X-Share-Password", "pw"}});
    const std::string guid = tests::answerField(login.body, "guid");
    ASSERT_EQ(tests::answerField(login.body, "isSame"), "1");
    // The staging directory must exist after the login request, so its later absence proves
    // enterBackground removed it.
    const std::string staging = TempDirectoryUtil::httpServerDirectory(true);
    ASSERT_TRUE(fs::is_directory(staging));

    share.enterBackground();
    EXPECT_FALSE(share.isRunning());
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(delegate.reloads, 1) << "the screen is detached before the stop";

    share.enterForeground(&delegate);
    ASSERT_TRUE(share.isRunning());
    EXPECT_EQ(delegate.reloads, 2);
    const auto again = tests::shareRequest(share.port(), "GET", "/?type=list&guid=" + guid);
    EXPECT_EQ(tests::answerField(again.body, "isSame"), "0") << "the password must be given again";
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(UHTTPConnectionHostTest, OnlyNamesOfThisMachineAreLocal) {
    // Each host is checked against the address the client connected to, 192.0.2.77. Loopback
    // addresses, localhost in any letter case, and that connected-to address count as local with
    // or without a port. Names that only begin with a local name must be rejected.
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},
        {"LOCALHOST:41498", true},
        {"127.0.0.1:41498", true},
        {"127.0.0.2", true},
        {"[::1]:41498", true},
        {"192.0.2.77:41498", true}, // the address the client connected to
        {"127.attacker.example", false},
        {"127.0.0.1.attacker.example:41498", false},
        {"localhost.attacker.example", false},
        {"attacker.example:41498", false},
        {"", false},
    };
    for (const auto& [host, local] : cases)
        EXPECT_EQ(UHTTPConnection::isLocalHost(host, "192.0.2.77"), local) << host;
    // An Origin naming the same address and port as the Host passes, while a different host or the
    // literal null origin fails.
    EXPECT_TRUE(UHTTPConnection::isSameOrigin("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(UHTTPConnection::isSameOrigin("http://attacker.example", "127.0.0.1:8080"));
    EXPECT_FALSE(UHTTPConnection::isSameOrigin("null", "127.0.0.1:8080"));
}

} // namespace
} // namespace vx
