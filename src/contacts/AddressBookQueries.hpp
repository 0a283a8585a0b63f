#pragma once

#include "contacts/ABContact.hpp"
#include "contacts/ABGroup.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace vx {

// Queries over the whole address book; each opens a book of its own. Name and phone matches are
// "contains" without regard to case or diacritics.
class AddressBookQueries {
public:
    using Contacts = std::vector<std::shared_ptr<ABContact>>;
    using Groups = std::vector<std::shared_ptr<ABGroup>>;

    static std::shared_ptr<ab::AddressBook> addressBook();
    static Contacts contacts();
    static std::size_t contactsCount();
    static std::size_t contactsWithImageCount();
    static std::size_t contactsWithoutImageCount();
    static std::size_t numberOfGroups();
    static Groups groups();
    static bool firstNameSorting();

    static bool addContact(const ABContact& contact, platform::foundation::Error* error = nullptr);
    static bool addGroup(const ABGroup& group, platform::foundation::Error* error = nullptr);

    // First, last, nick or middle name contains the text.
    static Contacts contactsMatchingName(std::string_view name);
    static Contacts contactsMatchingName(std::string_view name, std::string_view other);
    static Contacts contactsMatchingPhone(std::string_view phone);
    static Groups groupsMatchingName(std::string_view name);
};

} // namespace vx
