/*
 * Static queries over the address book in which each call opens its own book through
 * addressBook(), so nothing is cached between calls, and a book that fails to open gives empty
 * lists or zero counts. Contact and group lists are built by wrapping every record, then narrowed
 * with erase_if on a folded contains test, so every search reads the whole book again. Adding a
 * contact or group creates a new book, adds the record and saves it, stopping at the first failing
 * step and reporting through the optional error.
 */
#include "contacts/AddressBookQueries.hpp"

#include "contacts/ContactSearch.hpp"

#include <algorithm>
#include <functional>

namespace vx {

namespace {

// True when any of the four name parts is present and contains `name` once both are folded. An
// absent part is skipped, and an empty `name` matches nothing because containsFolded rejects an
// empty needle.
bool nameMatches(const ABContact& c, std::string_view name) {
    for (const auto& part : {c.firstname(), c.lastname(), c.nickname(), c.middlename()})
        if (part && contactsearch::containsFolded(*part, name))
            return true;
    return false;
}

AddressBookQueries::Contacts filtered(AddressBookQueries::Contacts contacts,
                                      const std::function<bool(const ABContact&)>& keep) {
    // Removes the entries `keep` rejects from the moved-in list and returns it. The caller's list
    // is left untouched.
    std::erase_if(contacts, [&](const auto& c) { return !keep(*c); });
    return contacts;
}

bool addToNewBook(const ab::RecordRef& record, platform::foundation::Error* error) {
    // `error` is passed on to each step. The save runs only when both creating the book and adding
    // the record succeeded.
    const auto book = ab::AddressBook::create(error);
    if (!book || !book->addRecord(record, error))
        return false;
    return book->save(error);
}

} // namespace

std::shared_ptr<ab::AddressBook> AddressBookQueries::addressBook() {
    return ab::AddressBook::create();
}

AddressBookQueries::Contacts AddressBookQueries::contacts() {
    Contacts out;
    // A book that fails to open gives an empty list rather than an error.
    if (const auto book = addressBook())
        for (const auto& person : book->people())
            out.push_back(ABContact::contactWithRecord(person));
    return out;
}

std::size_t AddressBookQueries::contactsCount() {
    const auto book = addressBook();
    return book ? book->peopleCount() : 0;
}

std::size_t AddressBookQueries::contactsWithImageCount() {
    // Each image count wraps every person and tests each record, so it costs a full read of the
    // book. The with-image and without-image counts add up to contacts().size() only if the book
    // does not change between the calls.
    const auto all = contacts();
    return std::size_t(
        std::count_if(all.begin(), all.end(), [](const auto& c) { return c->record()->hasImageData(); }));
}

std::size_t AddressBookQueries::contactsWithoutImageCount() {
    const auto all = contacts();
    return std::size_t(
        std::count_if(all.begin(), all.end(), [](const auto& c) { return !c->record()->hasImageData(); }));
}

std::size_t AddressBookQueries::numberOfGroups() {
    const auto book = addressBook();
    return book ? book->groupCount() : 0;
}

AddressBookQueries::Groups AddressBookQueries::groups() {
    Groups out;
    if (const auto book = addressBook())
        for (const auto& group : book->groups())
            out.push_back(ABGroup::groupWithRecord(group));
    return out;
}

bool AddressBookQueries::firstNameSorting() {
    return ab::AddressBook::compositeNameFormatFirstNameFirst();
}

bool AddressBookQueries::addContact(const ABContact& contact, platform::foundation::Error* error) {
    return addToNewBook(contact.record(), error);
}

bool AddressBookQueries::addGroup(const ABGroup& group, platform::foundation::Error* error) {
    return addToNewBook(group.record(), error);
}

AddressBookQueries::Contacts AddressBookQueries::contactsMatchingName(std::string_view name) {
    return filtered(contacts(), [&](const ABContact& c) { return nameMatches(c, name); });
}

AddressBookQueries::Contacts AddressBookQueries::contactsMatchingName(std::string_view name,
                                                                      std::string_view other) {
    // Both texts must match, but not necessarily in the same name part: first name Ann and last
    // name Lee matches ("ann", "lee"). The second filter runs on the first one's result, so an
    // empty `other` empties the list.
    return filtered(contactsMatchingName(name), [&](const ABContact& c) { return nameMatches(c, other); });
}

AddressBookQueries::Contacts AddressBookQueries::contactsMatchingPhone(std::string_view phone) {
    return filtered(contacts(), [&](const ABContact& c) {
        // The phone text gets the same folded contains test as names, so an empty `phone` matches
        // no contact.
        return contactsearch::containsFolded(c.phonenumbers(), phone);
    });
}

AddressBookQueries::Groups AddressBookQueries::groupsMatchingName(std::string_view name) {
    auto all = groups();
    // A group without a name is tested as empty text. Empty text contains no non-empty needle, so
    // unnamed groups never match.
    std::erase_if(
        all, [&](const auto& g) { return !contactsearch::containsFolded(g->name().value_or(""), name); });
    return all;
}

} // namespace vx
