/*
 * Checks the settings accessors against the user defaults store. Each setter must leave exactly
 * the keys and value forms that older files use. Forgetting must remove keys outright. Values of
 * unexpected types must be read by the store's rules or taken as absent. The fixture's TempHome
 * gives each test its own home for the standard defaults.
 */
#include "common/Settings.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "support/TempHome.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

namespace settings = vx::settings;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;
using namespace std::chrono_literals;

class Settings : public ::testing::Test {
protected:
    // A snapshot of every key now in the standard defaults.
    static Value::Dictionary stored() { return UserDefaults::standardUserDefaults().dictionaryRepresentation(); }
    // Writes one raw value past the settings accessors, as an older or hand-edited file would
    // leave it.
    static void store(const std::string& key, Value value) {
        UserDefaults::standardUserDefaults().setObject(value, key);
    }
    vx::tests::TempHome home_;
};

// Files written by earlier versions are read with these keys and forms: each setting by name must
// leave exactly them in the store.
TEST_F(Settings, SettingsByNameKeepTheStoredKeysAndForms) {
    struct Case {
        const char* name;
        std::function<void()> change;
        Value::Dictionary expected;
    };
    const std::vector<Case> cases = {
        {"window size of the tablet's layout, under the keys of the one size kept before",
         [] {
             // The tablet layout writes the unprefixed "DesktopWindow" keys; the phone layout has
             // keys of its own.
             settings::setWindowSize(settings::WindowLayout::Tablet, {812, 604});
         },
         {{"DesktopWindowWidth", Value(812)}, {"DesktopWindowHeight", Value(604)}}},
        {"window size of the phone's layout, apart from the tablet's",
         [] {
             settings::setWindowSize(settings::WindowLayout::Phone, {360, 640});
         },
         {{"DesktopPhoneWindowWidth", Value(360)}, {"DesktopPhoneWindowHeight", Value(640)}}},
        {"remembered peers, each once, none empty",
         [] {
             // Duplicates and the empty string are dropped, so the array holds each peer once, in
             // the order first seen.
             settings::rememberPeer("aa:bb");
             settings::rememberPeer("");
             settings::rememberPeer("cc:dd");
             settings::rememberPeer("aa:bb");
         },
         {{"System_remembered_peers", Value(Value::Array{Value("aa:bb"), Value("cc:dd")})}}},
        {"other background",
         [] { settings::setOtherBackgroundName("System/pictures/a.png"); },
         {{"SystemOtherBackgroundImage", Value("System/pictures/a.png")}}},
        {"play backgrounds in the order added, one forgotten",
         [] {
             settings::addPlayBackgroundName("a.png");
             settings::addPlayBackgroundName("b.png");
             settings::addPlayBackgroundName("c.png");
             // Forgetting removes the name and keeps the others in order.
             settings::forgetPlayBackgroundName("b.png");
         },
         {{"SystemPlayBackgroundImage", Value(Value::Array{Value("a.png"), Value("c.png")})}}},
        {"no page cache", [] { settings::setNoWebCache(); }, {{"WebKitCacheModelPreferenceKey", Value(0)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Storing an empty Value must remove the key, or the exact comparison below would fail; so
        // each case starts from an empty store.
        for (const auto& [key, value] : stored())
            store(key, Value());
        c.change();
        const Value::Dictionary all = stored();
        // Comparing whole dictionaries means any extra key written by a setter fails the case.
        EXPECT_EQ(Value(all), Value(c.expected));
    }
}

TEST_F(Settings, ForgettingRemovesTheKeys) {
    settings::rememberPeer("aa:bb");
    settings::setOtherBackgroundName("a.png");
    ASSERT_EQ(settings::rememberedPeerCount(), 1u);
    settings::forgetRememberedPeers();
    settings::forgetOtherBackgroundName();
    // Nothing remains, so forgetting removes the keys rather than storing empty values.
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(settings::rememberedPeerCount(), 0u);
    EXPECT_FALSE(settings::isRememberedPeer("aa:bb"));
    EXPECT_FALSE(settings::otherBackgroundName());
}

// What an earlier version or a hand-edited file left is read by the store's rules, and what does
// not fit is taken as absent.
TEST_F(Settings, StoredValuesAreReadByTheStoresRules) {
    // A numeric string is read as a number and a fraction is cut off: "640" gives 640 and 480.9
    // gives 480.
    store("DesktopWindowWidth", Value("640"));
    store("DesktopWindowHeight", Value(480.9));
    EXPECT_EQ(settings::windowSize(settings::WindowLayout::Tablet).width, 640);
    EXPECT_EQ(settings::windowSize(settings::WindowLayout::Tablet).height, 480);
    EXPECT_EQ(settings::windowSize(settings::WindowLayout::Phone).width, 0) << "the phone's is its own";

    // A non-string entry never matches as a peer (7 does not read as "7") but still counts toward
    // rememberedPeerCount.
    store("System_remembered_peers", Value(Value::Array{Value(7), Value("aa:bb")}));
    EXPECT_TRUE(settings::isRememberedPeer("aa:bb"));
    EXPECT_FALSE(settings::isRememberedPeer("7"));
    EXPECT_EQ(settings::rememberedPeerCount(), 2u);

    store("System_autoclose_time", Value("22:30"));
    // A time stored as text is not a date and reads as absent.
    EXPECT_FALSE(settings::autoCloseTime());
    // Cast to whole seconds so that the stored date can compare equal when read back.
    const auto at = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + 1h;
    store("System_autoclose_time", Value(settings::Date(at)));
    EXPECT_EQ(settings::autoCloseTime(), settings::Date(at));

    store("SystemPlayBackgroundImage", Value(Value::Array{Value("a.png"), Value(3), Value("a.png")}));
    settings::forgetPlayBackgroundName("a.png");
    // Forgetting removes every copy of the name and keeps entries of other types as they are.
    EXPECT_EQ(stored().at("SystemPlayBackgroundImage"), Value(Value::Array{Value(3)}));
}

} // namespace
