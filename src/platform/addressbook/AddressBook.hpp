#pragma once

#include "platform/addressbook/Record.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace vx::platform::addressbook {

// One open view of the address-book database (SQLite, under the application home's "AddressBook/").
// It reads every record when opened; adds, removals and record changes stay pending until save(),
// which writes them in one transaction, or revert(), which drops them. Each thread opens its own
// book; several books may be open on one database at once.
class AddressBook : public std::enable_shared_from_this<AddressBook> {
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

    // Callbacks run on the main loop after another book of this process or another process has
    // saved changes to the same database; the book first re-reads its records when it has no
    // pending changes of its own. Changes from other processes are noticed within kChangePoll.
    using ExternalChangeCallback = std::function<void()>;
    std::uint64_t registerExternalChangeCallback(ExternalChangeCallback callback);
    void unregisterExternalChangeCallback(std::uint64_t token);
    static constexpr std::chrono::milliseconds kChangePoll{1000};

private:
    AddressBook() = default;
    void watchForChanges();
    void checkForExternalChange();
    std::int64_t dataVersion();
    void notifyOtherBooks();
    bool open(const std::filesystem::path& database, Error* error);
    bool load(Error* error);
    bool writeRecord(Record& record, RecordID id, bool isNew, const std::map<const Record*, RecordID>& ids,
                     Error* error);

    std::shared_ptr<sqlite3> connection_; // also held by records whose stored pictures are read later
    sqlite3* db_ = nullptr;
    std::uint64_t serial_ = 0;
    mutable std::recursive_mutex mutex_;
    std::vector<RecordRef> records_;
    std::vector<RecordRef> removed_;
    std::filesystem::path path_;
    std::map<std::uint64_t, ExternalChangeCallback> callbacks_;
    std::uint64_t nextToken_ = 1;
    std::int64_t seenVersion_ = 0;
    std::shared_ptr<void> timer_; // the main-loop timer polling for changes while callbacks exist
};

} // namespace vx::platform::addressbook
