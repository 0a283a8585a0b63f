/*
 * Tests the password store kept in user defaults, each test under a TempHome so the preferences
 * file belongs to that test alone. Saved passwords must be stored as a record that never holds the
 * clear text, neither in memory nor on disk after synchronize. Saving the empty string removes the
 * key, and then nothing verifies. A clear-text value found under the key verifies on a match and
 * is then replaced by a record.
 */
#include "shell/LoginPasswordUtil.hpp"

#include "common/SettingsKeys.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "support/TempHome.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using vx::LoginPasswordUtil;
using vx::platform::foundation::UserDefaults;

namespace {

// Reads the whole file in binary, so the search sees the raw bytes as written.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoginPasswordUtil, StoresARecordNeverTheClearText) {
    vx::tests::TempHome home;
    LoginPasswordUtil::saveWifiPassword("s3cret-Wifi");
    auto stored = LoginPasswordUtil::getWifiPassword();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("s3cret-Wifi"), std::string::npos);
    // synchronize writes the defaults out before the preferences file is searched for the clear
    // text.
    ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    EXPECT_EQ(fileText(home.preferencesFile()).find("s3cret-Wifi"), std::string::npos);

    EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword("s3cret-Wifi"));
    EXPECT_FALSE(LoginPasswordUtil::checkWifiPassword("S3CRET-WIFI"));
    EXPECT_FALSE(LoginPasswordUtil::checkWifiPassword(""));
    // Wifi and local passwords live under separate keys, so one never verifies the other.
    EXPECT_FALSE(LoginPasswordUtil::checkLocalPassword("s3cret-Wifi"));
}

TEST(LoginPasswordUtil, EmptyPasswordRemovesTheKey) {
    vx::tests::TempHome home;
    LoginPasswordUtil::saveLocalPassword("1234");
    ASSERT_TRUE(LoginPasswordUtil::getLocalPassword());
    LoginPasswordUtil::saveLocalPassword("");
    EXPECT_FALSE(LoginPasswordUtil::getLocalPassword());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey(
        std::string(vx::keys::SYSTEM_LOCAL_LOGIN_PASSWORD)));
    // No password set accepts nothing, not even the empty text.
    EXPECT_FALSE(LoginPasswordUtil::checkLocalPassword(""));
    LoginPasswordUtil::removePassword(vx::keys::SYSTEM_LOCAL_LOGIN_PASSWORD);
    EXPECT_FALSE(LoginPasswordUtil::getLocalPassword());
}

TEST(LoginPasswordUtil, LegacyPlainValueVerifiesOnceThenIsRehashed) {
    vx::tests::TempHome home;
    auto& defaults = UserDefaults::standardUserDefaults();
    // Writes clear text straight into the key, bypassing saveWifiPassword.
    defaults.setString("old-pass", std::string(vx::keys::SYSTEM_WIFI_LOGIN_PASSWORD));

    EXPECT_FALSE(LoginPasswordUtil::checkWifiPassword("wrong"));
    // A failed check leaves the clear value untouched; only a match rewrites it.
    EXPECT_EQ(defaults.stringForKey(std::string(vx::keys::SYSTEM_WIFI_LOGIN_PASSWORD)), "old-pass");

    EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword("old-pass"));
    auto stored = defaults.stringForKey(std::string(vx::keys::SYSTEM_WIFI_LOGIN_PASSWORD));
    ASSERT_TRUE(stored);
    // After the rewrite, the stored record differs from the typed text, yet the same text still
    // verifies against it.
    EXPECT_NE(*stored, "old-pass");
    EXPECT_TRUE(LoginPasswordUtil::checkWifiPassword("old-pass"));
}

} // namespace
