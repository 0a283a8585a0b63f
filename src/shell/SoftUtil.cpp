/*
 * Reads the application's name and version from resource files. Info.plist is read from disk and
 * parsed as an XML property list on every call. When the plain display name is missing or empty,
 * the English strings table supplies it.
 */
#include "shell/SoftUtil.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/Value.hpp"

#include <sstream>

namespace vx::shell {

using namespace platform::foundation;

namespace {

std::optional<std::string> infoString(const std::string& key) {
    platform::foundation::InputFile in(ApplicationHome::resources() / "Info.plist", std::ios::binary);
    // A missing file, an unparsable list, an absent key or a non-string value each give none.
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const auto plist = Value::fromXmlPlist(text.str());
    if (!plist)
        return std::nullopt;
    const Value* v = plist->find(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->asString();
}

std::optional<std::string> localizedInfoString(const std::string& key) {
    // Only the en.lproj table is read, whatever the user's language.
    const auto table = StringTable::load(ApplicationHome::resources() / "en.lproj" / "InfoPlist.strings");
    return table ? table->lookup(key) : std::nullopt;
}

} // namespace

std::optional<std::string> SoftUtil::title() {
    const auto plain = infoString("CFBundleDisplayName");
    // An empty display name counts as missing.
    if (plain && !plain->empty())
        return plain;
    return localizedInfoString("CFBundleDisplayName");
}

std::string SoftUtil::soft_title_version() {
    // Missing parts become empty strings, so with no version the result ends in " v".
    return title().value_or("") + " v" + infoString("CFBundleVersion").value_or("");
}

} // namespace vx::shell
