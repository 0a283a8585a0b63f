/*
 * Implements the group wrapper around one address-book record. The factories return empty for a
 * null record or a person record. Members are wrapped as contacts and can be sorted by folded
 * first or last name. Name changes log their failure, and removal works through a freshly opened
 * book and then saves it.
 */
#include "contacts/ABGroup.hpp"

#include "contacts/ContactSearch.hpp"
#include "platform/foundation/Log.hpp"

#include <algorithm>

namespace vx {

ABGroup::ABGroup(ab::RecordRef record) : record_(std::move(record)) {}

std::shared_ptr<ABGroup> ABGroup::groupWithRecord(ab::RecordRef record) {
    // Rejects persons so that the factories never wrap a contact as a group; the public
    // constructor does no such check.
    if (!record || record->isPerson())
        return nullptr;
    return std::make_shared<ABGroup>(std::move(record));
}

std::shared_ptr<ABGroup> ABGroup::groupWithRecordID(ab::RecordID id) {
    // Each call opens a new book, so lookups do not share state with other open books.
    const auto book = ab::AddressBook::create();
    return book ? groupWithRecord(book->groupWithRecordID(id)) : nullptr;
}

std::shared_ptr<ABGroup> ABGroup::group() {
    return groupWithRecord(ab::Record::createGroup());
}

std::optional<std::string> ABGroup::getRecordString(ab::PropertyID property) const {
    const auto v = record_->value(property);
    // A value of any type other than string reads as absent.
    if (!v || !v->isString())
        return std::nullopt;
    return v->asString();
}

bool ABGroup::removeSelfFromAddressBook(platform::foundation::Error* error) {
    const auto book = ab::AddressBook::create(error);
    if (!book)
        return false;
    // Looks the group up by identifier in the fresh book and removes that record there, rather
    // than passing record_ itself.
    if (!book->removeRecord(book->groupWithRecordID(recordID()), error))
        return false;
    // The book is saved only after removal succeeded, so a failed removal leaves nothing written.
    return book->save(error);
}

std::optional<std::string> ABGroup::name() const {
    auto composite = record_->compositeName();
    // An empty composite name maps to nullopt, so a group named "" reads as having no name.
    if (composite.empty())
        return std::nullopt;
    return composite;
}

bool ABGroup::setName(const std::optional<std::string>& name) {
    platform::foundation::Error error;
    // An empty optional removes the name rather than storing an empty string.
    const bool ok = name ? record_->setValue(ab::property::GroupName, ABContact::Value(*name), &error)
                         : record_->removeValue(ab::property::GroupName, &error);
    if (!ok)
        platform::foundation::log(platform::foundation::LogLevel::Error,
                                  "Error: " + error.localizedDescription());
    return ok;
}

std::vector<std::shared_ptr<ABContact>> ABGroup::members() const {
    std::vector<std::shared_ptr<ABContact>> out;
    for (const auto& person : record_->members())
        out.push_back(ABContact::contactWithRecord(person));
    return out;
}

std::vector<std::shared_ptr<ABContact>> ABGroup::membersWithSorting(SortOrdering ordering) const {
    auto out = members();
    // The key is rebuilt inside every comparison, so folded runs about twice per comparison rather
    // than once per member. ByLastName orders by (last, first) and ByFirstName by (first, last).
    const auto key = [&](const ABContact& c) {
        auto first = contactsearch::folded(c.firstname().value_or(std::string()));
        auto last = contactsearch::folded(c.lastname().value_or(std::string()));
        return ordering == SortOrdering::ByFirstName ? std::make_pair(first, last)
                                                     : std::make_pair(last, first);
    };
    // Stable sort keeps members with equal keys in the order members() returned them.
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
    return out;
}

bool ABGroup::addMember(const ABContact& contact, platform::foundation::Error* error) {
    return record_->addMember(contact.record(), error);
}

bool ABGroup::removeMember(const ABContact& contact, platform::foundation::Error* error) {
    return record_->removeMember(contact.record(), error);
}

} // namespace vx
