/*
 * Exercises the address book store end to end: records are made with Record::createPerson or
 * createGroup, filled with typed values, multi-values and pictures, and added to a book from
 * AddressBook::create. They reach the database only on save, and a second book opened afterwards
 * reads them back. The fixture holds a TempHome for the whole test, and every book opened within
 * one test shares the one default store, as the counts read from fresh books show. Helpers build
 * real PNGs and forge their header sizes to probe the picture limits. Later tests cover damaged
 * stores, several threads saving at once, and change notices delivered through MainLoop.
 */
#include "platform/addressbook/AddressBook.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Image.hpp"

#include <sqlite3.h>

#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace ab = vx::platform::addressbook;
using ab::MultiValue;
using ab::PropertyType;
using ab::Value;
namespace property = ab::property;

namespace {

// Encodes a real PNG from a buffer of width*height*3 bytes, all 0x80, so a 4 x 3 picture starts
// from 36 bytes; the size_t cast makes the multiplication wide before it can overflow int.
ab::Bytes pngOfSize(int width, int height) {
    ab::Bytes pixels(std::size_t(width) * height * 3, 0x80);
    return vx::platform::graphics::Image::fromPixels(width, height, pixels, false)->encodePNG();
}

// The PNG with its header claiming another size (the header's checksum made to match).
ab::Bytes withClaimedSize(ab::Bytes png, std::uint32_t width, std::uint32_t height) {
    // Writes v big-endian into the four bytes starting at at, the way PNG stores its numbers:
    // 100000 becomes 00 01 86 A0.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    // In the PNG layout the IHDR chunk follows the 8-byte signature, with its type at 12, width at
    // 16 and height at 20, and its CRC right after the 13 data bytes, at 29.
    put(16, width);
    put(20, height);
    // Standard CRC-32 over the chunk type and data, bytes 12 through 28, computed bit by bit with
    // the reflected polynomial; 0u - (crc & 1u) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is XORed in only then.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The final inversion completes CRC-32, so a decoder that checks the chunk sees a valid header
    // and has to judge the claimed size on its own.
    put(29, ~crc);
    return png;
}

// A date that many whole days after the clock's epoch, so day(9000) is 216000 hours in.
Value::Date day(int daysSinceEpoch) {
    return Value::Date(std::chrono::hours(24 * daysSinceEpoch));
}

class AddressBookTest : public ::testing::Test {
protected:
    std::shared_ptr<ab::AddressBook> open() {
        ab::Error error;
        auto book = ab::AddressBook::create(&error);
        EXPECT_TRUE(book) << error.localizedDescription();
        return book;
    }
    vx::tests::TempHome home;
};

TEST_F(AddressBookTest, SavedPersonReadsBackWithEveryKindOfValueInAnotherBook) {
    auto book = open();
    auto person = ab::Record::createPerson();
    ASSERT_TRUE(person->setValue(property::FirstName, Value("Ann")));
    // Text that would change a statement if it were ever pasted into SQL, and an embedded NUL.
    const std::string hostile("Lee'); DROP TABLE record;--\0x", 29);
    ASSERT_EQ(hostile.back(), 'x');
    ASSERT_TRUE(person->setValue(property::LastName, Value(hostile)));
    ASSERT_TRUE(person->setValue(property::Birthday, Value(day(9000))));
    MultiValue phones(PropertyType::MultiString);
    phones.add(Value("1"), std::string(ab::label::Mobile));
    // An entry with no label and one with a custom label have to survive the round trip beside a
    // predefined label.
    phones.add(Value("2"), std::nullopt);
    phones.add(Value("3"), std::string("Boat"));
    ASSERT_TRUE(person->setMultiValue(property::Phone, phones));
    MultiValue addresses(PropertyType::MultiDictionary);
    // The street holds a newline, so line breaks inside dictionary values must survive storage
    // too.
    addresses.add(Value(Value::Dictionary{{"Street", Value("1 Main St\nFlat 2")}, {"City", Value("Oslo")}}),
                  std::string(ab::label::Work));
    ASSERT_TRUE(person->setMultiValue(property::Address, addresses));
    MultiValue dates(PropertyType::MultiDateTime);
    dates.add(Value(day(100)), std::string(ab::label::Anniversary));
    ASSERT_TRUE(person->setMultiValue(property::Date, dates));
    ASSERT_TRUE(person->setImageData(pngOfSize(4, 3)));

    ASSERT_TRUE(book->addRecord(person));
    // addRecord alone leaves the ID invalid and only marks the book as changed; save is what
    // assigns the ID.
    EXPECT_EQ(person->recordID(), ab::kInvalidRecordID);
    EXPECT_TRUE(book->hasUnsavedChanges());
    ASSERT_TRUE(book->save());
    EXPECT_FALSE(book->hasUnsavedChanges());
    ASSERT_NE(person->recordID(), ab::kInvalidRecordID);

    // A separate book reads from the database, so these comparisons show what was written, not
    // what the first book holds in memory.
    auto other = open();
    ASSERT_EQ(other->peopleCount(), 1u);
    auto read = other->personWithRecordID(person->recordID());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(property::FirstName)->asString(), "Ann");
    EXPECT_EQ(read->value(property::LastName)->asString(), hostile);
    EXPECT_EQ(read->value(property::Birthday)->asDate(), day(9000));
    EXPECT_EQ(*read->multiValue(property::Phone), phones);
    EXPECT_EQ(*read->multiValue(property::Address), addresses);
    EXPECT_EQ(*read->multiValue(property::Date), dates);
    EXPECT_EQ(read->imageData(), person->imageData());
    // Creation and modification dates appear even though the test never set them, while properties
    // it left alone read back as absent.
    EXPECT_TRUE(read->value(property::CreationDate).has_value());
    EXPECT_TRUE(read->value(property::ModificationDate).has_value());
    EXPECT_FALSE(read->value(property::Note).has_value());
    EXPECT_FALSE(read->multiValue(property::Email).has_value());
    // The composite name is first and last name joined by one space; the expected text is built
    // from the value read back.
    EXPECT_EQ(read->compositeName(), "Ann " + read->value(property::LastName)->asString());
}

