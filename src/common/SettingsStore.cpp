/*
 * Implements the shared store steps over the standard user defaults: every read goes through
 * objectForKey or dictionaryForKey, every write through setObject, and a removal is a write of a
 * null Value. The typed readers fall back only when the key is absent; a present value of another
 * kind is converted by the UserDefaults rules. Path helpers turn stored documents-relative keys
 * into full paths through resolveInside and test what is there without following links.
 */
#include "common/SettingsStore.hpp"

#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"

#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace vx::settings {

namespace {
std::string key(std::string_view k) {
    return std::string(k);
}

} // namespace

std::optional<Value> object(std::string_view k) {
    return defaults().objectForKey(key(k));
}

std::optional<Value::Dictionary> dictionary(std::string_view k) {
    return defaults().dictionaryForKey(key(k));
}

void write(std::string_view k, const Value& value) {
    defaults().setObject(value, key(k));
}

void remove(std::string_view k) {
    write(k, Value());
}

std::int64_t integer(std::string_view k, std::int64_t fallback) {
    auto value = object(k);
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

Date now() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

Date dateStoredOnFirstRead(std::string_view k) {
    // A value of another kind under the key is not answered; it is overwritten with the current
    // time.
    if (auto value = object(k); value && value->isDate())
        return value->asDate();
    // now() drops sub-second precision, so the date returned here equals the one read back from
    // the store later.
    Date date = now();
    write(k, Value(date));
    return date;
}

std::string relativeKey(std::string_view path) {
    return FileOpertion::getDocumentRelativePath(path);
}

std::optional<Value> entryForPath(const std::optional<Value::Dictionary>& all, std::string_view path) {
    if (!all)
        return std::nullopt;
    auto found = all->find(relativeKey(path));
    if (found == all->end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> fullPathOf(std::string_view k) {
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty())
        return std::nullopt;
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
    // lstat rather than stat: a link counts as present even when what it points to is gone.
    return ::lstat(full->c_str(), &st) == 0;
}

bool documentsReadable() {
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty())
        return false;
    DIR* dir = ::opendir(documents.c_str());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

} // namespace vx::settings
