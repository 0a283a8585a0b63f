/*
 * Thin functions over the standard user defaults store. Typed readers return an empty optional or
 * a fallback when a key is absent; writers set a Value, and removal writes an empty Value. On top
 * of these sit helpers for window sizes, remembered peer fingerprints and background image names.
 * Document-relative keys are turned into paths through resolveInside. Remembered-peer changes are
 * flushed at once, while other writes wait for a later flush.
 */
#include "common/Settings.hpp"

#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/UserDefaults.hpp"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace vx::settings {

using platform::foundation::UserDefaults;

namespace {

UserDefaults& defaults() {
    return UserDefaults::standardUserDefaults();
}

std::string key(std::string_view k) {
    return std::string(k);
}

bool holdsText(const Value& value, std::string_view text) {
    return value.isString() && value.asString() == text;
}

} // namespace

void openAtHome() {
    UserDefaults::useFile({});
    // The returned dictionary is discarded; the call is made only for its effect on the store.
    defaults().dictionaryRepresentation();
}

void flush() {
    defaults().synchronize();
}

void reread() {
    UserDefaults::resetStandardUserDefaults();
}

std::uint64_t changeCount() {
    return defaults().changeCount();
}

std::optional<Value> object(std::string_view k) {
    return defaults().objectForKey(key(k));
}

std::optional<Value::Dictionary> dictionary(std::string_view k) {
    return defaults().dictionaryForKey(key(k));
}

std::optional<Value::Array> array(std::string_view k) {
    return defaults().arrayForKey(key(k));
}

std::optional<std::string> text(std::string_view k) {
    return defaults().stringForKey(key(k));
}

std::optional<Date> date(std::string_view k) {
    auto value = object(k);
    // A value of another type reads as absent rather than being converted.
    if (!value || !value->isDate())
        return std::nullopt;
    return value->asDate();
}

void write(std::string_view k, const Value& value) {
    defaults().setObject(value, key(k));
}

void remove(std::string_view k) {
    // Removal writes an empty Value, so it goes through the same setObject path as any other
    // write.
    write(k, Value());
}

std::int64_t integer(std::string_view k, std::int64_t fallback) {
    auto value = object(k);
    // The fallback applies only when the key is absent; a value of any type is converted by
    // UserDefaults, so a stored text does not give the fallback.
    return value ? UserDefaults::integerOf(*value) : fallback;
}

double real(std::string_view k, double fallback) {
    auto value = object(k);
    return value ? UserDefaults::doubleOf(*value) : fallback;
}

bool flag(std::string_view k, bool fallback) {
    auto value = object(k);
    return value ? UserDefaults::boolOf(*value) : fallback;
}

std::int64_t integerOf(const Value& value) {
    return UserDefaults::integerOf(value);
}

double realOf(const Value& value) {
    return UserDefaults::doubleOf(value);
}

bool flagOf(const Value& value) {
    return UserDefaults::boolOf(value);
}

