#include "common/SettingsStore.hpp"

#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"

#include <charconv>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace vx::settings {

namespace {
std::string key(std::string_view k) {
    return std::string(k);
}

std::optional<double> numberOf(const Value& value) {
    if (value.isNumber())
        return value.asReal();
    if (!value.isString())
        return std::nullopt;
    const std::string& text = value.asString();
    std::size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string::npos)
        return std::nullopt;
    std::string_view rest(text.data() + start, text.size() - start);
    if (!rest.empty() && rest.front() == '+')
        rest.remove_prefix(1);
    double parsed = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parsed);
    if (ec != std::errc() || end == rest.data())
        return std::nullopt;
    return parsed;
}
} // namespace

std::optional<Value> object(std::string_view k) {
    return defaults().objectForKey(key(k));
}

std::optional<Value::Dictionary> dictionary(std::string_view k) {
    return defaults().dictionaryForKey(key(k));
}

void writeOnly(std::string_view k, const Value& value) {
    if (value.isNull())
        defaults().removeObjectForKey(key(k));
    else
        defaults().setObject(value, key(k));
}

void write(std::string_view k, const Value& value) {
    writeOnly(k, value);
    UserDefaults::resetStandardUserDefaults();
}

void remove(std::string_view k) {
    write(k, Value());
}

std::int64_t integer(std::string_view k, std::int64_t fallback) {
    auto value = object(k);
    if (!value)
        return fallback;
    if (value->isInteger() || value->isBool())
        return value->asInteger();
    // Text such as "3" reads as its leading integer; a text that is no number reads as 0.
    return static_cast<std::int64_t>(numberOf(*value).value_or(0));
}

double real(std::string_view k, double fallback) {
    auto value = object(k);
    if (!value)
        return fallback;
    return numberOf(*value).value_or(0);
}

bool flag(std::string_view k, bool fallback) {
    auto value = object(k);
    if (!value)
        return fallback;
    if (value->isString()) {
        const std::string& text = value->asString();
        if (!text.empty() && (text[0] == 'Y' || text[0] == 'y' || text[0] == 'T' || text[0] == 't'))
            return true;
        return numberOf(*value).value_or(0) != 0;
    }
    return value->asBool();
}

Date now() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

Date dateStoredOnFirstRead(std::string_view k) {
    if (auto value = object(k); value && value->isDate())
        return value->asDate();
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