TEST_F(AddressBookTest, StoredPicturesAreReadWhenAskedForEvenAfterTheirBookIsGone) {
    const auto png = pngOfSize(40, 20);
    {
        auto book = open();
        auto person = ab::Record::createPerson();
        ASSERT_TRUE(person->setImageData(png));
        ASSERT_TRUE(book->addRecord(person));
        ASSERT_TRUE(book->save());
        EXPECT_EQ(person->imageData(), png);
    }
    // The record outlives the book it came from, and its picture is fetched only afterwards.
    ab::RecordRef kept;
    {
        auto book = open();
        kept = book->people().at(0);
    }
    EXPECT_TRUE(kept->hasImageData());
    EXPECT_EQ(kept->imageData(), png);
    // A 40 x 20 picture keeps its width of 40 in the thumbnail.
    const auto thumb = kept->imageData(ab::ImageFormat::Thumbnail);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(vx::platform::graphics::Image::fromData(*thumb)->pixelWidth(), 40);

    auto book = open();
    ASSERT_TRUE(book->people().at(0)->removeImageData());
    EXPECT_FALSE(book->people().at(0)->hasImageData());
    ASSERT_TRUE(book->save());
    // Each open() makes a fresh book, so the removal is checked as stored.
    EXPECT_FALSE(open()->people().at(0)->hasImageData());
    EXPECT_FALSE(open()->people().at(0)->imageData());
}

