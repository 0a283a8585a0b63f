/*
 * Checks ShareText output by exact string comparison. The first test covers the escape rules. The
 * others check shortAnswer, listing, listingBytes, statusText and status, which write
 * single-quoted object text with flags as 0 or 1 and the string fields of these cases escaped.
 */
#include "wifishare/ShareText.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(ShareTextTest, EscapesEveryCharacterThatCouldEndOrBreakALiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"it's", "it\\'s"},
        {"back\\slash", "back\\\\slash"},
        {"ends\\", "ends\\\\"},
        {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x1b[31m\x7f", "\\u001b[31m\\u007f"},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ShareText::escape(in), out);
}

TEST(ShareTextTest, ShortAnswerEscapesEveryField) {
    // The first flag appears as 'isSame':1 and the second as 'isSecret':0, so the output order is
    // not the argument order.
    EXPECT_EQ(ShareText::shortAnswer(true, false, "g'1", "d\\", "/a'b"),
              "{'isSecret':0,'isSame':1,'guid':'g\\'1','detail':'d\\\\','dir':'/a\\'b'}");
}

TEST(ShareTextTest, ListingWritesItemsOnlyWhenUnlocked) {
    ShareText::Listing listing;
    listing.isSame = true;
    listing.guid = "G";
    listing.detail = "Please input password";
    listing.title = "Vantorilex";
    listing.dir = "/";
    // Each item is name, isdir, size and date; 'id' in the output is the item's position, 0 then
    // 1.
    listing.items = {{"a.txt", false, 12, "2012-05-01 10:00:00"}, {"it's", true, 0, "2012-05-01 10:00:01"}};
    EXPECT_EQ(
        ShareText::listing(listing),
        "{'isSecret':0,'isSame':1,'isDelete':0,'guid':'G','detail':'Please input password','root':0,"
        "'title':'Vantorilex','items':[{'name':'a.txt','isdir':0,'id':0,'filesize':12,'modDate':'2012-05-01 "
        "10:00:00'},{'name':'it\\'s','isdir':1,'id':1,'filesize':0,'modDate':'2012-05-01 "
        "10:00:01'}],'dir':'/'}");
    // The bytes an answer carries are the same text.
    const std::string text = ShareText::listing(listing);
    EXPECT_EQ(ShareText::listingBytes(listing), std::vector<std::uint8_t>(text.begin(), text.end()));

    // With isSame false the 'items' key is left out entirely, though items are still set.
    listing.isSame = false;
    listing.isSecret = true;
    listing.root = true;
    EXPECT_EQ(ShareText::listing(listing),
              "{'isSecret':1,'isSame':0,'isDelete':0,'guid':'G','detail':'Please input password','root':1,"
              "'title':'Vantorilex','dir':'/'}");
}

TEST(ShareTextTest, StatusTextAndPercentage) {
    // A zero total gives one space instead of a percentage. Otherwise one decimal is shown: 1 of 3
    // gives 33.0%.
    EXPECT_EQ(ShareText::statusText(5, 0), " ");
    EXPECT_EQ(ShareText::statusText(1, 3), "Loading... 33.0%");
    EXPECT_EQ(ShareText::statusText(3, 3), "Loading... 100.0%");
    ShareText::Status status;
    status.date = "D";
    status.dir = "/x";
    status.currentSize = 1;
    status.totalSize = 2;
    status.status = "S";
    status.path = "/System/Tmp/u/x.zip";
    status.isFinished = true;
    EXPECT_EQ(ShareText::status(status), "{'date':'D','dir':'/x','currentSize':1,'totalSize':2,'status':'S',"
                                         "'path':'/System/Tmp/u/x.zip','isCancel':0,'isFinished':1}");
}

} // namespace
} // namespace vx
