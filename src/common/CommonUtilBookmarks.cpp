/*
 * Keeps reading-position bookmarks as one dictionary under a single settings key, mapping a
 * documents-relative key to a record of font size, scroll offset and optional zoom. Paths become
 * keys through relativeKey, so saving, removing, renaming and pruning agree on one key per item.
 * Every writer reads the whole dictionary, changes its copy and writes it back while holding one
 * mutex, and the getters read without it.
 */
#include "common/CommonUtil.hpp"

#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"

#include <filesystem>
#include <mutex>

namespace vx {

namespace {

using namespace settings;

// Bookmark writers run on the main thread and on the browser's delete worker; each whole
// read-modify-write is kept apart from the others so that none loses another's change.
std::mutex& bookmarkLock() {
    // A function-local static is built on first use with thread-safe initialisation, so the first
    // two writers never get two mutexes.
    static std::mutex lock;
    return lock;
}

std::optional<Value::Dictionary> storedBookmarks() {
    return dictionary(keys::SYSTEM_BOOKMARK);
}

void storeBookmarks(Value::Dictionary all) {
    write(keys::SYSTEM_BOOKMARK, Value(std::move(all)));
}

} // namespace

void CommonUtil::saveBookMark(const Value::Dictionary& record, std::string_view path) {
    std::string key = relativeKey(path);
    if (key.empty())
        return; // the documents folder itself and paths outside it have no bookmark
    std::lock_guard lock(bookmarkLock());
    // An absent key starts from an empty dictionary, so the first save creates the store.
    Value::Dictionary all = storedBookmarks().value_or(Value::Dictionary{});
    all[key] = Value(record);
    storeBookmarks(std::move(all));
}

void CommonUtil::saveBookMarkPath(std::string_view path, int textSize, int scrollY, const Value& zoom) {
    Value::Dictionary record{
        {std::string(keys::SYSTEM_BOOKMARK_FONT_SIZE), Value(textSize)},
        {std::string(keys::SYSTEM_BOOKMARK_SCROLLY), Value(scrollY)},
    };
    // A null zoom leaves ZOOM_SIZE out of the record instead of storing a null.
    if (!zoom.isNull())
        record[std::string(keys::ZOOM_SIZE)] = zoom;
    saveBookMark(record, path);
}

std::optional<CommonUtil::Value::Dictionary> CommonUtil::getBookMarkByPath(std::string_view path) {
    auto entry = entryForPath(storedBookmarks(), path);
    // An entry that is not a dictionary counts as no bookmark.
    if (!entry || !entry->isDictionary())
        return std::nullopt;
    return entry->asDictionary();
}

std::optional<CommonUtil::Value::Dictionary> CommonUtil::getBookMark() {
    return storedBookmarks();
}

void CommonUtil::removeBookMarkPath(std::string_view key) {
    std::lock_guard lock(bookmarkLock());
    auto all = storedBookmarks();
    if (!all)
        return;
    // The key is erased as given, not passed through relativeKey, and the dictionary is written
    // back even when nothing was erased.
    all->erase(std::string(key));
    storeBookmarks(std::move(*all));
}

void CommonUtil::removeBookMarks(const std::vector<std::string>& paths) {
    std::lock_guard lock(bookmarkLock());
    auto all = storedBookmarks();
    if (!all)
        return;
    bool removed = false;
    // Write-back happens only when at least one path had a bookmark.
    for (const std::string& path : paths)
        removed |= all->erase(relativeKey(path)) > 0;
    if (removed)
        storeBookmarks(std::move(*all));
}

void CommonUtil::replaceBookMarks(const std::vector<std::string>& oldFiles,
                                  const std::vector<std::string>& newFiles) {
    // Pairs are matched by index, so lists of different lengths change nothing.
    if (oldFiles.size() != newFiles.size())
        return;
    std::lock_guard lock(bookmarkLock());
    auto all = storedBookmarks();
    if (!all)
        return;
    bool moved = false;
    for (std::size_t i = 0; i < oldFiles.size(); ++i) {
        std::string newKey = relativeKey(newFiles[i]);
        auto old = all->find(relativeKey(oldFiles[i]));
        // This skips a new path outside the documents folder, an old path with no bookmark, and a
        // rename whose key does not change.
        if (newKey.empty() || old == all->end() || old->first == newKey)
            continue;
        // The record is copied before erase invalidates `old`. Pairs apply in order on the same
        // dictionary, so a->b then b->c carries a's record on to c.
        Value record = old->second;
        all->erase(old);
        (*all)[newKey] = std::move(record);
        moved = true;
    }
    if (moved)
        storeBookmarks(std::move(*all));
}

void CommonUtil::checkBookMark() {
    if (!documentsReadable())
        return; // an unreadable documents folder would make every bookmark look orphaned
    std::lock_guard lock(bookmarkLock());
    auto all = storedBookmarks();
    if (!all)
        return;
    bool removed = false;
    // erase returns the next iterator, which keeps the loop valid while entries are removed.
    for (auto it = all->begin(); it != all->end();) {
        if (keyExists(it->first)) {
            ++it;
        } else {
            it = all->erase(it);
            removed = true;
        }
    }
    if (removed)
        storeBookmarks(std::move(*all));
}

} // namespace vx