TEST_F(AddressBookTest, ChangesStayPendingUntilSavedAndRevertDropsThem) {
    auto book = open();
    auto kept = ab::Record::createPerson();
    kept->setValue(property::FirstName, Value("Kept"));
    ASSERT_TRUE(book->addRecord(kept));
    ASSERT_TRUE(book->save());

    auto pending = ab::Record::createPerson();
    pending->setValue(property::FirstName, Value("Pending"));
    ASSERT_TRUE(book->addRecord(pending));
    // A change to a saved record is pending just like the new record: the fresh books opened below
    // still see a single person named Kept.
    kept->setValue(property::FirstName, Value("Changed"));
    EXPECT_EQ(open()->peopleCount(), 1u);
    EXPECT_EQ(open()->people()[0]->value(property::FirstName)->asString(), "Kept");

    // revert drops both the unsaved addition and the unsaved rename, going back to the last save.
    book->revert();
    ASSERT_EQ(book->peopleCount(), 1u);
    EXPECT_EQ(book->people()[0]->value(property::FirstName)->asString(), "Kept");
    EXPECT_FALSE(book->hasUnsavedChanges());

    // Removal is pending as well: the store keeps the person until save.
    ASSERT_TRUE(book->removeRecord(book->people()[0]));
    EXPECT_EQ(open()->peopleCount(), 1u);
    ASSERT_TRUE(book->save());
    EXPECT_EQ(open()->peopleCount(), 0u);
}

TEST_F(AddressBookTest, RemovedPersonTakesItsValuesPictureAndMembershipsAlong) {
    auto book = open();
    auto person = ab::Record::createPerson();
    person->setValue(property::FirstName, Value("Ann"));
    ASSERT_TRUE(person->setImageData(pngOfSize(2, 2)));
    auto other = ab::Record::createPerson();
    other->setValue(property::FirstName, Value("Bob"));
    auto group = ab::Record::createGroup();
    ASSERT_TRUE(group->setValue(property::GroupName, Value("Friends")));
    ASSERT_TRUE(group->addMember(person));
    ASSERT_TRUE(group->addMember(other));
    // Members are added before any record is in a book; all three enter the book and are stored by
    // one save.
    for (const auto& r : {person, other, group})
        ASSERT_TRUE(book->addRecord(r));
    ASSERT_TRUE(book->save());

    auto reopened = open();
    ASSERT_EQ(reopened->groupCount(), 1u);
    auto friends = reopened->groups()[0];
    EXPECT_EQ(friends->compositeName(), "Friends");
    ASSERT_EQ(friends->members().size(), 2u);
    EXPECT_EQ(friends->members()[0]->value(property::FirstName)->asString(), "Ann");

    // members()[0] is Ann, as checked above; the group fetched earlier already shows her gone,
    // before the save.
    ASSERT_TRUE(reopened->removeRecord(friends->members()[0]));
    EXPECT_EQ(friends->members().size(), 1u);
    ASSERT_TRUE(reopened->save());

    auto last = open();
    ASSERT_EQ(last->peopleCount(), 1u);
    // The remaining person is Bob, who never had a picture, so Ann's picture was removed along
    // with her record.
    EXPECT_FALSE(last->people()[0]->hasImageData());
    ASSERT_EQ(last->groups()[0]->members().size(), 1u);
    EXPECT_EQ(last->groups()[0]->members()[0]->value(property::FirstName)->asString(), "Bob");
}

TEST_F(AddressBookTest, ValuesOfTheWrongKindAreRefused) {
    auto person = ab::Record::createPerson();
    struct Case {
        const char* what;
        ab::PropertyID property;
        Value value;
    };
    // Each case must fail with an error in the address book domain: the wrong value kind, a group
    // property on a person, a single value for a multi-valued property, and an ID not known at
    // all.
    const Case singles[] = {
        {"date into a text", property::FirstName, Value(day(1))},
        {"text into a date", property::Birthday, Value("1990-01-01")},
        {"group name on a person", property::GroupName, Value("Friends")},
        {"single value into a multi-valued property", property::Phone, Value("123")},
        {"unknown property", 9999, Value("x")},
    };
    for (const auto& c : singles) {
        ab::Error error;
        EXPECT_FALSE(person->setValue(c.property, c.value, &error)) << c.what;
        EXPECT_EQ(error.domain, ab::kErrorDomain) << c.what;
    }
    // Multi-values are refused when their declared kind does not fit the property, when an entry
    // does not fit the declared kind, and when a dictionary entry nests another dictionary.
    MultiValue wrongKind(PropertyType::MultiDateTime);
    wrongKind.add(Value(day(1)), std::nullopt);
    EXPECT_FALSE(person->setMultiValue(property::Phone, wrongKind));
    MultiValue wrongEntry(PropertyType::MultiString);
    wrongEntry.add(Value(day(1)), std::nullopt);
    EXPECT_FALSE(person->setMultiValue(property::Email, wrongEntry));
    MultiValue nestedDictionary(PropertyType::MultiDictionary);
    nestedDictionary.add(Value(Value::Dictionary{{"Street", Value(Value::Dictionary{})}}), std::nullopt);
    EXPECT_FALSE(person->setMultiValue(property::Address, nestedDictionary));
    // None of the refused values was stored.
    EXPECT_FALSE(person->value(property::FirstName).has_value());
    EXPECT_FALSE(person->multiValue(property::Phone).has_value());
}

