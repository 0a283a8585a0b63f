/*
 * Checks ABContact as a wrapper over an address-book person record. It covers reading multi-values
 * beside their labels, setters that write into the record and refuse values of the wrong kind,
 * picture storage with its thumbnail, and the composed display name. It also covers property
 * metadata, label display names, escaping in the XML form and removal from a saved book. Records
 * come from the PersonBuilder fixtures and run under ContactsTest's private home and fixed time
 * zone.
 */
#include "ContactFixtures.hpp"

#include "contacts/ABContact.hpp"

namespace vx::tests {
namespace {

using ab::PropertyType;

// Takes ContactsTest's private home, time zone and locale for every test below.
class ABContactTest : public ContactsTest {};

TEST_F(ABContactTest, MultiValuesReadAsValuesBesideLabelsWithEmptyTextForAMissingLabel) {
    // Three phones: one with the stored Mobile label, one with no label and one with the custom
    // label "Boat".
    const auto record =
        annLee().phone("1", std::string(abl::Mobile)).phone("2", std::nullopt).phone("3", "Boat").build();
    const auto contact = ABContact::contactWithRecord(record);

    ASSERT_TRUE(contact->phoneArray());
    ASSERT_EQ(contact->phoneArray()->size(), 3u);
    EXPECT_EQ((*contact->phoneArray())[1].asString(), "2");
    // A missing label becomes "", so labels stay index-aligned with values; the Mobile label comes
    // back in its stored form, not normalized.
    EXPECT_EQ(contact->phoneLabels(), (std::vector<std::string>{std::string(abl::Mobile), "", "Boat"}));
    // Phone values are joined with single spaces.
    EXPECT_EQ(contact->phonenumbers(), "1 2 3");

    // Each dictionary pairs a "value" key with a "label" key for one entry.
    const auto dictionaries = contact->phoneDictionaries();
    ASSERT_EQ(dictionaries.size(), 3u);
    EXPECT_EQ(dictionaries[2].at("value").asString(), "3");
    EXPECT_EQ(dictionaries[2].at("label").asString(), "Boat");

    // Unset properties: none for values and single texts, an empty list for labels.
    EXPECT_FALSE(contact->emailArray().has_value());
    EXPECT_TRUE(contact->emailLabels().empty());
    EXPECT_TRUE(contact->emailDictionaries().empty());
    EXPECT_FALSE(contact->nickname().has_value());
    EXPECT_FALSE(contact->birthday().has_value());
    EXPECT_FALSE(contact->thumbData().has_value());
    // The composite name is built from first and last name, here "Ann" and "Lee".
    EXPECT_EQ(contact->compositeName(), "Ann Lee");
}

TEST_F(ABContactTest, SettersWriteThroughToTheRecordAndRefuseWrongKinds) {
    auto contact = ABContact::contact();
    EXPECT_TRUE(contact->setNickname("Annie"));
    EXPECT_TRUE(contact->setBirthday(utc(1990, 5, 12)));
    // The two nullopt parts are left out of the stored dictionary, which is why the State lookup
    // below finds nothing.
    EXPECT_TRUE(contact->setAddressDictionaries({ABContact::dictionaryWithValue(
        Value(ABContact::addressWithStreet("1 Main St", "Oslo", std::nullopt, std::nullopt, "Norway", "no")),
        std::string(abl::Home))}));
    EXPECT_TRUE(contact->setSmsDictionaries({ABContact::dictionaryWithValue(
        Value(ABContact::smsWithService("AIM", "ann")), std::string(abl::Work))}));
    EXPECT_EQ(contact->nickname(), "Annie");
    EXPECT_EQ(contact->birthday(), utc(1990, 5, 12));
    const auto address = contact->addressArray()->at(0);
    EXPECT_EQ(address.find("City")->asString(), "Oslo");
    EXPECT_EQ(address.find("CountryCode")->asString(), "no");
    EXPECT_EQ(address.find("State"), nullptr);
    EXPECT_EQ(contact->smsLabels(), std::vector<std::string>{std::string(abl::Work)});

    // Setting nullopt removes the nickname instead of storing an empty text.
    EXPECT_TRUE(contact->setNickname(std::nullopt));
    EXPECT_FALSE(contact->nickname().has_value());
    // Dates into a text property, texts into a date list: refused, nothing stored.
    EXPECT_FALSE(contact->setDate(utc(2000, 1, 1), ab::property::Note));
    // A text value in a date list is refused as a whole, so dateArray stays unset.
    EXPECT_FALSE(
        contact->setDateDictionaries({ABContact::dictionaryWithValue(Value("1990-01-01"), std::nullopt)}));
    EXPECT_FALSE(contact->dateArray().has_value());
}

TEST_F(ABContactTest, PictureIsStoredAsPngAndRemovedByAnEmptyImage) {
    auto contact = ABContact::contact();
    // 5 by 4 pixels at 3 bytes each gives 60 bytes.
    std::vector<std::uint8_t> pixels(5 * 4 * 3, 0x20);
    ASSERT_TRUE(contact->setImage(platform::graphics::Image::fromPixels(5, 4, pixels, false)));
    const auto stored = contact->imageData();
    ASSERT_TRUE(stored);
    // Bytes 1 to 3 of the PNG signature spell "PNG", so the picture was stored encoded as PNG.
    EXPECT_EQ(std::string(stored->begin() + 1, stored->begin() + 4), "PNG");
    ASSERT_TRUE(contact->thumb());
    EXPECT_EQ(contact->thumb()->pixelWidth(), 5);
    // Three bytes are not a readable image; the setter refuses them and the earlier picture stays.
    EXPECT_FALSE(contact->setImageData(ab::Bytes{1, 2, 3}));
    EXPECT_TRUE(contact->imageData());
    // A null image clears both the picture and its thumbnail.
    EXPECT_TRUE(contact->setImage(nullptr));
    EXPECT_FALSE(contact->imageData());
    EXPECT_FALSE(contact->thumbData());
}

TEST_F(ABContactTest, ContactNameJoinsNamePartsNicknameSuffixAndOrganization) {
    struct Case {
        const char* what;
        PersonBuilder person;
        std::string expected;
    } cases[] = {
        {"full",
         PersonBuilder()
             .text(abp::Prefix, "Dr")
             .text(abp::FirstName, "Ann")
             .text(abp::Nickname, "Annie")
             .text(abp::LastName, "Lee")
             .text(abp::Suffix, "Jr")
             .text(abp::Organization, "Acme"),
         "Dr Ann \"Annie\" Lee, Jr Acme"},
        {"last only", PersonBuilder().text(abp::LastName, "Lee"), "Lee"},
        {"organization only", PersonBuilder().text(abp::Organization, "Acme"), "Acme"},
        {"suffix without a name is dropped",
         PersonBuilder().text(abp::Suffix, "Jr").text(abp::Organization, "Acme"), "Acme"},
        {"nickname needs a name", PersonBuilder().text(abp::Nickname, "Annie"), ""},
        {"empty", PersonBuilder(), ""},
    };
    // Order is prefix, first, quoted nickname, last, then ", " and suffix, then organization. A
    // suffix or nickname with no name is dropped, and an empty person gives "".
    for (const auto& c : cases)
        EXPECT_EQ(ABContact(c.person.build()).contactName(), c.expected) << c.what;
}

TEST_F(ABContactTest, PropertyFactsAndLabelNames) {
    EXPECT_EQ(ABContact::propertyTypeString(ab::property::FirstName), "String");
    EXPECT_EQ(ABContact::propertyTypeString(ab::property::Birthday), "Date");
    EXPECT_EQ(ABContact::propertyTypeString(ab::property::Phone), "Multi String");
    EXPECT_EQ(ABContact::propertyTypeString(ab::property::Date), "Multi Date");
    EXPECT_EQ(ABContact::propertyTypeString(ab::property::Address), "Multi Dictionary");
    EXPECT_EQ(ABContact::propertyTypeString(ab::property::Kind), "Integer");
    // An unknown id gets a fixed type text, while propertyString below gives no name at all.
    EXPECT_EQ(ABContact::propertyTypeString(4242), "Invalid Property");
    EXPECT_EQ(ABContact::propertyString(ab::property::FirstNamePhonetic), "Phonetic First Name");
    EXPECT_EQ(ABContact::propertyString(ab::property::InstantMessage), "Instant Message");
    EXPECT_FALSE(ABContact::propertyString(4242));
    EXPECT_FALSE(ABContact::propertyIsMultivalue(ab::property::Note));
    EXPECT_FALSE(ABContact::propertyIsMultivalue(ab::property::ModificationDate));
    EXPECT_TRUE(ABContact::propertyIsMultivalue(ab::property::Kind));
    EXPECT_TRUE(ABContact::propertyIsMultivalue(ab::property::RelatedNames));

    // Labels wrapped in the stored marker form are unwrapped and shown in lower case, and HomeFAX
    // becomes "home fax". "IPHONE" gets its own spelling, and custom and empty labels pass
    // through.
    const std::pair<std::string, std::string> labels[] = {
        {"_$!<Mobile>!$_", "mobile"}, {"IPHONE", "iPhone"}, {"_$!<HomeFAX>!$_", "home fax"},
        {"_$!<Other>!$_", "other"},   {"Boat", "Boat"},     {"", ""},
    };
    for (const auto& [stored, shown] : labels)
        EXPECT_EQ(ABContact::normalizeLabel(stored), shown) << stored;
}

TEST_F(ABContactTest, XmlFormEscapesValuesAndLabels) {
    const auto record = PersonBuilder()
                            .text(abp::FirstName, "A<b>&")
                            .text(abp::Note, "x</note><evil/>")
                            .phone("1", "Boat\"<")
                            .phone("2", std::string(abl::Mobile))
                            .build();
    // Element text escapes <, > and &, and the type attribute also escapes the quote. The stored
    // Mobile label appears as "Mobile".
    EXPECT_EQ(ABContact(record).ToXMLString(),
              "<contact><firstName>A&lt;b&gt;&amp;</firstName><note>x&lt;/note&gt;&lt;evil/&gt;</note>"
              "<phones><phone type=\"Boat&quot;&lt;\">1</phone><phone "
              "type=\"Mobile\">2</phone></phones></contact>");
}

TEST_F(ABContactTest, RemoveSelfTakesThePersonOutOfTheStoredBook) {
    auto book = ab::AddressBook::create();
    ASSERT_TRUE(book);
    const auto record = annLee().build();
    ASSERT_TRUE(book->addRecord(record));
    ASSERT_TRUE(book->save());
    // Looking up by id finds the record that was saved into the book.
    const auto found = ABContact::contactWithRecordID(record->recordID());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->firstname(), "Ann");
    EXPECT_TRUE(found->removeSelfFromAddressBook());
    // A fresh book handle shows the removal was saved, not only made in memory.
    EXPECT_EQ(ab::AddressBook::create()->peopleCount(), 0u);
    EXPECT_FALSE(ABContact::contactWithRecordID(record->recordID()));
}

} // namespace
} // namespace vx::tests
