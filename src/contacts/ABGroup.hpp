#pragma once

#include "contacts/ABContact.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// One group of the address book and its member persons.
class ABGroup {
public:
    enum class SortOrdering { ByFirstName, ByLastName };

    explicit ABGroup(ab::RecordRef record);
    static std::shared_ptr<ABGroup> groupWithRecord(ab::RecordRef record);
    // The group with that identifier in a newly opened book; empty when there is none.
    static std::shared_ptr<ABGroup> groupWithRecordID(ab::RecordID id);
    // A new empty group of no book.
    static std::shared_ptr<ABGroup> group();

    const ab::RecordRef& record() const { return record_; }
    ab::RecordID recordID() const { return record_->recordID(); }
    ab::RecordType recordType() const { return record_->recordType(); }
    bool isPerson() const { return record_->isPerson(); }
    std::optional<std::string> getRecordString(ab::PropertyID property) const;
    bool removeSelfFromAddressBook(platform::foundation::Error* error = nullptr);

    std::optional<std::string> name() const;
    bool setName(const std::optional<std::string>& name);

    std::vector<std::shared_ptr<ABContact>> members() const;
    std::vector<std::shared_ptr<ABContact>> membersWithSorting(SortOrdering ordering) const;
    bool addMember(const ABContact& contact, platform::foundation::Error* error = nullptr);
    bool removeMember(const ABContact& contact, platform::foundation::Error* error = nullptr);

private:
    ab::RecordRef record_;
};

} // namespace vx
