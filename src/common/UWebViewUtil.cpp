/*
 * Keeps a dictionary, stored in one settings entry, from document key to the record of where that
 * document was left in the web preview. Each save reads the whole entry, replaces one record and
 * writes it all back.
 */
#include "common/UWebViewUtil.hpp"

#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"

namespace vx {

using namespace settings;

void UWebViewUtil::saveLastOpenPath(std::string_view path, std::int32_t textSize, std::int32_t scrollY,
                                    const Value& zoom) {
    Value::Dictionary record{
        {std::string(keys::SYSTEM_BOOKMARK_FONT_SIZE), Value(textSize)},
        {std::string(keys::SYSTEM_BOOKMARK_SCROLLY), Value(scrollY)},
    };
    if (!zoom.isNull())
        record[std::string(keys::ZOOM_SIZE)] = zoom;
    saveLastOpen(record, path);
}

void UWebViewUtil::saveLastOpen(const Value::Dictionary& record, std::string_view path) {
    std::string key = relativeKey(path);
    // Without a key nothing is read or written, so the stored entry stays as it was.
    if (key.empty())
        return;
    // A missing entry starts as an empty dictionary, so the first save creates it.
    Value::Dictionary all = dictionary(keys::SYSTEM_LASTOPEN_INFO).value_or(Value::Dictionary{});
    all[key] = Value(record);
    write(keys::SYSTEM_LASTOPEN_INFO, Value(std::move(all)));
}

std::optional<UWebViewUtil::Value::Dictionary> UWebViewUtil::getLastOpenByPath(std::string_view path) {
    auto entry = entryForPath(dictionary(keys::SYSTEM_LASTOPEN_INFO), path);
    // A record stored in any other shape counts as none.
    if (!entry || !entry->isDictionary())
        return std::nullopt;
    return entry->asDictionary();
}

std::optional<UWebViewUtil::Value::Dictionary> UWebViewUtil::getLastOpen() {
    return dictionary(keys::SYSTEM_LASTOPEN_INFO);
}

} // namespace vx
