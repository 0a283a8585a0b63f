/*
 * Checks AddressBookQueries searches and counts over a saved book, together with ABGroup
 * membership, member sorting and group removal. SetUp saves three people: Zoë Ådne, Bob Lee with a
 * nickname and phone, and Ann Zed with a picture. It also saves a Friends group holding Ann and
 * Bob and an empty Work group, so every test reads from that saved book.
 */
#include "ContactFixtures.hpp"

#include "contacts/AddressBookQueries.hpp"

namespace vx::tests {
namespace {

std::vector<std::string> firstNames(const AddressBookQueries::Contacts& contacts) {
    std::vector<std::string> out;
    // "?" stands in for a missing first name so a mismatch still shows in the failure output.
    for (const auto& c : contacts)
        out.push_back(c->firstname().value_or("?"));
    return out;
}

class AddressBookQueriesTest : public ContactsTest {
protected:
    void SetUp() override {
        auto book = ab::AddressBook::create();
        ASSERT_TRUE(book);
        // Accented letters let the search tests check that accents are ignored.
        zoe = PersonBuilder().text(abp::FirstName, "Zoë").text(abp::LastName, "Ådne").build();
        bob = PersonBuilder()
                  .text(abp::FirstName, "Bob")
                  .text(abp::LastName, "Lee")
                  .text(abp::Nickname, "Bobby")
                  .phone("555-1234", "")
                  .build();
        ann = PersonBuilder().text(abp::FirstName, "Ann").text(abp::LastName, "Zed").picture(2, 2).build();
        auto friends = ABGroup::group();
        ASSERT_TRUE(friends->setName("Friends"));
        ASSERT_TRUE(friends->addMember(ABContact(ann)));
        ASSERT_TRUE(friends->addMember(ABContact(bob)));
        auto work = ABGroup::group();
        ASSERT_TRUE(work->setName("Work"));
        // Groups are added as records alongside people, after their members were set.
        for (const auto& r : {zoe, bob, ann, friends->record(), work->record()})
            ASSERT_TRUE(book->addRecord(r));
        ASSERT_TRUE(book->save());
    }
    ab::RecordRef zoe, bob, ann;
};

TEST_F(AddressBookQueriesTest, NamesAndPhonesMatchIgnoringCaseAndAccents) {
    struct Case {
        std::string name;
        std::vector<std::string> found;
    } cases[] = {
        {"zoe", {"Zoë"}}, {"ADNE", {"Zoë"}}, {"LEE", {"Bob"}}, {"bobby", {"Bob"}}, {"", {}}, {"nobody", {}},
    };
    // An empty name matches nobody, not everybody.
    for (const auto& c : cases)
        EXPECT_EQ(firstNames(AddressBookQueries::contactsMatchingName(c.name)), c.found) << c.name;
    // Both parts must match: Zoë's "Ådne" holds an "a" but no "zed", so only Ann is found.
    EXPECT_EQ(firstNames(AddressBookQueries::contactsMatchingName("a", "zed")),
              std::vector<std::string>{"Ann"});
    // A phone matches on a part of the number, "1234" inside "555-1234".
    EXPECT_EQ(firstNames(AddressBookQueries::contactsMatchingPhone("1234")), std::vector<std::string>{"Bob"});
    // Only people are listed, in the order they were added, and the two groups are left out.
    EXPECT_EQ(firstNames(AddressBookQueries::contacts()), (std::vector<std::string>{"Zoë", "Bob", "Ann"}));
    EXPECT_EQ(AddressBookQueries::contactsCount(), 3u);
    EXPECT_EQ(AddressBookQueries::contactsWithImageCount(), 1u);
    EXPECT_EQ(AddressBookQueries::contactsWithoutImageCount(), 2u);
}

TEST_F(AddressBookQueriesTest, GroupsListMatchAndSortTheirMembers) {
    EXPECT_EQ(AddressBookQueries::numberOfGroups(), 2u);
    const auto found = AddressBookQueries::groupsMatchingName("FRIE");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name(), "Friends");
    // By first name Ann comes before Bob; by last name Lee comes before Zed, so the order flips.
    EXPECT_EQ(firstNames(found[0]->membersWithSorting(ABGroup::SortOrdering::ByFirstName)),
              (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(firstNames(found[0]->membersWithSorting(ABGroup::SortOrdering::ByLastName)),
              (std::vector<std::string>{"Bob", "Ann"}));

    const auto again = ABGroup::groupWithRecordID(found[0]->recordID());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->removeSelfFromAddressBook());
    EXPECT_EQ(AddressBookQueries::numberOfGroups(), 1u);
    // Removing the group leaves its members in the book.
    EXPECT_EQ(AddressBookQueries::contactsCount(), 3u); // members stay in the book
    EXPECT_FALSE(ABGroup::groupWithRecord(bob));
}

TEST_F(AddressBookQueriesTest, AddingSavesANewRecordAndRefusesOneOfAnotherBook) {
    auto extra = ABContact::contact();
    extra->setFirstname("Extra");
    EXPECT_TRUE(AddressBookQueries::addContact(*extra));
    EXPECT_EQ(AddressBookQueries::contactsCount(), 4u);
    // bob's record already belongs to the book from SetUp, so adding it again is refused.
    EXPECT_FALSE(AddressBookQueries::addContact(ABContact(bob))); // already held by the setup's book
    auto group = ABGroup::group();
    group->setName("Club");
    EXPECT_TRUE(AddressBookQueries::addGroup(*group));
    EXPECT_EQ(AddressBookQueries::numberOfGroups(), 3u);
    EXPECT_TRUE(AddressBookQueries::firstNameSorting());
}

} // namespace
} // namespace vx::tests
