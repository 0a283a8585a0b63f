/*
 * Runs SystemSettings as the root of a navigation stack together with the real picker screens it
 * opens, and checks that a choice made in a picker reaches the defaults and shows on the settings
 * table after going back. SetUp registers the picker screens before the settings screen is built,
 * and TearDown releases the stack and the screen before the base teardown runs.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/PickPlayModeController.hpp"
#include "shell/PickSystemLanguage.hpp"
#include "shell/SystemSettings.hpp"

#include <algorithm>
#include <string>

using namespace vx::platform::ui;
using namespace vx::shell;

namespace {

// The settings screen with the real screens it opens, as the user goes back and forth.
class SettingsFlowTest : public vx::tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        PickSystemLanguage::registerScreens();
        PickPlayModeController::registerScreens();
        settings = std::make_shared<SystemSettings>();
        nav = std::make_shared<NavigationController>(settings);
        window->setRootViewController(nav);
    }
    void TearDown() override {
        nav.reset();
        settings.reset();
        ShellTest::TearDown();
    }

    // Text of the first row of the first section, the row that shows the default encoding.
    std::string encodingRowText() {
        return settings->setTableView()->cellForRow({0, 0})->textLabel()->text();
    }

    std::shared_ptr<SystemSettings> settings;
    std::shared_ptr<NavigationController> nav;
};

// Picks GBK in the encoding picker, which stays open, then goes back; the settings row must then
// show the GBK name.
TEST_F(SettingsFlowTest, ANewDefaultEncodingShowsOnTheRowWhenTheUserComesBack) {
    EXPECT_EQ(encodingRowText(), "Unicode (UTF-8)");
    settings->setTableView()->tapRow({0, 0});
    auto* picker = dynamic_cast<PickSystemLanguage*>(nav->topViewController());
    ASSERT_NE(picker, nullptr);

    const auto& names = picker->languagesArray();
    const auto gbk = std::find(names.begin(), names.end(), "GBK");
    ASSERT_NE(gbk, names.end());
    // The row is GBK's position in languagesArray, so the test holds whatever order the list has.
    picker->settingTableView()->tapRow({0, static_cast<int>(gbk - names.begin())});
    EXPECT_EQ(nav->topViewController(), picker) << "the picker stays open for the default encoding";

    nav->tapBackButton();
    EXPECT_EQ(nav->topViewController(), settings.get());
    EXPECT_EQ(encodingRowText(), "Chinese Simplified (GBK)");
}

TEST_F(SettingsFlowTest, ThePlayModePickerOpensTitledAndItsChoiceIsStored) {
    // Opening the picker through loadPlayMode must push it titled Play Mode.
    settings->loadPlayMode({0, 0});
    auto* picker = dynamic_cast<PickPlayModeController*>(nav->topViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->navigationItem().title(), "Play Mode");
    // Row 2 stores mode 2, both as CommonUtil's enum and as the string "2" under
    // System_play_mode_key.
    picker->settingTableView()->tapRow({0, 2});
    EXPECT_EQ(vx::CommonUtil::getPlayModeEnum(), 2);
    EXPECT_EQ(vx::platform::foundation::UserDefaults::standardUserDefaults().stringForKey(
                  std::string(vx::keys::System_play_mode_key)),
              "2");
    nav->tapBackButton();
    EXPECT_EQ(nav->topViewController(), settings.get());
}

} // namespace
