/*
 * Keeps one settings dictionary with a record per e-book, keyed by the book's relative path. Each
 * record holds the folder the book was unpacked to, the book's size and modification date, and
 * when the record was saved. A lookup trusts a record only while the book's size still matches and
 * the folder exists, and drops it otherwise. Removing a record also deletes its unpacked folder,
 * but only when that folder lies inside the e-book working folder. Two purges remove records, one
 * for books whose files are gone and one for old records; each asks CommonUtil to check bookmarks
 * when it removed something.
 */
#include "common/EpubUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"

#include <filesystem>
#include <sys/stat.h>

namespace vx {

namespace {

using namespace settings;
namespace fs = std::filesystem;
constexpr double kEpubPurgePeriod = 1296000; // 15 days

// Dictionary keys are std::string, so key constants are copied into one for lookups.
std::string member(std::string_view name) {
    return std::string(name);
}

// The empty string when the record has no folder or it is not a string.
std::string storedFolder(const Value& record) {
    const Value* folder = record.find(member(keys::EPUB_RELATIVEPATH));
    return folder && folder->isString() ? folder->asString() : std::string();
}

// Deletes an unpacked folder named by a record; a record naming anything outside the e-book
// working folder deletes nothing.
void deleteUnpackedFolder(const std::string& relative) {
    // A relative path that cannot be resolved deletes nothing.
    auto full = fullPathOf(relative);
    if (!full)
        return;
    std::string epub = FileOpertion::getEpubDirectory();
    if (epub.empty() || !liesInside(epub, *full))
        return;
    FileOpertion::deleteFile(*full);
}

// Removes the record under `key` with its folder; true when there was one.
bool removeRecord(Value::Dictionary& all, const std::string& key) {
    auto found = all.find(key);
    if (found == all.end())
        return false;
    // The folder is read from the record before the record is erased.
    deleteUnpackedFolder(storedFolder(found->second));
    all.erase(found);
    return true;
}

void storeBooks(Value::Dictionary all) {
    write(keys::SYSTEM_EPUB_DIRECTORY, Value(std::move(all)));
}

} // namespace

bool EpubUtil::saveEpubDirectory(std::string_view bookPath, std::string_view desFolder) {
    std::string bookKey = relativeKey(bookPath);
    std::string folder = relativeKey(desFolder);
    // The book must exist, because its size and modification time come from stat.
    struct stat st {};
    if (bookKey.empty() || folder.empty() || ::stat(std::string(bookPath).c_str(), &st) != 0)
        return false;
    Date modified = std::chrono::system_clock::from_time_t(st.st_mtime);
    Value::Dictionary record{
        {member(keys::NSFileModificationDate), Value(modified)},
        {member(keys::NSFileSize), Value(static_cast<std::int64_t>(st.st_size))},
        {member(keys::EPUB_RELATIVEPATH), Value(folder)},
        {member(keys::EPUB_SAVE_DATE), Value(settings::now())},
    };
    // A new record for the same book replaces the old one without deleting the old folder.
    Value::Dictionary all = dictionary(keys::SYSTEM_EPUB_DIRECTORY).value_or(Value::Dictionary{});
    all[bookKey] = Value(std::move(record));
    storeBooks(std::move(all));
    return true;
}

std::optional<std::string> EpubUtil::getEpubDirectory(std::string_view bookPath) {
    auto all = dictionary(keys::SYSTEM_EPUB_DIRECTORY);
    if (!all)
        return std::nullopt;
    struct stat st {};
    // A book that cannot be stat'd answers nothing and keeps its record.
    if (::stat(std::string(bookPath).c_str(), &st) != 0)
        return std::nullopt;
    if (auto found = all->find(relativeKey(bookPath)); found != all->end()) {
        const Value* size = found->second.find(member(keys::NSFileSize));
        std::string folder = storedFolder(found->second);
        // Only the size is compared; the stored modification date is not checked.
        if (size && size->isNumber() && size->asInteger() == static_cast<std::int64_t>(st.st_size) &&
            !folder.empty() && keyExists(folder))
            return folder;
    }
    // A record that failed the checks is removed, with its folder if that lies inside the working
    // folder. With no record this does nothing.
    removeEpubItem(bookPath);
    return std::nullopt;
}

std::optional<EpubUtil::Value::Dictionary> EpubUtil::getAllEpubDictionary() {
    return dictionary(keys::SYSTEM_EPUB_DIRECTORY);
}

void EpubUtil::removeEpubItem(std::string_view bookPath) {
    auto all = dictionary(keys::SYSTEM_EPUB_DIRECTORY);
    if (all && removeRecord(*all, relativeKey(bookPath)))
        storeBooks(std::move(*all));
}

void EpubUtil::removeAllEpub() {
    // Drops the whole dictionary without deleting any unpacked folder.
    remove(keys::SYSTEM_EPUB_DIRECTORY);
}

void EpubUtil::removeCacheEpubFolders() {
    // Returns early so no record is removed while the documents folder is unreadable.
    if (!documentsReadable())
        return; // every book would look gone
    auto all = dictionary(keys::SYSTEM_EPUB_DIRECTORY);
    if (!all)
        return;
    // Keys are gathered first and removed afterwards, so the map is never erased from while it is
    // being iterated.
    std::vector<std::string> gone;
    for (const auto& [key, record] : *all)
        if (!keyExists(key))
            gone.push_back(key);
    bool removed = false;
    for (const std::string& key : gone)
        removed |= removeRecord(*all, key);
    // When nothing was removed, nothing is written and bookmarks are not checked.
    if (!removed)
        return;
    storeBooks(std::move(*all));
    CommonUtil::checkBookMark();
}

void EpubUtil::removeMoreTimeCache() {
    if (!CommonUtil::isMoreTime(getRemoveEpubDate(), kEpubPurgePeriod))
        return;
    // The date is saved before the records are read, so an empty store still waits a full period
    // before the next run.
    saveRemoveEpubDate(settings::now());
    auto all = dictionary(keys::SYSTEM_EPUB_DIRECTORY);
    if (!all)
        return;
    std::vector<std::string> aged;
    for (const auto& [key, record] : *all) {
        const Value* saved = record.find(member(keys::EPUB_SAVE_DATE));
        // A record without a saved date, or whose value is not a date, never ages out.
        if (saved && saved->isDate() && CommonUtil::isMoreTime(saved->asDate(), kEpubPurgePeriod))
            aged.push_back(key);
    }
    bool removed = false;
    for (const std::string& key : aged)
        removed |= removeRecord(*all, key);
    if (!removed)
        return;
    storeBooks(std::move(*all));
    CommonUtil::checkBookMark();
}

EpubUtil::Date EpubUtil::getRemoveEpubDate() {
    return dateStoredOnFirstRead(keys::SYSTEM_EPUB_CLEAR_DATE);
}

void EpubUtil::saveRemoveEpubDate(Date date) {
    write(keys::SYSTEM_EPUB_CLEAR_DATE, Value(date));
}

} // namespace vx
