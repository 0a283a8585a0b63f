/*
 * Tests of vCard writing. Each test builds a person with PersonBuilder and passes the built record
 * to VCard::generateVCardStringWithRec, or passes one property's values and labels to
 * VCard::toVcardField. The resulting text is then compared with exact expected lines or searched
 * for fragments. The cases pin down line order, how a label selects either a typed line or a
 * numbered itemN group, escaping of separators and line breaks, which time zone each kind of date
 * uses, and the photo line. VCard keeps a readable item counter: the label cases reset it with
 * setItemCounter(0), and the last test checks that cards written on several threads at once still
 * number their own groups.
 */
#include "ContactFixtures.hpp"

#include "common/Base64.hpp"
#include "contacts/VCard.hpp"

#include <thread>

namespace vx::tests {
namespace {

// Adds nothing of its own; all setup comes from ContactsTest.
class VCardTest : public ContactsTest {};

// Builds the record and returns the whole card text, so one EXPECT_EQ can cover every line.
std::string card(const PersonBuilder& p) {
    return VCard::generateVCardStringWithRec(p.build());
}

// A known label (Mobile) becomes a type parameter on a plain TEL line, while "Boat" gets group
// item1 plus an X-ABLabel line. The address is grouped as item2 and followed by an X-ABADR line
// that stays empty because no CountryCode is set.
TEST_F(VCardTest, WritesTheCardLineByLine) {
    const auto text = card(annLee()
                               .phone("123", std::string(abl::Mobile))
                               .phone("456", "Boat")
                               .address({{"Street", Value("1 Main St")}}, std::string(abl::Home)));
    EXPECT_EQ(text, "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nFN:Ann Lee\nTEL;type=CELL:123\nitem1.TEL:456\n"
                    "item1.X-ABLabel:Boat\nitem2.ADR;type=HOME:;;1 Main St;;;;\nitem2.X-ABADR:\nEND:VCARD");
}

TEST_F(VCardTest, NamelessPersonAndSingleValues) {
    // Even with no values, N is written with five empty parts and FN is written empty.
    EXPECT_EQ(card(PersonBuilder()), "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nEND:VCARD");
    // Escaping differs by line: N escapes the semicolon in "Lee;Park" and ORG escapes it in "R;D",
    // but FN, NICKNAME and TITLE write it raw. ORG begins with an empty organization part. Note
    // and MiddleNamePhonetic produce no lines, and 22:30 UTC on 11 May is written as 1990-05-11.
    EXPECT_EQ(
        card(PersonBuilder()
                 .text(abp::LastName, "Lee;Park")
                 .text(abp::Nickname, "a;b")
                 .text(abp::FirstNamePhonetic, "an")
                 .text(abp::LastNamePhonetic, "li")
                 .text(abp::Department, "R;D")
                 .text(abp::JobTitle, "Boss;Chief")
                 .text(abp::Note, "never written")
                 .text(abp::MiddleNamePhonetic, "never written")
                 .date(abp::Birthday, utc(1990, 5, 11, 22, 30))),
        "BEGIN:VCARD\nVERSION:3.0\nN:Lee\\;Park;;;;\nFN:Lee;Park\nNICKNAME:a;b\nX-PHONETIC-FIRST-NAME:an\n"
        "X-PHONETIC-LAST-NAME:li\nORG:;R\\;D\nTITLE:Boss;Chief\nBDAY;value=date:1990-05-11\nEND:VCARD");
}

TEST_F(VCardTest, LabelsChooseTypedLinesOrNumberedGroups) {
    // Each case is one value of one field with one label, and the exact lines it must produce.
    struct Case {
        const char* field;
        Value value;
        std::string label;
        std::string lines;
    } cases[] = {
        {"email", Value("a@b"), "_$!<Home>!$_", "EMAIL;type=INTERNET;type=HOME:a@b\n"},
        {"email", Value("a@b"), "_$!<WORK>!$_", "EMAIL;type=INTERNET;type=WORK:a@b\n"},
        {"email", Value("a@b"), "_$!<Other>!$_",
         "item1.EMAIL;type=INTERNET:a@b\nitem1.X-ABLabel:_$!<Other>!$_\n"},
        {"email", Value("a@b"), "", "item1.EMAIL;type=INTERNET:a@b\nitem1.X-ABLabel:\n"},
        {"phone", Value("1"), "iPhone", "TEL;type=IPHONE:1\n"},
        {"phone", Value("1"), "_$!<HomeFAX>!$_", "TEL;type=HOME;type=FAX:1\n"},
        {"phone", Value("1"), "_$!<WorkFAX>!$_", "TEL;type=WORK;type=FAX:1\n"},
        {"phone", Value("1"), "_$!<Pager>!$_", "TEL;type=PAGER:1\n"},
        {"phone", Value("1"), "_$!<Main>!$_", "TEL;type=MAIN:1\n"},
        {"address", Value(Value::Dictionary{{"City", Value("Oslo")}, {"CountryCode", Value("no")}}),
         "_$!<Work>!$_", "item1.ADR;type=WORK:;;;Oslo;;;\nitem1.X-ABADR:no\n"},
        {"address", Value(Value::Dictionary{{"Street", Value("1 Main\nFlat 2")}}), "Cottage",
         "item1.ADR;type=HOME:;;1 Main\\nFlat 2;;;;\nitem1.X-ABLabel:Cottage\nitem1.X-ABADR:\n"},
        {"address", Value(Value::Dictionary{}), "", "item1.ADR;type=HOME:;;;;;;\nitem1.X-ABADR:\n"},
        {"address", Value(Value::Dictionary{{"Street", Value("a;b\\")}, {"Country", Value("c;")}}), "",
         "item1.ADR;type=HOME:;;a\\;b\\\\;;;;c\\;\nitem1.X-ABADR:\n"},
        {"url", Value("http://a"), "_$!<Home>!$_", "URL;type=HOME:http://a\n"},
        {"url", Value("http://a"), "_$!<HomePage>!$_",
         "item1.URL:http://a\nitem1.X-ABLabel:_$!<HomePage>!$_\n"},
        {"im", Value(Value::Dictionary{{"service", Value("AIM")}, {"username", Value("ann lee")}}),
         "_$!<Home>!$_", "IMPP;X-SERVICE-TYPE=AIM;type=HOME;type=pref:aim:ann%20lee\n"},
        {"im", Value(Value::Dictionary{{"service", Value("Jabber")}, {"username", Value("a@b")}}),
         "_$!<Work>!$_", "IMPP;X-SERVICE-TYPE=Jabber;type=WORK:xmpp:a@b\n"},
        {"im", Value(Value::Dictionary{{"service", Value("ICQ")}, {"username", Value("ü:;")}}), "",
         "item1.IMPP;X-SERVICE-TYPE=ICQ:x-apple:%C3%BC%3A%3B\nitem1.X-ABLabel:\n"},
        {"other field", Value("x"), "", ""},
    };
    // Each case starts from item1 because the counter is reset before it, so case order never
    // shifts the numbers.
    for (const auto& c : cases) {
        VCard::setItemCounter(0);
        // Traced rows: "_$!<WORK>!$_" gives type=WORK just as Home gives type=HOME; the FAX labels
        // split into two type parameters; an address with an unknown label is still typed HOME and
        // keeps its label as X-ABLabel; IM user names are percent-encoded after a scheme chosen by
        // service (aim:, xmpp:, otherwise x-apple:); an unknown field writes nothing.
        EXPECT_EQ(VCard::toVcardField(c.field, std::vector<Value>{c.value}, {c.label}), c.lines)
            << c.field << " " << c.label;
    }
    // Absent values also give an empty string rather than a line.
    EXPECT_EQ(VCard::toVcardField("phone", std::nullopt, {}), "");
}

// Groups are numbered in a fixed order by field kind: email, phone, address, URL, IM, then dates.
// This order holds even though the builder adds them in nearly the reverse order.
TEST_F(VCardTest, GroupsAreNumberedThroughTheCardInWrittenOrder) {
    const auto text = card(annLee()
                               .anniversary(utc(2000, 5, 11, 22, 30), "_$!<Anniversary>!$_")
                               .anniversary(utc(2001, 1, 1, 12), "Wedding")
                               .im("AIM", "x", "Chat")
                               .url("u", "Site")
                               .address({}, "")
                               .phone("1", "Boat")
                               .email("e", "Box"));
    // A missing needle yields npos, which is larger than any position, so a missing group fails
    // the ordering checks.
    const auto at = [&](std::string_view needle) { return text.find(needle); };
    EXPECT_LT(at("item1.EMAIL"), at("item2.TEL"));
    EXPECT_LT(at("item2.TEL"), at("item3.ADR"));
    EXPECT_LT(at("item3.ADR"), at("item4.URL"));
    EXPECT_LT(at("item4.URL"), at("item5.IMPP"));
    // The first date is preferred; dates are days in the device's zone (UTC+2 here).
    EXPECT_NE(at("item6.X-ABDATE;type=pref:2000-05-12\nitem6.X-ABLabel:_$!<Anniversary>!$_\n"),
              std::string::npos);
    EXPECT_NE(at("item7.X-ABDATE:2001-01-01\nitem7.X-ABLabel:Wedding\n"), std::string::npos);
    // The counter ends at the last number used, which is seven here, one for each grouped value.
    EXPECT_EQ(VCard::itemCounter(), 7);
}

// One instant falls on different days depending on the zone applied, so this test tells the two
// date rules apart.
TEST_F(VCardTest, BirthdayIsTheUtcDayWhileDatesUseTheDeviceZone) {
    const auto instant = utc(1990, 5, 11, 22, 30); // 00:30 on 12 May at UTC+2
    const auto text = card(PersonBuilder().date(abp::Birthday, instant).anniversary(instant, "x"));
    EXPECT_NE(text.find("BDAY;value=date:1990-05-11\n"), std::string::npos);
    EXPECT_NE(text.find("item1.X-ABDATE;type=pref:1990-05-12\n"), std::string::npos);
}

// Only the thumbnail is written, as unwrapped base64 on the line just before END:VCARD.
TEST_F(VCardTest, PictureIsTheThumbnailInBase64OnTheLastLine) {
    const auto record = annLee().picture(8, 8).build();
    const auto text = VCard::generateVCardStringWithRec(record);
    const auto thumb = *record->imageData(ab::ImageFormat::Thumbnail);
    EXPECT_NE(text.find("\nPHOTO;ENCODING=b;TYPE=JPEG:" + base64Encoding(thumb) + "\nEND:VCARD"),
              std::string::npos);
}

// Each value carries line breaks or CRs followed by text shaped like a property line, and none of
// it may appear as a separate line.
TEST_F(VCardTest, LineBreaksInsideValuesCannotStartLinesOfTheirOwn) {
    const auto text = card(PersonBuilder()
                               .text(abp::Nickname, "Ann\nTEL;type=CELL:999")
                               .text(abp::FirstName, "A\r\nB")
                               .text(abp::LastName, "back\\")
                               .text(abp::JobTitle, "x\rEND:VCARD")
                               .phone("1", "Boat\nitem9.TEL:5"));
    EXPECT_EQ(text.find("\nTEL;type=CELL:999"), std::string::npos);
    EXPECT_EQ(text.find("\nitem9"), std::string::npos);
    // No CR survives anywhere in the output.
    EXPECT_EQ(text.find("\r"), std::string::npos);
    EXPECT_NE(text.find("NICKNAME:Ann\\nTEL;type=CELL:999\n"), std::string::npos);
    // The CR LF pair in "A\r\nB" becomes a single escaped \n, and the trailing backslash of the
    // last name is doubled before the separating semicolon.
    EXPECT_NE(text.find("N:back\\\\;A\\nB;;;\n"), std::string::npos);
    // The card still ends with its own END:VCARD, nine characters long.
    EXPECT_EQ(text.rfind("END:VCARD"), text.size() - 9);
}

// With fifty "Boat" phones the card holds groups item1 to item50. Four threads each write it
// twenty times, and every result must equal the card written alone first, so no thread's numbering
// may leak into another card.
TEST_F(VCardTest, CardsWrittenAtOnceOnTwoThreadsKeepTheirOwnNumbering) {
    auto many = PersonBuilder();
    for (int i = 0; i < 50; ++i)
        many.phone(std::to_string(i), "Boat");
    const auto expected = card(many);
    // The vector is sized before the threads start so that no slot moves while threads write to
    // it.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                results[t] = VCard::generateVCardStringWithRec(many.build());
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected);
}

} // namespace
} // namespace vx::tests
