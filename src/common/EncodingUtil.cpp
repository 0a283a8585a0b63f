// Remembered encodings per file and their 15-day purge.
#include "common/EncodingUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"

namespace vx {

namespace {
using namespace settings;
constexpr double kEncodingPurgePeriod = 1296000; // 15 days
} // namespace

void EncodingUtil::saveFileEncoding(std::string_view path, std::string_view encoding) {
    // A path that gives no relative key is not remembered.
    std::string key = relativeKey(path);
    if (key.empty())
        return;
    // Reads, changes and writes back the whole dictionary; a missing dictionary starts empty, and
    // a second pick for the same key replaces the first.
    Value::Dictionary all = dictionary(keys::SYSTEM_ENCODING_HISTORY).value_or(Value::Dictionary{});
    all[key] = Value(std::string(encoding));
    write(keys::SYSTEM_ENCODING_HISTORY, Value(std::move(all)));
}

void EncodingUtil::removeFileEncoding(std::string_view path) {
    auto all = dictionary(keys::SYSTEM_ENCODING_HISTORY);
    // Nothing is written when there is no history or the path had no entry.
    if (!all || all->erase(relativeKey(path)) == 0)
        return;
    write(keys::SYSTEM_ENCODING_HISTORY, Value(std::move(*all)));
}

std::string EncodingUtil::getFileEncoding(std::string_view path) {
    return rememberedFileEncoding(path).value_or(CommonUtil::getSystemDefaultEncoding());
}

std::optional<std::string> EncodingUtil::rememberedFileEncoding(std::string_view path) {
    // An entry that is not a string, or is an empty string, counts as no pick.
    if (auto entry = entryForPath(dictionary(keys::SYSTEM_ENCODING_HISTORY), path);
        entry && entry->isString() && !entry->asString().empty())
        return entry->asString();
    return std::nullopt;
}

std::string EncodingUtil::shownFileEncoding(std::string_view path, const Bytes& data) {
    if (auto remembered = rememberedFileEncoding(path))
        return *remembered;
    return guessEncoding(data).value_or(CommonUtil::getSystemDefaultEncoding());
}

EncodingUtil::StringEncoding EncodingUtil::getEncodingPath(std::string_view path) {
    return convertStringToNSStringEncoding(getFileEncoding(path));
}

EncodingUtil::Date EncodingUtil::getEncodingDate() {
    return dateStoredOnFirstRead(keys::SYSTEM_CLEAR_ENCODING_DATE);
}

void EncodingUtil::saveEncodingDate(Date date) {
    write(keys::SYSTEM_CLEAR_ENCODING_DATE, Value(date));
}

bool EncodingUtil::removeMoreTimeCache() {
    // 1296000 is 15 × 86400, so with seconds as the unit this is false until fifteen days have
    // passed since the stored purge date.
    if (!CommonUtil::isMoreTime(getEncodingDate(), kEncodingPurgePeriod))
        return false;
    // The date is saved before the documents check, so an unreadable folder still pushes the next
    // try back by a full period.
    saveEncodingDate(settings::now());
    // With the documents folder unreadable every entry would look orphaned: keep them for next time.
    if (!documentsReadable())
        return true;
    Value::Dictionary all = dictionary(keys::SYSTEM_ENCODING_HISTORY).value_or(Value::Dictionary{});
    // Drops every entry whose key no longer names an existing item.
    std::erase_if(all, [](const auto& entry) { return !keyExists(entry.first); });
    write(keys::SYSTEM_ENCODING_HISTORY, Value(std::move(all)));
    return true;
}

} // namespace vx
