/*
 * Checks that the web-view reading position (font size and scroll offset) is kept as one record
 * per document, keyed by its path relative to the documents folder. It also checks that the record
 * survives a reload of the standard defaults and that nothing is stored for a file outside that
 * folder.
 */
#include "common/UWebViewUtil.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

using vx::UWebViewUtil;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;

TEST(UWebViewUtil, OneRecordPerDocument) {
    vx::tests::TempHome home;
    std::string page = (home.documents() / "Docs/page.html").string();
    EXPECT_FALSE(UWebViewUtil::getLastOpen().has_value());
    EXPECT_FALSE(UWebViewUtil::getLastOpenByPath(page).has_value());

    UWebViewUtil::saveLastOpenPath(page, 120, 800, Value(2));
    // The second save replaces the first record whole: afterwards it holds only font size and
    // scroll, so the empty Value adds no key.
    UWebViewUtil::saveLastOpenPath(page, 90, 40, Value());
    // Drops the loaded defaults so the read below comes from what was stored.
    UserDefaults::resetStandardUserDefaults();
    auto record = UWebViewUtil::getLastOpenByPath(page);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (Value::Dictionary{{"SYSTEM_BOOKMARK_FONT_SIZE", Value(90)},
                                          {"SYSTEM_BOOKMARK_SCROLLY", Value(40)}}));
    EXPECT_EQ(UWebViewUtil::getLastOpen()->size(), 1u);
    EXPECT_EQ(UWebViewUtil::getLastOpen()->count("/Docs/page.html"), 1u);

    // A path outside the documents folder is ignored, so the count stays at one.
    UWebViewUtil::saveLastOpenPath("/etc/hosts", 1, 1, Value());
    EXPECT_EQ(UWebViewUtil::getLastOpen()->size(), 1u);
    EXPECT_FALSE(UWebViewUtil::getLastOpenByPath("/etc/hosts").has_value());
}