Date now() {
    // Cut to whole seconds.
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

Date dateStoredOnFirstRead(std::string_view k) {
    // A stored date is returned as is. Any other value under the key is replaced by the current
    // time, which is written so that later reads return that same moment.
    if (auto value = object(k); value && value->isDate())
        return value->asDate();
    Date date = now();
    write(k, Value(date));
    return date;
}

namespace {
// The tablet keeps the keys of the one size stored before layouts had their own.
std::pair<std::string_view, std::string_view> windowSizeKeys(WindowLayout layout) {
    // Phone uses its own keys; every other layout shares the older pair.
    return layout == WindowLayout::Phone
               ? std::pair{keys::DesktopPhoneWindowWidth, keys::DesktopPhoneWindowHeight}
               : std::pair{keys::DesktopWindowWidth, keys::DesktopWindowHeight};
}
} // namespace

WindowSize windowSize(WindowLayout layout) {
    const auto [width, height] = windowSizeKeys(layout);
    // Missing sizes read as 0.
    return {integer(width, 0), integer(height, 0)};
}

void setWindowSize(WindowLayout layout, WindowSize size) {
    const auto [width, height] = windowSizeKeys(layout);
    write(width, Value(size.width));
    write(height, Value(size.height));
}

std::size_t rememberedPeerCount() {
    return array(keys::System_remembered_peers).value_or(Value::Array{}).size();
}

bool isRememberedPeer(std::string_view fingerprint) {
    if (fingerprint.empty())
        return false;
    const auto known = array(keys::System_remembered_peers);
    // Only string entries equal to the fingerprint match; entries of any other type are skipped.
    return known && std::any_of(known->begin(), known->end(),
                                [&](const Value& value) { return holdsText(value, fingerprint); });
}

void rememberPeer(std::string_view fingerprint) {
    // Empty fingerprints and known ones are skipped, so each fingerprint is appended once.
    if (fingerprint.empty() || isRememberedPeer(fingerprint))
        return;
    auto known = array(keys::System_remembered_peers).value_or(Value::Array{});
    known.emplace_back(std::string(fingerprint));
    write(keys::System_remembered_peers, Value(std::move(known)));
    // Trust is kept at once: a device that stops before its settings are next written must not
    // forget whom its user compared a code with (the other side remembers it and would not ask).
    flush();
}

void forgetRememberedPeers() {
    remove(keys::System_remembered_peers);
    flush();
}

std::optional<std::string> otherBackgroundName() {
    return text(keys::SystemOtherBackgroundImage);
}

void setOtherBackgroundName(std::string_view relativePath) {
    write(keys::SystemOtherBackgroundImage, Value(std::string(relativePath)));
}

void forgetOtherBackgroundName() {
    remove(keys::SystemOtherBackgroundImage);
}

void addPlayBackgroundName(std::string_view relativePath) {
    Value::Array list = array(keys::SystemPlayBackgroundImage).value_or(Value::Array{});
    list.emplace_back(std::string(relativePath));
    write(keys::SystemPlayBackgroundImage, Value(std::move(list)));
}

void forgetPlayBackgroundName(std::string_view relativePath) {
    Value::Array list = array(keys::SystemPlayBackgroundImage).value_or(Value::Array{});
    // Removes every matching entry. That includes duplicates, since addPlayBackgroundName appends
    // without checking.
    std::erase_if(list, [&](const Value& value) { return holdsText(value, relativePath); });
    write(keys::SystemPlayBackgroundImage, Value(std::move(list)));
}

std::optional<Date> autoCloseTime() {
    return date(keys::System_autoclose_time);
}

void setNoWebCache() {
    write(keys::WebKitCacheModelPreferenceKey, Value(std::int64_t{0}));
}

std::string relativeKey(std::string_view path) {
    return FileOpertion::getDocumentRelativePath(path);
}

std::optional<Value> entryForPath(const std::optional<Value::Dictionary>& all, std::string_view path) {
    if (!all)
        return std::nullopt;
    // Dictionary keys are document-relative, so the full path is converted before the lookup.
    auto found = all->find(relativeKey(path));
    if (found == all->end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> fullPathOf(std::string_view k) {
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty())
        return std::nullopt;
    // resolveInside refuses the documents folder itself, ".." and linked folders that lead
    // outside; such keys count as having no path.
    auto full = resolveInside(documents, k);
    if (!full)
        return std::nullopt;
    return full->string();
}

bool keyExists(std::string_view k) {
    auto full = fullPathOf(k);
    if (!full)
        return false;
    struct stat st {};
    // lstat does not follow a final link, so a dangling link still counts as existing.
    return ::lstat(full->c_str(), &st) == 0;
}

bool documentsReadable() {
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty())
        return false;
    // Opening the directory is the readability test; the handle is closed at once.
    DIR* dir = ::opendir(documents.c_str());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

} // namespace vx::settings
