/*
 * Tests of reading vCard text into address-book persons with VcardToContact. A reader is built
 * over an address book, fed through readCards (text) or parseVCF (a file path), and its personList
 * is checked property by property through ABContact. The cases cover a full round trip through the
 * VCard writer, how cards are cut at END marks, name-part unescaping, tolerance of odd or broken
 * lines, limits on card count, file size and entries per property, the duplicate check against a
 * saved book, and the display-name fallback. The duplicate check uses a cache shared through
 * VcardToContact::shareContact(), which keeps its persons until cleanAllPersons is called, so
 * tests empty it before and after use.
 */
#include "ContactFixtures.hpp"

#include "common/Base64.hpp"
#include "contacts/VCard.hpp"
#include "contacts/VcardToContact.hpp"

#include <fstream>

namespace vx::tests {
namespace {

class VcardToContactTest : public ContactsTest {
protected:
    // Persons read from the text by a reader over a book of its own.
    std::vector<ab::RecordRef> read(std::string_view text) {
        VcardToContact reader(ab::AddressBook::create());
        reader.readCards(text);
        // Returns the persons collected by this reader's readCards call.
        return reader.personList();
    }
    // Records a failure unless exactly one person was read. It still returns a fresh person when
    // none was read, so later checks run instead of indexing an empty vector.
    ab::RecordRef readOne(std::string_view text) {
        const auto persons = read(text);
        EXPECT_EQ(persons.size(), 1u);
        return persons.empty() ? ab::Record::createPerson() : persons[0];
    }
    // Writes in binary mode so the bytes, including any CRs, reach the file unchanged, and returns
    // the path for parseVCF.
    std::string write(const std::string& name, std::string_view text) {
        const auto path = (home.root() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string text(const ab::RecordRef& r, ab::PropertyID p) {
        const auto v = r->value(p);
        return v ? v->asString() : "<none>";
    }
    static std::vector<std::string> labels(const ab::RecordRef& r, ab::PropertyID p) {
        return ABContact(r).labelsForProperty(p);
    }
    // A missing array reads as an empty vector.
    static std::vector<std::string> values(const ab::RecordRef& r, ab::PropertyID p) {
        std::vector<std::string> out;
        for (const auto& v : ABContact(r).arrayForProperty(p).value_or(ABContact::Values{}))
            out.push_back(v.asString());
        return out;
    }
};

// Values are chosen to contain characters that are special in vCard lines (";", ",", ":",
// backslash, line breaks, non-ASCII), together with every known label and some unknown ones.
TEST_F(VcardToContactTest, WrittenCardReadsBackWithItsValuesAndLabels) {
    const auto original =
        PersonBuilder()
            .text(abp::Prefix, "Dr")
            .text(abp::FirstName, "Ann")
            .text(abp::MiddleName, "M:x")
            .text(abp::LastName, "Lee;Park")
            .text(abp::Suffix, "Jr\\")
            .text(abp::Nickname, "Annie: the first")
            .text(abp::FirstNamePhonetic, "an")
            .text(abp::LastNamePhonetic, "li")
            .text(abp::Organization, "Acme;Co")
            .text(abp::Department, "R,D")
            .text(abp::JobTitle, "Boss")
            .date(abp::Birthday, utc(1990, 5, 11, 22, 30))
            .phone("1", std::string(abl::Mobile))
            .phone("2", std::string(abl::IPhone))
            .phone("3", std::string(abl::Main))
            .phone("4", std::string(abl::HomeFAX))
            .phone("5", std::string(abl::WorkFAX))
            .phone("6", std::string(abl::Pager))
            .phone("7", std::string(abl::Home))
            .phone("8", std::string(abl::Work))
            .phone("9", "Boat")
            .email("h@x", std::string(abl::Home))
            .email("w@x", std::string(abl::Work))
            .email("o@x", "Box")
            .url("http://h", std::string(abl::Home))
            .url("http://w", std::string(abl::Work))
            .url("https://p", std::string(abl::HomePage))
            .url("ftp://o", "Site")
            .im("AIM", "ann lee", std::string(abl::Home))
            .im("Jabber", "ann@x", std::string(abl::Work))
            .im("Skype", "ünï:;", "Chat")
            .address({{"Street", Value("1 Main St\nFlat 2")},
                      {"City", Value("Oslo")},
                      {"ZIP", Value("0150")},
                      {"Country", Value("Norway")},
                      {"CountryCode", Value("no")}},
                     std::string(abl::Home))
            .address({{"Street", Value("2 Work Rd: Unit 5; Back\\")}, {"CountryCode", Value("se")}},
                     std::string(abl::Work))
            .address({{"City", Value("Bergen")}, {"CountryCode", Value("no")}}, "Cottage")
            .address({{"City", Value("Rome")}, {"CountryCode", Value("it")}}, std::string(abl::Other))
            .anniversary(utc(2000, 5, 11, 22, 30), std::string(abl::Anniversary))
            .anniversary(utc(2001, 1, 1, 12), std::string(abl::Other))
            .picture(30, 20)
            .build();
    // The card is written and then read by a reader over a new book, so only what the text carries
    // can come back.
    const auto copy = readOne(VCard::generateVCardStringWithRec(original));

    // Every name and organization part must return exactly, with its separators and backslashes
    // intact.
    for (const auto p :
         {abp::Prefix, abp::FirstName, abp::MiddleName, abp::LastName, abp::Suffix, abp::Nickname,
          abp::FirstNamePhonetic, abp::LastNamePhonetic, abp::Organization, abp::Department, abp::JobTitle})
        EXPECT_EQ(text(copy, p), text(original, p)) << ab::localizedPropertyName(p);
    // The birthday comes back as local midnight of the written (UTC) day.
    EXPECT_EQ(copy->value(abp::Birthday)->asDate(), utc(1990, 5, 10, 22));

    EXPECT_EQ(values(copy, abp::Phone),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // Each known phone label returns as itself, while the unknown "Boat" returns as Other.
    EXPECT_EQ(labels(copy, abp::Phone),
              (std::vector<std::string>{
                  std::string(abl::Mobile), std::string(abl::IPhone), std::string(abl::Main),
                  std::string(abl::HomeFAX), std::string(abl::WorkFAX), std::string(abl::Pager),
                  std::string(abl::Home), std::string(abl::Work), std::string(abl::Other)}));
    EXPECT_EQ(values(copy, abp::Email), (std::vector<std::string>{"h@x", "w@x", "o@x"}));
    // Known email labels return as themselves; the unknown "Box" returns as Other.
    EXPECT_EQ(
        labels(copy, abp::Email),
        (std::vector<std::string>{std::string(abl::Home), std::string(abl::Work), std::string(abl::Other)}));
    EXPECT_EQ(values(copy, abp::URL),
              (std::vector<std::string>{"http://h", "http://w", "https://p", "ftp://o"}));
    // HomePage survives because it is written as a group label, while the unknown "Site" becomes
    // Other.
    EXPECT_EQ(labels(copy, abp::URL),
              (std::vector<std::string>{std::string(abl::Home), std::string(abl::Work),
                                        std::string(abl::HomePage), std::string(abl::Other)}));

    // The Skype name is written percent-encoded with x-apple: and decodes back to the original
    // UTF-8, separators included. The unknown "Chat" label becomes Other.
    const auto ims = ABContact(copy).smsArray().value();
    ASSERT_EQ(ims.size(), 3u);
    EXPECT_EQ(ims[0].find("service")->asString(), "AIM");
    EXPECT_EQ(ims[0].find("username")->asString(), "ann lee");
    EXPECT_EQ(ims[1].find("service")->asString(), "Jabber");
    EXPECT_EQ(ims[2].find("service")->asString(), "Skype");
    EXPECT_EQ(ims[2].find("username")->asString(), "ünï:;");
    EXPECT_EQ(
        labels(copy, abp::InstantMessage),
        (std::vector<std::string>{std::string(abl::Home), std::string(abl::Work), std::string(abl::Other)}));

    // The newline in the first street comes back as a literal backslash-n pair rather than a line
    // break. The work street keeps its colon, semicolon and trailing backslash.
    const auto addresses = ABContact(copy).addressArray().value();
    ASSERT_EQ(addresses.size(), 4u);
    EXPECT_EQ(addresses[0].find("Street")->asString(), "1 Main St\\nFlat 2");
    EXPECT_EQ(addresses[0].find("ZIP")->asString(), "0150");
    EXPECT_EQ(addresses[0].find("Country")->asString(), "Norway");
    EXPECT_EQ(addresses[0].find("CountryCode")->asString(), "no");
    EXPECT_EQ(addresses[1].find("Street")->asString(), "2 Work Rd: Unit 5; Back\\");
    EXPECT_EQ(addresses[1].find("CountryCode")->asString(), "se");
    EXPECT_EQ(addresses[2].find("City")->asString(), "Bergen");
    EXPECT_EQ(addresses[2].find("CountryCode")->asString(), "no");
    EXPECT_EQ(addresses[3].find("CountryCode")->asString(), "it");
    // For addresses, the unknown "Cottage" label is kept rather than turned into Other.
    EXPECT_EQ(labels(copy, abp::Address),
              (std::vector<std::string>{std::string(abl::Home), std::string(abl::Work), "Cottage",
                                        std::string(abl::Other)}));

    const auto dates = ABContact(copy).dateArray().value();
    ASSERT_EQ(dates.size(), 2u);
    // The anniversary was written as 2000-05-12, its UTC+2 day, and reads back as local midnight
    // of that day: 2000-05-11 22:00 UTC.
    EXPECT_EQ(dates[0].asDate(), utc(2000, 5, 11, 22));
    EXPECT_EQ(labels(copy, abp::Date),
              (std::vector<std::string>{std::string(abl::Anniversary), std::string(abl::Other)}));
    // The copy's full-size image equals the original's thumbnail, because only the thumbnail is
    // written to the card.
    EXPECT_EQ(copy->imageData(ab::ImageFormat::OriginalSize),
              original->imageData(ab::ImageFormat::Thumbnail));
}

TEST_F(VcardToContactTest, CardsAreTheTextBeforeEachEndMarkThatHoldABeginMark) {
    // The text before the first END holds no BEGIN, so it yields no person.
    EXPECT_EQ(read("N:One;;;;\nEND:VCARD\nBEGIN:VCARD\nN:Two;;;;\nEND:VCARD").size(), 1u);
    // BEGIN is matched regardless of case.
    EXPECT_EQ(text(read("N:One;;;;\nEND:VCARD\nbegin:vcard\nN:Two;;;;\nEND:VCARD")[0], abp::LastName), "Two");
    // A card with no END after it is dropped.
    EXPECT_EQ(read("BEGIN:VCARD\nN:One;;;;\nEND:VCARD\nBEGIN:VCARD\nN:Lost;;;;\n").size(), 1u);
    // Cards with no properties still become persons, and a BEGIN line ending in CR LF is accepted.
    EXPECT_EQ(read("BEGIN:VCARD\nEND:VCARD\nBEGIN:VCARD\r\nEND:VCARD").size(), 2u); // empty persons count
    // Cards from other devices end lines in CR LF: the CR is not part of any value.
    const auto crlf = readOne("BEGIN:VCARD\r\nN:Lee;Ann;;;\r\nTEL;type=CELL:1\r\nEND:VCARD\r\n");
    EXPECT_EQ(text(crlf, abp::FirstName), "Ann");
    // The fifth N part is empty, not "\r".
    EXPECT_EQ(text(crlf, abp::Suffix), "");
    EXPECT_EQ(values(crlf, abp::Phone), std::vector<std::string>{"1"});
}

// Traced: "\;" and "\," become plain separators inside a part, "\\" becomes one backslash, a lone
// trailing backslash is kept, and an empty line gives one empty part.
TEST_F(VcardToContactTest, NamePartsUnescapeSemicolonsCommasAndBackslashes) {
    struct Case {
        std::string line;
        std::vector<std::string> parts;
    } cases[] = {
        {"Lee\\;Park;Ann;;;", {"Lee;Park", "Ann", "", "", ""}},
        {"a\\,b;c", {"a,b", "c"}},
        {"back\\\\;x", {"back\\", "x"}},
        {"lone\\", {"lone\\"}},
        {"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VcardToContact::nameParse(c.line), c.parts) << c.line;
    const auto p = readOne("BEGIN:VCARD\nN:Lee\\;Park;Ann\nEND:VCARD");
    EXPECT_EQ(text(p, abp::LastName), "Lee;Park");
    EXPECT_EQ(text(p, abp::FirstName), "Ann");
    // With only two N parts, the middle name stays unset rather than becoming empty.
    EXPECT_EQ(text(p, abp::MiddleName), "<none>");
}

// Lines here are outside the writer's own output. From the asserts: an email typed only INTERNET
// is labelled Other; X-AIM, X-JABBER and X-ICQ become IM accounts while IMPP without a service is
// dropped; an ungrouped URL is dropped but a grouped one keeps its HomePage label; ADR values with
// six or eight parts are both dropped; an unreadable X-ABDATE and the impossible 30 February
// birthday are dropped; FN and NOTE are ignored.
TEST_F(VcardToContactTest, LinesOfOtherShapesAreReadByTheirBeginnings) {
    const auto p = readOne("BEGIN:VCARD\n"
                           "EMAIL;TYPE=INTERNET:plain@x\n"
                           "TEL;TYPE=VOICE:999\n"
                           "TEL;TYPE=CELL:1\n"
                           "X-AIM;type=HOME;type=pref:aimuser\n"
                           "X-JABBER;type=WORK:jab\n"
                           "X-ICQ:icq\n"
                           "IMPP;X-SERVICE-TYPE=msn;type=Home:msnim:m\n"
                           "IMPP:no-service\n"
                           "URL:http://unlabelled\n"
                           "item1.URL:mailto:x@y\n"
                           "item1.X-ABLabel:_$!<HomePage>!$_\n"
                           "item2.ADR;type=HOME:;;six;parts;only;\n"
                           "item2.X-ABADR:zz\n"
                           "item3.ADR;type=HOME:;;a;b;c;d;e;f\n"
                           "item4.X-ABDATE:not a date\n"
                           "item4.X-ABLabel:x\n"
                           "BDAY:1990-02-30\n"
                           "FN:ignored\nNOTE:ignored\n"
                           "END:VCARD");
    EXPECT_EQ(values(p, abp::Email), std::vector<std::string>{"plain@x"});
    EXPECT_EQ(labels(p, abp::Email), std::vector<std::string>{std::string(abl::Other)});
    // A phone without a known type is dropped; the type is matched without regard to case.
    EXPECT_EQ(values(p, abp::Phone), std::vector<std::string>{"1"});
    const auto ims = ABContact(p).smsArray().value();
    ASSERT_EQ(ims.size(), 3u); // the second home account (msn) is dropped
    EXPECT_EQ(ims[0].find("service")->asString(), "AIM");
    EXPECT_EQ(ims[1].find("username")->asString(), "jab");
    EXPECT_EQ(ims[2].find("service")->asString(), "ICQ");
    EXPECT_EQ(
        labels(p, abp::InstantMessage),
        (std::vector<std::string>{std::string(abl::Home), std::string(abl::Work), std::string(abl::Other)}));
    EXPECT_EQ(values(p, abp::URL), std::vector<std::string>{"mailto:x@y"});
    EXPECT_EQ(labels(p, abp::URL), std::vector<std::string>{std::string(abl::HomePage)});
    EXPECT_FALSE(ABContact(p).addressArray());
    EXPECT_FALSE(ABContact(p).dateArray());
    EXPECT_FALSE(ABContact(p).birthday());
}

// The home and work limits carry across cards within one readCards call: the second card's home
// account "b" is dropped because the first card took home, but its OTHER account "c" is kept.
TEST_F(VcardToContactTest, OnlyTheFirstHomeAndWorkAccountsOfAFileAreTaken) {
    const auto persons = read("BEGIN:VCARD\nX-AIM;type=HOME:a\nEND:VCARD\n"
                              "BEGIN:VCARD\nX-AIM;type=HOME:b\nX-AIM;type=OTHER:c\nEND:VCARD");
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(ABContact(persons[0]).smsArray()->size(), 1u);
    ASSERT_EQ(ABContact(persons[1]).smsArray()->size(), 1u);
    EXPECT_EQ(ABContact(persons[1]).smsArray()->at(0).find("username")->asString(), "c");
}

TEST_F(VcardToContactTest, PictureTextStopsBeforeTheNextPropertyOrRunsToTheCardsEnd) {
    std::vector<std::uint8_t> pixels(4 * 4 * 3, 0x90);
    const auto png = platform::graphics::Image::fromPixels(4, 4, pixels, false)->encodePNG();
    // Lines of 76 characters split the encoded picture across several lines, which the reader must
    // join.
    const auto b64 = base64EncodingWithLineLength(png, 76);
    const auto middle =
        readOne("BEGIN:VCARD\nPHOTO;ENCODING=b;TYPE=PNG:" + b64 + "\nTEL;type=CELL:1\nEND:VCARD");
    // The stored bytes equal the PNG exactly, and the phone after the picture is still read.
    EXPECT_EQ(middle->imageData(), png);
    EXPECT_EQ(values(middle, abp::Phone), std::vector<std::string>{"1"});
    // The PNG bytes are kept even though the line declares TYPE=JPEG.
    const auto last = readOne("BEGIN:VCARD\nN:a;;;;\nPHOTO;ENCODING=b;TYPE=JPEG:" + b64 + "\nEND:VCARD");
    EXPECT_EQ(last->imageData(), png);
    // Bytes that are no picture leave the person without one.
    EXPECT_FALSE(readOne("BEGIN:VCARD\nPHOTO;ENCODING=b:AAAA\nEND:VCARD")->hasImageData());
}

// Each text breaks one rule: a group with no label line, an empty group name, an Other label on an
// address, PHOTO without a value or with bad base64, empty or missing service and values, a
// truncated percent escape and label, stray blank lines and CRs with END marks run together, and
// an N line of 100000 semicolons.
TEST_F(VcardToContactTest, MalformedTextNeverFailsAndKeepsWhatItCanRead) {
    const std::string cases[] = {
        "BEGIN:VCARD\nitem1.TEL:1\nEND:VCARD", // group without its label line
        "BEGIN:VCARD\nitem1.:\nitem1.X-ABLabel:x\nEND:VCARD",
        "BEGIN:VCARD\nitem1.ADR;type=OTHER:;;;;;;\nitem1.X-ABLabel:_$!<Other>!$_\nEND:VCARD",
        "BEGIN:VCARD\nPHOTO;\nEND:VCARD",
        "BEGIN:VCARD\nPHOTO;ENCODING=b:====\nPHOTO;x:y\nEND:VCARD",
        "BEGIN:VCARD\nIMPP;X-SERVICE-TYPE=;:%zz\nX-AIM\nN\nTEL;type=CELL\nEND:VCARD",
        "BEGIN:VCARD\nitem1.IMPP;X-SERVICE-TYPE=AIM:x-apple:%E2%82\nitem1.X-ABLabel:_$!<\nEND:VCARD",
        "BEGIN:VCARD\n\n\n\r\r\nEND:VCARDEND:VCARD",
        "BEGIN:VCARD\nN:" + std::string(100000, ';') + "\nEND:VCARD",
    };
    for (const auto& c : cases)
        EXPECT_NO_FATAL_FAILURE(read(c)) << c.substr(0, 60);
    // A percent escape that is not UTF-8 keeps the user name as written.
    const auto p = readOne(cases[6]);
    // "%E2%82" is an incomplete UTF-8 sequence, so the raw text is kept as the user name.
    EXPECT_EQ(ABContact(p).smsArray()->at(0).find("username")->asString(), "%E2%82");
}

TEST_F(VcardToContactTest, OversizedOrForeignInputIsRefusedWithAReason) {
    VcardToContact reader(ab::AddressBook::create());
    // Bytes 0xFF and 0xFE are never valid UTF-8, and this text is refused.
    EXPECT_FALSE(reader.readCards("BEGIN:VCARD\nN:\xff\xfe;;;;\nEND:VCARD"));
    // Empty text is also a failure.
    EXPECT_FALSE(reader.readCards(""));
    std::string many;
    // One card more than kMaxCards is refused as a whole: the error names "cards" and no persons
    // are kept.
    for (std::size_t i = 0; i <= VcardToContact::kMaxCards; ++i)
        many += "BEGIN:VCARD\nEND:VCARD";
    EXPECT_FALSE(reader.readCards(many));
    EXPECT_NE(reader.lastError().find("cards"), std::string::npos);
    EXPECT_TRUE(reader.personList().empty());

    // A file over the limit is refused before it is read.
    const auto path = (home.root() / "huge.vcf").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "BEGIN:VCARD\nN:a;;;;\nEND:VCARD";
    }
    // Resizing pads the file past kMaxFileBytes without writing new cards, so only its size can
    // cause the refusal.
    std::filesystem::resize_file(path, VcardToContact::kMaxFileBytes + 1);
    EXPECT_FALSE(reader.parseVCF(path));
    EXPECT_NE(reader.lastError().find("64 MiB"), std::string::npos);
    // A newly created book counts no people, so nothing was stored.
    EXPECT_EQ(ab::AddressBook::create()->peopleCount(), 0u);
}

// 200000 phone lines are read, but the person keeps only kMaxEntriesPerProperty phones. The test
// checks only this cap, not timing.
TEST_F(VcardToContactTest, ManyEntriesInOneCardAreReadInLinearTime) {
    std::string text = "BEGIN:VCARD\n";
    for (int i = 0; i < 200000; ++i)
        text += "TEL;type=CELL:" + std::to_string(i) + "\n";
    text += "END:VCARD";
    const auto p = readOne(text);
    EXPECT_EQ(ABContact(p).phoneArray()->size(), VcardToContact::kMaxEntriesPerProperty);
}

TEST_F(VcardToContactTest, DuplicateCheckComparesNamesOrganizationPhonesAndEmailsIgnoringCase) {
    auto book = ab::AddressBook::create();
    // The saved book holds Ann Lee at Acme with phones 1 and 2 and email A@X. Labels are empty
    // here and differ in the first case, so labels play no part in the match.
    ASSERT_TRUE(book->addRecord(
        annLee().text(abp::Organization, "Acme").phone("1", "").phone("2", "").email("A@X", "")));
    ASSERT_TRUE(book->save());
    // Emptying the shared cache makes the first check load the book as just saved.
    VcardToContact::shareContact()->cleanAllPersons();

    struct Case {
        const char* what;
        PersonBuilder person;
        bool duplicate;
    } cases[] = {
        {"same, other case",
         PersonBuilder()
             .text(abp::FirstName, "ANN")
             .text(abp::LastName, "lee")
             .text(abp::Organization, "ACME")
             .phone("1", "x")
             .phone("2", "y")
             .email("a@x", "z"),
         true},
        {"phones in another order",
         annLee().text(abp::Organization, "Acme").phone("2", "").phone("1", "").email("A@X", ""), false},
        {"no organization", annLee().phone("1", "").phone("2", "").email("A@X", ""), false},
        {"other e-mail",
         annLee().text(abp::Organization, "Acme").phone("1", "").phone("2", "").email("b@x", ""), false},
    };
    // Traced: case differences in names, organization and email still match; swapping phone order,
    // dropping the organization or changing the email does not.
    for (const auto& c : cases)
        EXPECT_EQ(VcardToContact::isRecordInAddressBook(c.person.build(), book), c.duplicate) << c.what;
    // The key is " first; last; organization;" followed by each phone with a trailing comma, ";",
    // then each email with a trailing comma. Names keep their case here, so case is ignored when
    // keys are compared.
    EXPECT_EQ(VcardToContact::getPersonString(cases[0].person.build()), " ANN; lee; ACME;1,2,;a@x,");

    // The cache keeps the persons of its first check until it is emptied.
    ASSERT_TRUE(book->addRecord(PersonBuilder().text(abp::FirstName, "New")));
    ASSERT_TRUE(book->save());
    const auto fresh = PersonBuilder().text(abp::FirstName, "New").build();
    // Not found, because the cache still holds the persons loaded by the checks above, from before
    // "New" was added.
    EXPECT_FALSE(VcardToContact::isRecordInAddressBookWithList({fresh}, book));
    VcardToContact::shareContact()->cleanAllPersons();
    // After emptying, the reload includes "New", and the check on a list holding Ann Lee and "New"
    // reports a match.
    EXPECT_TRUE(VcardToContact::isRecordInAddressBookWithList({annLee(), fresh}, book));
    // The cache is left empty so later tests start from the book.
    VcardToContact::shareContact()->cleanAllPersons();
}

// Traced: the prefix, last name and suffix are joined with spaces and the organization is ignored
// while a name part exists. Otherwise the organization, first phone, first email and first URL are
// tried in turn. The address gives "NO  Oslo  " with the country before the city. A nickname alone
// yields "No Name".
TEST_F(VcardToContactTest, PersonNameFallsBackThroughOrganizationPhoneEmailWebAndAddress) {
    struct Case {
        const char* what;
        PersonBuilder person;
        std::string name;
    } cases[] = {
        {"name parts",
         PersonBuilder()
             .text(abp::Prefix, "Dr")
             .text(abp::LastName, "Lee")
             .text(abp::Suffix, "Jr")
             .text(abp::Organization, "Acme"),
         "Dr Lee Jr"},
        {"organization", PersonBuilder().text(abp::Organization, "Acme").phone("1", ""), "Acme"},
        {"phone", PersonBuilder().phone("123", "").email("a@b", ""), "123"},
        {"email", PersonBuilder().email("a@b", "").url("u", ""), "a@b"},
        {"web", PersonBuilder().url("http://x", ""), "http://x"},
        {"address", PersonBuilder().address({{"Country", Value("NO")}, {"City", Value("Oslo")}}, ""),
         "NO  Oslo  "},
        {"nothing", PersonBuilder().text(abp::Nickname, "nick"), "No Name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VcardToContact::getPersonName(c.person.build()), c.name) << c.what;
}

TEST_F(VcardToContactTest, ParseAddsTheFilesPersonsAndAnEmptyFileIsAFailure) {
    VcardToContact reader;
    // A reader built without arguments still has an address book.
    ASSERT_TRUE(reader.addressBook());
    EXPECT_TRUE(reader.parseVCF(
        write("two.vcf", "BEGIN:VCARD\nN:A;;;;\nEND:VCARD\nBEGIN:VCARD\nN:B;;;;\nEND:VCARD")));
    // The two persons from the file are stored in the book.
    EXPECT_EQ(ab::AddressBook::create()->peopleCount(), 2u);

    VcardToContact empty;
    // A file with no cards is a failure, and so is a missing file; neither changes the stored
    // count.
    EXPECT_FALSE(empty.parseVCF(write("empty.vcf", "no cards here")));
    VcardToContact missing;
    EXPECT_FALSE(missing.parseVCF((home.root() / "missing.vcf").string()));
    EXPECT_EQ(ab::AddressBook::create()->peopleCount(), 2u);
}

} // namespace
} // namespace vx::tests
