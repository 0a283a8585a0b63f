#pragma once

#include "platform/addressbook/Record.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace vx::platform::addressbook {

// One open view of the address-book database (SQLite, under the application home's "AddressBook/").
// It reads every record when opened; adds, removals and record changes stay pending until save(),
// which writes them in one transaction, or revert(), which drops them. Each thread opens its own
// book; several books may be open on one database at once.
class AddressBook {
public:
    static constexpr std::string_view kDatabaseName = "AddressBook.sqlitedb";

    // The book of the application home; empty, with the reason in `error`, when it cannot be opened.
    static std::shared_ptr<AddressBook> create(Error* error = nullptr);
    static std::shared_ptr<AddressBook> createAtPath(const std::filesystem::path& database,
                                                     Error* error = nullptr);
    static std::filesystem::path defaultPath();

    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;
    ~AddressBook();

    // Persons and groups in the book's order (the order they were first saved, new ones last).
    std::vector<RecordRef> people() const;
    std::vector<RecordRef> groups() const;
    std::size_t peopleCount() const;
    std::size_t groupCount() const;
    RecordRef personWithRecordID(RecordID id) const;
    RecordRef groupWithRecordID(RecordID id) const;

    // Whether composite names put the first name first.
    static bool compositeNameFormatFirstNameFirst() { return true; }

    // False when the record already belongs to another book (add) or not to this one (remove).
    bool addRecord(const RecordRef& record, Error* error = nullptr);
    bool removeRecord(const RecordRef& record, Error* error = nullptr);

    bool hasUnsavedChanges() const;
    // Writes every pending change in one transaction; on failure nothing is written and the
    // changes stay pending.
    bool save(Error* error = nullptr);
    // Drops every pending change and reads the records again.
    void revert();

private:
    AddressBook() = default;
    bool open(const std::filesystem::path& database, Error* error);
    bool load(Error* error);
    bool writeRecord(Record& record, RecordID id, bool isNew, const std::map<const Record*, RecordID>& ids,
                     Error* error);

    sqlite3* db_ = nullptr;
    std::uint64_t serial_ = 0;
    mutable std::recursive_mutex mutex_;
    std::vector<RecordRef> records_;
    std::vector<RecordRef> removed_;
};

} // namespace vx::platform::addressbook