TEST_F(AddressBookTest, PicturesMustBeImagesWithinTheLimitAndGetASmallThumbnail) {
    auto person = ab::Record::createPerson();
    ab::Error error;
    EXPECT_FALSE(
        person->setImageData(ab::Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, &error));
    // One byte past kMaxImageBytes is refused for its size; the same error object is reused, so
    // only the last failure's code is checked.
    EXPECT_FALSE(person->setImageData(ab::Bytes(ab::Record::kMaxImageBytes + 1, 0xFF), &error));
    EXPECT_EQ(error.code, ab::kErrorTooLarge);
    EXPECT_FALSE(person->hasImageData());

    const auto small = pngOfSize(2, 2);
    // Only raster pictures pass: PDF and SVG text and a PNG cut to its first 12 bytes are the
    // wrong type, while a well-formed PNG whose header claims 100000 x 100000 is refused as too
    // large.
    struct Refused {
        const char* what;
        ab::Bytes data;
        std::int64_t code;
    } refused[] = {
        {"PDF", ab::Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'}, ab::kErrorWrongType},
        {"SVG", ab::Bytes{'<', 's', 'v', 'g', '/', '>'}, ab::kErrorWrongType},
        {"truncated PNG", ab::Bytes(small.begin(), small.begin() + 12), ab::kErrorWrongType},
        {"PNG claiming 100000 x 100000", withClaimedSize(pngOfSize(2, 2), 100000, 100000),
         ab::kErrorTooLarge},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(person->setImageData(c.data, &error)) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
    }
    // The same rewriting with the true 2 x 2 size is accepted, so the refusal above comes from the
    // claimed size, not from the rewritten header.
    EXPECT_TRUE(person->setImageData(withClaimedSize(pngOfSize(2, 2), 2, 2)));

    // A 1000 x 500 picture gets a thumbnail of kThumbnailSide by half that, keeping the 2:1 shape.
    ASSERT_TRUE(person->setImageData(pngOfSize(1000, 500)));
    const auto thumb =
        vx::platform::graphics::Image::fromData(*person->imageData(ab::ImageFormat::Thumbnail));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), ab::Record::kThumbnailSide);
    EXPECT_EQ(thumb->pixelHeight(), ab::Record::kThumbnailSide / 2);
    ASSERT_TRUE(person->removeImageData());
    // Removing the picture removes its thumbnail with it.
    EXPECT_FALSE(person->imageData(ab::ImageFormat::Thumbnail).has_value());
}

TEST_F(AddressBookTest, ARecordBelongsToOneBookOnly) {
    auto first = open();
    auto second = open();
    auto person = ab::Record::createPerson();
    ASSERT_TRUE(first->addRecord(person));
    // A second add to the same book succeeds, but another book can neither add nor remove the
    // record, and the one save stores a single person.
    EXPECT_TRUE(first->addRecord(person)); // again into the same book: nothing changes
    EXPECT_FALSE(second->addRecord(person));
    EXPECT_FALSE(second->removeRecord(person));
    ASSERT_TRUE(first->save());
    EXPECT_EQ(first->peopleCount(), 1u);
}

