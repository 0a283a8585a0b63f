#include "common/CommonUtil.hpp"

#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "common/SettingsKeys.hpp"
#include "common/SettingsStore.hpp"
#include "platform/pasteboard/Pasteboard.hpp"

#include <charconv>
#include <filesystem>
#include <mutex>

namespace vx {

namespace {

using namespace settings;
using platform::pasteboard::Pasteboard;

constexpr std::string_view kSeparator = ";Quelmoth;";

// Bookmark writers run on the main thread and on the browser's delete worker; each whole
// read-modify-write is kept apart from the others so that none loses another's change.
std::mutex& bookmarkLock() {
    static std::mutex lock;
    return lock;
}

std::optional<Value::Dictionary> storedBookmarks() {
    return dictionary(keys::SYSTEM_BOOKMARK);
}

void storeBookmarks(Value::Dictionary all) {
    write(keys::SYSTEM_BOOKMARK, Value(std::move(all)));
}

// The leading integer of a text, as the platform reads one ("1x" is 1, "x" is 0).
int leadingInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A pasted path is taken only when it names an item below the documents folder and outside its
// private "System" folder; anything else on the pasteboard is not our list.
bool acceptablePastePath(const std::string& path) {
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty() || !liesInside(documents, path))
        return false;
    std::string relative = FileOpertion::getDocumentRelativePath(path);
    std::filesystem::path rest = std::filesystem::path(relative).relative_path().lexically_normal();
    return !rest.empty() && *rest.begin() != "System";
}

} // namespace

void CommonUtil::saveBookMark(const Value::Dictionary& record, std::string_view path) {
    std::string key = relativeKey(path);
    if (key.empty())
        return; // the documents folder itself and paths outside it have no bookmark
    std::lock_guard lock(bookmarkLock());
    Value::Dictionary all = storedBookmarks().value_or(Value::Dictionary{});
    all[key] = Value(record);
    storeBookmarks(std::move(all));
}

void CommonUtil::saveBookMarkPath(std::string_view path, int textSize, int scrollY, const Value& zoom) {
    Value::Dictionary record{
        {std::string(keys::SYSTEM_BOOKMARK_FONT_SIZE), Value(textSize)},
        {std::string(keys::SYSTEM_BOOKMARK_SCROLLY), Value(scrollY)},
    };
    if (!zoom.isNull())
        record[std::string(keys::ZOOM_SIZE)] = zoom;
    saveBookMark(record, path);
}

std::optional<CommonUtil::Value::Dictionary> CommonUtil::getBookMarkByPath(std::string_view path) {
    auto entry = entryForPath(storedBookmarks(), path);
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
    all->erase(std::string(key));
    storeBookmarks(std::move(*all));
}

void CommonUtil::removeBookMarks(const std::vector<std::string>& paths) {
    std::lock_guard lock(bookmarkLock());
    auto all = storedBookmarks();
    if (!all)
        return;
    bool removed = false;
    for (const std::string& path : paths)
        removed |= all->erase(relativeKey(path)) > 0;
    if (removed)
        storeBookmarks(std::move(*all));
}

void CommonUtil::replaceBookMarks(const std::vector<std::string>& oldFiles,
                                  const std::vector<std::string>& newFiles) {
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
        if (newKey.empty() || old == all->end() || old->first == newKey)
            continue;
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

void CommonUtil::saveCopySystemPath(const std::vector<std::string>& paths, bool isCopy) {
    std::string text;
    if (!paths.empty()) {
        for (const std::string& path : paths) {
            text += path;
            text += kSeparator;
        }
        text += isCopy ? "1" : "0";
    }
    Pasteboard::generalPasteboard().setString(std::move(text));
}

std::optional<std::vector<std::string>> CommonUtil::getCopySystemPath(bool* isCopy) {
    auto text = Pasteboard::generalPasteboard().string();
    if (!text)
        return std::nullopt;
    std::vector<std::string> pieces;
    std::string_view rest = *text;
    for (;;) {
        auto at = rest.find(kSeparator);
        pieces.emplace_back(rest.substr(0, at));
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + kSeparator.size());
    }
    if (pieces.size() <= 1 || pieces.back().empty())
        return std::nullopt;
    int flag = leadingInteger(pieces.back());
    pieces.pop_back();
    for (const std::string& path : pieces)
        if (!acceptablePastePath(path))
            return std::nullopt;
    if (isCopy)
        *isCopy = flag != 0;
    return pieces;
}

} // namespace vx
