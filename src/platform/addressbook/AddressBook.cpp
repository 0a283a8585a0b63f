#include "platform/addressbook/AddressBook.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

namespace vx::platform::addressbook {

namespace {

// Serials start at 1 because a record's `book_` of 0 means it belongs to no book.
std::atomic<std::uint64_t> nextSerial{1};

// Books of this process that asked to hear of changes, so that a save can tell them at once.
std::mutex watchersMutex;
// Pairs of a book's canonical path and a weak pointer. `watchForChanges` adds them, and the
// destructor and `unregisterExternalChangeCallback` prune them. `notifyOtherBooks` only reaches
// books whose path is equal.
std::vector<std::pair<std::filesystem::path, std::weak_ptr<AddressBook>>> watchers;

// A prepared statement; every value reaches SQLite through bind, never through the SQL text.
class Statement {
public:
    // A failed prepare leaves `ok_` false, so every later bind is skipped and `step` gives
    // SQLITE_ERROR. A chain of binds ending in `run()` therefore reports any failure once, at the
    // end.
    Statement(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    }
    // A failed prepare leaves `stmt_` null, and `sqlite3_finalize` accepts a null statement.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    Statement& bind(int i, std::int64_t v) {
        ok_ = ok_ && sqlite3_bind_int64(stmt_, i, v) == SQLITE_OK;
        return *this;
    }
    Statement& bind(int i, double v) {
        ok_ = ok_ && sqlite3_bind_double(stmt_, i, v) == SQLITE_OK;
        return *this;
    }
    Statement& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the
        // statement. The length is passed explicitly, so embedded NULs are kept.
        ok_ = ok_ && sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    Statement& bind(int i, const Bytes& v) {
        ok_ = ok_ && sqlite3_bind_blob(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    Statement& bindNull(int i) {
        ok_ = ok_ && sqlite3_bind_null(stmt_, i) == SQLITE_OK;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    bool run() { return step() == SQLITE_DONE; }

    std::int64_t integer(int c) const { return sqlite3_column_int64(stmt_, c); }
    double real(int c) const { return sqlite3_column_double(stmt_, c); }
    bool isNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::string text(int c) const {
        // The text pointer is taken before `sqlite3_column_bytes` is read, and the length comes
        // from that count rather than a terminator. A NULL column reads as an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        return p ? std::string(p, std::size_t(sqlite3_column_bytes(stmt_, c))) : std::string();
    }
    Bytes blob(int c) const {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, c));
        return p ? Bytes(p, p + sqlite3_column_bytes(stmt_, c)) : Bytes();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

// The statement is finalized as soon as it has run, so it holds no lock or open cursor afterwards.
bool execute(sqlite3* db, const char* sql) {
    return Statement(db, sql).run();
}

// Builds messages such as "cannot save the address book: " followed by SQLite's last error on this
// connection.
std::string storeError(sqlite3* db, std::string_view what) {
    return std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database");
}

// Single values are stored at position -1, and multi-value entries at 0, 1, 2… in order. The ON
// DELETE CASCADE rules drop a record's values, image and memberships with its row. They only work
// because `open` turns foreign keys on before running this schema.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS record(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS value(record INTEGER NOT NULL REFERENCES record(id) ON DELETE CASCADE,"
    " property INTEGER NOT NULL, position INTEGER NOT NULL, label TEXT, kind INTEGER NOT NULL,"
    " text TEXT, number REAL, PRIMARY KEY(record, property, position))",
    "CREATE TABLE IF NOT EXISTS image(record INTEGER PRIMARY KEY REFERENCES record(id) ON DELETE CASCADE,"
    " original BLOB NOT NULL, thumbnail BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS member(grp INTEGER NOT NULL REFERENCES record(id) ON DELETE CASCADE,"
    " person INTEGER NOT NULL REFERENCES record(id) ON DELETE CASCADE, position INTEGER NOT NULL,"
    " PRIMARY KEY(grp, person))",
};

// Values are kept in typed columns; dictionaries (addresses, accounts) as a property list.
enum StoredKind : std::int64_t { kText = 1, kInteger = 2, kReal = 3, kDate = 4, kDictionary = 5 };

// Dates are stored as fractional seconds since the clock's epoch, in the `number` column.
double toSeconds(Value::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// `duration_cast` truncates toward zero, so sub-tick fractions of the stored seconds are dropped.
Value::Date fromSeconds(double seconds) {
    return Value::Date(
        std::chrono::duration_cast<Value::Date::duration>(std::chrono::duration<double>(seconds)));
}

// Fills columns 5–7 (kind, text, number) of the INSERT in `writeRecord`, whose lambda binds
// columns 1–4. Integers go into the REAL `number` column as doubles. A kind not listed returns
// false, so the insert fails and `save` rolls back.
bool bindValue(Statement& st, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::String:
        st.bind(5, std::int64_t(kText)).bind(6, v.asString()).bindNull(7);
        return true;
    case Value::Kind::Integer:
        st.bind(5, std::int64_t(kInteger)).bindNull(6).bind(7, double(v.asInteger()));
        return true;
    case Value::Kind::Real:
        st.bind(5, std::int64_t(kReal)).bindNull(6).bind(7, v.asReal());
        return true;
    case Value::Kind::Date:
        st.bind(5, std::int64_t(kDate)).bindNull(6).bind(7, toSeconds(v.asDate()));
        return true;
    case Value::Kind::Dictionary:
        st.bind(5, std::int64_t(kDictionary)).bind(6, v.toXmlPlist()).bindNull(7);
        return true;
    default:
        return false;
    }
}

// Reads the kind at `kindColumn`, the text one column after it and the number two after it. This
// matches load's SELECT, where kind is column 4. A dictionary whose plist doesn't parse to a
// dictionary, or an unknown kind, gives nullopt, and `load` skips that row.
std::optional<Value> readValue(const Statement& st, int kindColumn) {
    switch (st.integer(kindColumn)) {
    case kText:
        return Value(st.text(kindColumn + 1));
    case kInteger:
        return Value(static_cast<std::int64_t>(st.real(kindColumn + 2)));
    case kReal:
        return Value(st.real(kindColumn + 2));
    case kDate:
        return Value(fromSeconds(st.real(kindColumn + 2)));
    case kDictionary: {
        auto v = Value::fromXmlPlist(st.text(kindColumn + 1));
        if (v && v->isDictionary())
            return v;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::filesystem::path AddressBook::defaultPath() {
    return foundation::ApplicationHome::addressBook() / std::string(kDatabaseName);
}

std::shared_ptr<AddressBook> AddressBook::create(Error* error) {
    return createAtPath(defaultPath(), error);
}

// The serial is set before `open` and `load` because `load` stamps every record it reads with it.
// On any failure the half-built book is dropped and null is returned, with `error` filled by
// `fail`.
std::shared_ptr<AddressBook> AddressBook::createAtPath(const std::filesystem::path& database, Error* error) {
    std::shared_ptr<AddressBook> book(new AddressBook());
    book->serial_ = nextSerial++;
    if (!book->open(database, error) || !book->load(error))
        return nullptr;
    return book;
}

// By now this book's own weak pointer has expired, so pruning expired entries also removes this
// book from `watchers`.
AddressBook::~AddressBook() {
    if (timer_)
        std::static_pointer_cast<foundation::Timer>(timer_)->invalidate();
    {
        std::lock_guard lock(watchersMutex);
        std::erase_if(watchers, [](const auto& w) { return w.second.expired(); });
    }
}

// The path is made canonical so that two books opening the same file through different spellings
// match in `notifyOtherBooks`. If that fails, the path is used as given. `connection_` takes the
// handle even when opening fails, so the handle is always closed. FULLMUTEX serialises use of the
// one connection across threads. The 30-second busy timeout makes writers wait for another
// connection's lock rather than fail at once.
bool AddressBook::open(const std::filesystem::path& database, Error* error) {
    std::error_code ec;
    path_ = std::filesystem::weakly_canonical(database, ec);
    if (ec)
        path_ = database;
    std::filesystem::create_directories(database.parent_path(), ec);
    if (ec)
        return fail(error, kErrorStore, "cannot create the address-book folder: " + ec.message());
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(database.c_str(), &db_, flags, nullptr);
    connection_.reset(db_, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        return fail(error, kErrorStore, storeError(db_, "cannot open the address book"));
    sqlite3_busy_timeout(db_, 30000);
    sqlite3_extended_result_codes(db_, 1);
    // WAL lets one book read while another writes; the pragma answers a row, so it is stepped once.
    Statement(db_, "PRAGMA journal_mode=WAL").step();
    // Foreign keys are set per connection, and the cascades in `kSchema` depend on them.
    if (!execute(db_, "PRAGMA foreign_keys=ON"))
        return fail(error, kErrorStore, storeError(db_, "cannot set up the address book"));
    for (const char* sql : kSchema)
        if (!execute(db_, sql))
            return fail(error, kErrorStore, storeError(db_, "cannot set up the address book"));
    return true;
}

// The whole new list is built before the book is touched, so a read error leaves the current
// records as they were. Records are new objects each time: references held from an earlier load
// are released (`book_` = 0) and no longer belong to the book.
bool AddressBook::load(Error* error) {
    std::vector<RecordRef> records;
    std::map<RecordID, RecordRef> byID;
    {
        Statement st(db_, "SELECT id, kind FROM record ORDER BY id");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            // Any kind other than Group is read as a person.
            auto record = st.integer(1) == std::int64_t(RecordType::Group) ? Record::createGroup()
                                                                           : Record::createPerson();
            record->id_ = RecordID(st.integer(0));
            record->book_ = serial_;
            records.push_back(record);
            byID[record->id_] = record;
        }
        if (rc != SQLITE_DONE)
            return fail(error, kErrorStore, storeError(db_, "cannot read the address book"));
    }
    {
        Statement st(db_, "SELECT record, property, position, label, kind, text, number FROM value"
                          " ORDER BY record, property, position");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            // Skips rows whose record is unknown, whose value can't be read, or whose property has
            // no known type.
            const auto it = byID.find(RecordID(st.integer(0)));
            auto value = readValue(st, 4);
            if (it == byID.end() || !value)
                continue;
            auto& record = *it->second;
            const auto property = PropertyID(st.integer(1));
            const auto type = propertyTypeOf(property);
            if (type == PropertyType::Invalid)
                continue;
            if (!isMultiValueType(type)) {
                record.values_[property] = std::move(*value);
                continue;
            }
            // Rows arrive ordered by position, so the entries are added in their stored order. A
            // label stays absent when its column is NULL.
            auto [entry, inserted] = record.multiValues_.try_emplace(property, type);
            std::optional<std::string> label;
            if (!st.isNull(3))
                label = st.text(3);
            entry->second.add(std::move(*value), std::move(label));
        }
        if (rc != SQLITE_DONE)
            return fail(error, kErrorStore, storeError(db_, "cannot read the address book"));
    }
    {
        // Pictures stay in the store until asked for: a large book is not read into memory whole.
        Statement st(db_, "SELECT record FROM image");
        while (st.step() == SQLITE_ROW) {
            const auto it = byID.find(RecordID(st.integer(0)));
            if (it == byID.end())
                continue;
            // `store_` shares the connection, which keeps it open for the record to fetch its
            // picture later.
            it->second->storedImage_ = true;
            it->second->store_ = connection_;
        }
    }
    {
        // Ordering by position restores each group's member order. Memberships naming an unknown
        // record are dropped.
        Statement st(db_, "SELECT grp, person FROM member ORDER BY grp, position");
        while (st.step() == SQLITE_ROW) {
            const auto group = byID.find(RecordID(st.integer(0)));
            const auto person = byID.find(RecordID(st.integer(1)));
            if (group != byID.end() && person != byID.end())
                group->second->members_.push_back(person->second);
        }
    }
    // Lock order is the book's mutex, then a record's. `addRecord`, `removeRecord` and `save` take
    // them in the same order.
    std::lock_guard lock(mutex_);
    for (const auto* list : {&records_, &removed_})
        for (const auto& record : *list) {
            std::lock_guard recordLock(record->mutex_);
            record->book_ = 0;
        }
    records_ = std::move(records);
    removed_.clear();
    return true;
}

// A copy is returned so the caller can walk it without holding the lock. `peopleCount` and
// `groupCount` build such a copy just to count it.
std::vector<RecordRef> AddressBook::people() const {
    std::lock_guard lock(mutex_);
    std::vector<RecordRef> out;
    for (const auto& r : records_)
        if (r->isPerson())
            out.push_back(r);
    return out;
}

std::vector<RecordRef> AddressBook::groups() const {
    std::lock_guard lock(mutex_);
    std::vector<RecordRef> out;
    for (const auto& r : records_)
        if (!r->isPerson())
            out.push_back(r);
    return out;
}

std::size_t AddressBook::peopleCount() const {
    return people().size();
}
std::size_t AddressBook::groupCount() const {
    return groups().size();
}

// A linear search. The `kInvalidRecordID` check means a record that was never saved can't be found
// by identifier.
RecordRef AddressBook::personWithRecordID(RecordID id) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
        if (r->isPerson() && r->recordID() == id && id != kInvalidRecordID)
            return r;
    return nullptr;
}

RecordRef AddressBook::groupWithRecordID(RecordID id) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
        if (!r->isPerson() && r->recordID() == id && id != kInvalidRecordID)
            return r;
    return nullptr;
}

// Adding a record already in this book succeeds and does nothing. A record owned by another book,
// or one carrying a stored identifier, is refused.
bool AddressBook::addRecord(const RecordRef& record, Error* error) {
    if (!record)
        return fail(error, kErrorOperationNotPermitted, "no record");
    std::lock_guard lock(mutex_);
    std::lock_guard recordLock(record->mutex_);
    if (record->book_ == serial_)
        return true;
    if (record->book_ != 0 || record->id_ != kInvalidRecordID)
        return fail(error, kErrorOperationNotPermitted, "record belongs to another address book");
    record->book_ = serial_;
    record->dirty_ = true;
    records_.push_back(record);
    return true;
}

// A saved record moves to `removed_` and keeps `book_` until `save` deletes its row. An unsaved
// one is released at once. Removing a person also takes it out of every group's members and marks
// those groups dirty.
bool AddressBook::removeRecord(const RecordRef& record, Error* error) {
    if (!record)
        return fail(error, kErrorOperationNotPermitted, "no record");
    std::lock_guard lock(mutex_);
    const auto it = std::find(records_.begin(), records_.end(), record);
    if (it == records_.end())
        return fail(error, kErrorOperationNotPermitted, "record is not in this address book");
    records_.erase(it);
    if (record->recordID() != kInvalidRecordID)
        removed_.push_back(record);
    else {
        std::lock_guard recordLock(record->mutex_);
        record->book_ = 0;
    }
    if (record->isPerson())
        for (const auto& group : records_)
            if (!group->isPerson()) {
                std::lock_guard groupLock(group->mutex_);
                auto& m = group->members_;
                const auto found = std::find(m.begin(), m.end(), record);
                if (found != m.end()) {
                    m.erase(found);
                    group->dirty_ = true;
                }
            }
    return true;
}

// A book has unsaved changes when a removal is pending, or any record is dirty or has never been
// stored.
bool AddressBook::hasUnsavedChanges() const {
    std::lock_guard lock(mutex_);
    if (!removed_.empty())
        return true;
    for (const auto& r : records_) {
        std::lock_guard recordLock(r->mutex_);
        if (r->dirty_ || r->id_ == kInvalidRecordID)
            return true;
    }
    return false;
}

// Rewrites every value row of a new or dirty record by deleting them and inserting again. Each
// save of a person sets ModificationDate, and the first save sets CreationDate unless it already
// has one.
bool AddressBook::writeRecord(Record& record, RecordID id, bool isNew,
                              const std::map<const Record*, RecordID>& ids, Error* error) {
    std::lock_guard recordLock(record.mutex_);
    if (!isNew && !record.dirty_)
        return true;
    const auto now =
        Value(std::chrono::time_point_cast<Value::Date::duration>(std::chrono::system_clock::now()));
    if (record.isPerson()) {
        if (isNew && !record.values_.count(property::CreationDate))
            record.values_[property::CreationDate] = now;
        record.values_[property::ModificationDate] = now;
    }
    if (!Statement(db_, "DELETE FROM value WHERE record = ?").bind(1, std::int64_t(id)).run())
        return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
    auto insert = [&](PropertyID property, std::int64_t position, const std::optional<std::string>& label,
                      const Value& value) {
        Statement st(db_, "INSERT INTO value(record, property, position, label, kind, text, number)"
                          " VALUES(?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, std::int64_t(id)).bind(2, std::int64_t(property)).bind(3, position);
        if (label)
            st.bind(4, *label);
        else
            st.bindNull(4);
        return bindValue(st, value) && st.run();
    };
    for (const auto& [property, value] : record.values_)
        if (!insert(property, -1, std::nullopt, value))
            return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
    for (const auto& [property, multi] : record.multiValues_)
        for (std::size_t i = 0; i < multi.entries.size(); ++i)
            if (!insert(property, std::int64_t(i), multi.entries[i].label, multi.entries[i].value))
                return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
    // Image rows are rewritten only for a changed picture or a new record. A record without an
    // image keeps no row.
    if (record.imageDirty_ || isNew) {
        if (!Statement(db_, "DELETE FROM image WHERE record = ?").bind(1, std::int64_t(id)).run())
            return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
        if (record.image_ && !Statement(db_, "INSERT INTO image(record, original, thumbnail) VALUES(?, ?, ?)")
                                  .bind(1, std::int64_t(id))
                                  .bind(2, *record.image_)
                                  .bind(3, record.thumbnail_.value_or(Bytes()))
                                  .run())
            return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
    }
    // Positions count only the members being written. For example, members [A, X, B] where X is
    // not in `ids` are stored as A at 0 and B at 1. A repeated person hits the (grp, person) key,
    // and INSERT OR IGNORE keeps its first row.
    if (!record.isPerson()) {
        if (!Statement(db_, "DELETE FROM member WHERE grp = ?").bind(1, std::int64_t(id)).run())
            return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
        std::int64_t position = 0;
        for (const auto& member : record.members_) {
            const auto found = ids.find(member.get());
            if (found == ids.end())
                continue; // a person of no book, or of another one, is not stored as a member
            if (!Statement(db_, "INSERT OR IGNORE INTO member(grp, person, position) VALUES(?, ?, ?)")
                     .bind(1, std::int64_t(id))
                     .bind(2, std::int64_t(found->second))
                     .bind(3, position++)
                     .run())
                return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
        }
    }
    return true;
}

// BEGIN IMMEDIATE takes the write lock before anything is read. Removed rows are deleted first.
// New records then get their rows, so the full `ids` map exists before any group writes members
// that point to new people. `rollback()` always gives false, and the comma hands back `fail`'s
// result.
bool AddressBook::save(Error* error) {
    std::lock_guard lock(mutex_);
    if (!execute(db_, "BEGIN IMMEDIATE"))
        return fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
    auto rollback = [&] {
        execute(db_, "ROLLBACK");
        return false;
    };
    for (const auto& record : removed_)
        if (!Statement(db_, "DELETE FROM record WHERE id = ?")
                 .bind(1, std::int64_t(record->recordID()))
                 .run())
            return rollback(), fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
    // Identifiers of new records are only taken on once the transaction has committed.
    std::map<const Record*, RecordID> ids;
    std::vector<const Record*> fresh;
    for (const auto& record : records_) {
        const auto id = record->recordID();
        if (id != kInvalidRecordID) {
            ids[record.get()] = id;
            continue;
        }
        if (!Statement(db_, "INSERT INTO record(kind) VALUES(?)")
                 .bind(1, std::int64_t(record->recordType()))
                 .run())
            return rollback(), fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
        // The identifiers are kept only in `ids` until commit, so a failed save leaves new records
        // unsaved and ready to try again.
        ids[record.get()] = RecordID(sqlite3_last_insert_rowid(db_));
        fresh.push_back(record.get());
    }
    for (const auto& record : records_) {
        const bool isNew = std::find(fresh.begin(), fresh.end(), record.get()) != fresh.end();
        if (!writeRecord(*record, ids[record.get()], isNew, ids, error))
            return rollback();
    }
    if (!execute(db_, "COMMIT"))
        return rollback(), fail(error, kErrorStore, storeError(db_, "cannot save the address book"));
    for (const auto& record : records_) {
        std::lock_guard recordLock(record->mutex_);
        record->id_ = ids[record.get()];
        record->dirty_ = false;
        // After a picture is saved it is dropped from memory and read back from the store when
        // needed. A cleared picture leaves `storedImage_` false.
        if (record->imageDirty_) {
            record->storedImage_ = record->image_.has_value();
            record->store_ = connection_;
            record->image_.reset();
            record->thumbnail_.reset();
            record->imageDirty_ = false;
        }
    }
    // Removed records are fully detached: no identifier, no book and no stored picture.
    for (const auto& record : removed_) {
        std::lock_guard recordLock(record->mutex_);
        record->id_ = kInvalidRecordID;
        record->book_ = 0;
        record->storedImage_ = false;
        record->store_.reset();
    }
    removed_.clear();
    // Other books on the same file in this process recheck straight away instead of waiting for
    // their poll.
    notifyOtherBooks();
    return true;
}

// Reloads from the file and drops unsaved changes. A read error is ignored and leaves the records
// as they were.
void AddressBook::revert() {
    load(nullptr);
}

std::int64_t AddressBook::dataVersion() {
    Statement st(db_, "PRAGMA data_version");
    return st.step() == SQLITE_ROW ? st.integer(0) : 0;
}

// The first callback starts the polling. Later ones share the same timer.
std::uint64_t AddressBook::registerExternalChangeCallback(ExternalChangeCallback callback) {
    std::lock_guard lock(mutex_);
    const auto token = nextToken_++;
    callbacks_[token] = std::move(callback);
    if (!timer_)
        watchForChanges();
    return token;
}

void AddressBook::unregisterExternalChangeCallback(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    callbacks_.erase(token);
    // Removing the last callback stops the timer and removes this book (and any expired ones) from
    // `watchers`.
    if (callbacks_.empty() && timer_) {
        std::static_pointer_cast<foundation::Timer>(timer_)->invalidate();
        timer_.reset();
        std::lock_guard watchersLock(watchersMutex);
        std::erase_if(watchers, [this](const auto& w) {
            const auto book = w.second.lock();
            return !book || book.get() == this;
        });
    }
}

void AddressBook::watchForChanges() {
    // The current version is the baseline, so only commits made after this count as changes.
    seenVersion_ = dataVersion();
    std::weak_ptr<AddressBook> weak = weak_from_this();
    // The repeating timer holds only a weak pointer, so it doesn't keep the book alive. After the
    // book is gone it does nothing.
    timer_ = foundation::Timer::scheduled(kChangePoll, true, [weak](foundation::Timer&) {
        if (const auto book = weak.lock())
            book->checkForExternalChange();
    });
    std::lock_guard lock(watchersMutex);
    watchers.emplace_back(path_, weak);
}

void AddressBook::notifyOtherBooks() {
    // Matching books are collected under `watchersMutex`, and their checks are posted to the main
    // loop after it is released.
    std::vector<std::weak_ptr<AddressBook>> others;
    {
        std::lock_guard lock(watchersMutex);
        for (const auto& [path, weak] : watchers) {
            const auto book = weak.lock();
            if (book && book.get() != this && path == path_)
                others.push_back(weak);
        }
    }
    for (auto& weak : others)
        foundation::MainLoop::main().post([weak] {
            if (const auto book = weak.lock())
                book->checkForExternalChange();
        });
}

void AddressBook::checkForExternalChange() {
    std::vector<ExternalChangeCallback> callbacks;
    {
        std::lock_guard lock(mutex_);
        const auto version = dataVersion();
        // Nothing happens when the version hasn't moved or nobody listens. The version is recorded
        // before reloading, so one change is reported once.
        if (version == seenVersion_ || callbacks_.empty())
            return;
        seenVersion_ = version;
        // Records are reloaded only when there are no local changes, so unsaved edits are never
        // thrown away.
        if (!hasUnsavedChanges())
            load(nullptr);
        for (const auto& [token, callback] : callbacks_)
            callbacks.push_back(callback);
    }
    // Callbacks run on copies, outside the lock, so a callback may register or unregister others.
    for (const auto& callback : callbacks)
        callback();
}

} // namespace vx::platform::addressbook
