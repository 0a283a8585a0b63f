// The encoding list shipped with the application must only offer encodings the converters accept,
// each with a display name.
#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/StringTable.hpp"

#include <gtest/gtest.h>

using namespace vx;
using platform::foundation::ApplicationHome;
using platform::foundation::StringTable;

// Both tables are read from the source tree's en.lproj, so the files shipped with the application
// are checked. Each encoding key must decode an empty buffer under its own name and under the
// converter name from convertStringToNSStringEncoding, and its value must be a key in the names
// table.
TEST(EncodingResources, EveryListedEncodingConvertsAndHasADisplayName) {
    const std::string folder = VX_SOURCE_DIR "/resources/en.lproj/";
    auto encodings = StringTable::load(folder + "WebEncodings.strings");
    auto names = StringTable::load(folder + "WebEncodingsName.strings");
    ASSERT_TRUE(encodings && names);
    EXPECT_TRUE(encodings->entries().count("UTF-8")) << "the default must be offered";
    for (const auto& [encoding, nameKey] : encodings->entries()) {
        // Empty input keeps the check to whether the name is accepted, since no bytes can fail to
        // decode.
        EXPECT_TRUE(EncodingUtil::decodeBytes(EncodingUtil::Bytes{}, encoding)) << encoding << " is unknown to the converters";
        EXPECT_TRUE(EncodingUtil::decodeBytes(EncodingUtil::Bytes{}, EncodingUtil::convertStringToNSStringEncoding(encoding)))
            << encoding;
        EXPECT_TRUE(names->entries().count(nameKey)) << encoding << " has no display name";
    }
}

TEST(EncodingResources, DescriptionComesFromTheShippedTables) {
    // Resources point at the source tree and the string table cache is cleared, so tables loaded
    // by earlier tests are not reused.
    ApplicationHome::setResources(VX_SOURCE_DIR "/resources");
    StringTable::clearCache();
    // A label that already names its encoding does not repeat it.
    EXPECT_EQ(CommonUtil::getDefaultEncodingDescription("GBK"), "Chinese Simplified (GBK)");
    EXPECT_EQ(CommonUtil::getDefaultEncodingDescription("UTF-8"), "Unicode (UTF-8)");
    EXPECT_EQ(CommonUtil::getDefaultEncodingDescription("Shift_JIS"), "Japanese (Shift JIS)");
    EXPECT_EQ(CommonUtil::getDefaultEncodingDescription("ISO-8859-1"), "Western (ISO Latin 1) (ISO-8859-1)");
    // An encoding missing from the tables is used as both label and name.
    EXPECT_EQ(CommonUtil::getDefaultEncodingDescription("NoSuchEncoding"), "NoSuchEncoding (NoSuchEncoding)");
}