TEST_F(AddressBookTest, BooksOnSeveralThreadsSaveWithoutLosingRecords) {
    constexpr int kThreads = 4;
    constexpr int kPersons = 15;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread opens its own book on the shared store; failures are counted in an
            // atomic and checked after all threads have joined.
            auto book = ab::AddressBook::create();
            if (!book) {
                ++failures;
                return;
            }
            for (int i = 0; i < kPersons; ++i) {
                auto person = ab::Record::createPerson();
                person->setValue(property::FirstName, Value(std::to_string(t) + "-" + std::to_string(i)));
                book->addRecord(person);
                // Saves after the 5th, 10th and 15th person (i = 4, 9, 14), so every person gets
                // saved while the four books write at the same time; 4 x 15 = 60 people must
                // remain.
                if (i % 5 == 4 && !book->save())
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(open()->peopleCount(), std::size_t(kThreads * kPersons));
}

} // namespace

namespace {

// Uses its own TempHome without the fixture; 4096 'x' bytes at the default path are not an SQLite
// database, so creation fails with kErrorStore.
TEST(AddressBookStore, ADamagedOrUnreachableDatabaseIsReportedNotUsed) {
    vx::tests::TempHome home;
    const auto path = ab::AddressBook::defaultPath();
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(4096, 'x');
    }
    ab::Error error;
    EXPECT_FALSE(ab::AddressBook::create(&error));
    EXPECT_EQ(error.domain, ab::kErrorDomain);
    EXPECT_EQ(error.code, ab::kErrorStore);

    // A link in place of the database is not followed.
    std::filesystem::remove(path);
    // A dangling symlink sits at the default path: creation must fail, and the file it points to
    // must not be created through it.
    std::filesystem::create_symlink(home.root() / "elsewhere.sqlitedb", path);
    EXPECT_FALSE(ab::AddressBook::create(&error));
    EXPECT_FALSE(std::filesystem::exists(home.root() / "elsewhere.sqlitedb"));
}

} // namespace

namespace {

using vx::platform::foundation::MainLoop;

TEST_F(AddressBookTest, OtherBooksAndOtherProgramsChangingTheStoreAreReportedOnTheMainLoop) {
    auto watching = open();
    int calls = 0;
    // The token is kept for unregistering; each notice bumps calls, and runUntil turns the main
    // loop until the count is reached.
    const auto token = watching->registerExternalChangeCallback([&] { ++calls; });

    // Another book of this process: the watching book re-reads before it is told.
    auto other = open();
    auto person = ab::Record::createPerson();
    person->setValue(property::FirstName, Value("Ann"));
    ASSERT_TRUE(other->addRecord(person));
    ASSERT_TRUE(other->save());
    // The notice comes after the re-read, so the watching book already counts one person.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return calls == 1; }));
    EXPECT_EQ(watching->peopleCount(), 1u);

    // Another program writing the database directly is noticed by polling.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(ab::AddressBook::defaultPath().c_str(), &db), SQLITE_OK);
    // The row is written straight through SQLite and is read as a person, so the watching book
    // then counts two.
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO record(kind) VALUES(0)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return calls == 2; }));
    EXPECT_EQ(watching->peopleCount(), 2u);

    // Once unregistered, nothing more arrives: a task posted after the save runs after its notice.
    watching->unregisterExternalChangeCallback(token);
    other->addRecord(ab::Record::createPerson());
    ASSERT_TRUE(other->save());
    bool flushed = false;
    // Posted after the save, this task runs only after any notice for that save would have been
    // delivered; calls staying at 2 shows that none was.
    MainLoop::main().post([&] { flushed = true; });
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return flushed; }));
    EXPECT_EQ(calls, 2);
}

TEST_F(AddressBookTest, PendingChangesAreKeptWhenAnotherBookSaves) {
    auto watching = open();
    bool told = false;
    // The token is dropped, so this callback stays registered for the book's whole life.
    watching->registerExternalChangeCallback([&] { told = true; });
    auto mine = ab::Record::createPerson();
    ASSERT_TRUE(watching->addRecord(mine));
    auto other = open();
    ASSERT_TRUE(other->addRecord(ab::Record::createPerson()));
    ASSERT_TRUE(other->save());
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return told; }));
    // The re-read after the other book's save keeps this book's unsaved person, and saving it adds
    // to the other's one, for two in all.
    EXPECT_TRUE(watching->hasUnsavedChanges());
    ASSERT_TRUE(watching->save());
    EXPECT_EQ(open()->peopleCount(), 2u);
}

} // namespace
