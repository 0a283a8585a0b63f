/*
 * Parses an e-book unpacked into a folder. The constructor reads META-INF/container.xml to find
 * the package file, and parser then reads that package's metadata, manifest, spine and guide into
 * maps and lists. Every path taken from the book goes through inside(), which joins it to a base,
 * normalises it, and refuses it when it escapes the folder, whether lexically or once links are
 * resolved. packagePath and fullPathForHref repeat that check on every call, and manifest and
 * guide entries whose href leads outside are dropped while parsing.
 */
#include "viewers/EpubReader.hpp"

#include "framework/xml/LiteXML.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/PercentCoding.hpp"

#include <filesystem>
#include <iterator>
#include <system_error>

namespace vx {
namespace fs = std::filesystem;

namespace {

// Decodes "%XX" escapes and keeps any "%" not followed by two hex digits as written; "ch%201.html"
// becomes "ch 1.html". A "%00" yields a NUL, which inside() then refuses.
std::string decodePercent(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%2F": 2*16+15 = 47, a '/', so an escaped slash becomes a real separator
                // before inside() checks the path.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Compares whole path elements, so "/booker/a" does not start with "/book". A trailing empty
// element of outer (from "/book/") is ignored, so "/book/" still prefixes "/book/a".
bool startsWith(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end())
            break;
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// `relative` (already decoded) joined to `base` inside `root`: none when it is absolute, names a
// scheme, holds a NUL, or leads outside `root` by its ".." steps or by a link on the way.
std::optional<fs::path> inside(const fs::path& root, const fs::path& base, const std::string& relative) {
    // Empty texts, embedded NULs and leading slashes or backslashes are refused before any
    // joining.
    if (relative.empty() || relative.find('\0') != std::string::npos || relative.front() == '/' ||
        relative.front() == '\\')
        return std::nullopt;
    const std::size_t colon = relative.find(':');
    // A colon before the first slash marks a scheme or drive, so "mailto:x" and "c:x" are refused.
    // find returns npos when there is no slash, which is larger than any colon position. "a/b:c"
    // is kept.
    if (colon != std::string::npos && relative.find('/') > colon)
        return std::nullopt; // "http:", "file:", a drive letter
    const fs::path rootNormal = root.lexically_normal();
    const fs::path full = (base / relative).lexically_normal();
    // The root itself names no file of the book.
    if (full == rootNormal || !startsWith(full, rootNormal))
        return std::nullopt;
    for (const auto& part : full.lexically_relative(rootNormal))
        if (part == "..")
            return std::nullopt;
    std::error_code ec;
    // Resolving links on disk catches a link inside the book that points elsewhere; a failed
    // resolve refuses the path.
    const fs::path realRoot = fs::weakly_canonical(rootNormal, ec);
    if (ec)
        return std::nullopt;
    const fs::path realFull = fs::weakly_canonical(full, ec);
    if (ec || realFull == realRoot || !startsWith(realFull, realRoot))
        return std::nullopt;
    // The lexical path is returned, not the resolved one.
    return full;
}

std::string attribute(const char* name, const LiteXMLElement* element) {
    // A missing attribute reads as an empty string, so an item without an id is later skipped.
    return LiteXML::valueOfAttributeNamed(name, element).value_or(std::string());
}

} // namespace

const std::vector<std::string>& EpubReader::metadataNames() {
    static const std::vector<std::string> names = {"dc:title",     "dc:creator",    "dc:description",
                                                   "dc:language",  "dc:date",       "dc:contributor",
                                                   "dc:publisher", "dc:identifier", "dc:subject"};
    return names;
}

EpubReader::EpubReader(const std::string& folder) : folder_(folder) {
    // Only the container is read here; the package waits for parser.
    parserContain();
}

std::string EpubReader::getMetaInfPath() const {
    return (fs::path(folder_) / "META-INF").string();
}

void EpubReader::parserContain() {
    const fs::path path = fs::path(getMetaInfPath()) / "container.xml";
    std::error_code ec;
    // Without a container, containFullPath_ stays none, so packagePath gives none and parser reads
    // nothing.
    if (!fs::is_regular_file(path, ec))
        return;
    auto xml = LiteXML::litexmlWithURL(path.string());
    const LiteXMLElement* rootfiles = LiteXML::childElementNamed("rootfiles", xml->rootXMLElement());
    const LiteXMLElement* rootfile = rootfiles ? LiteXML::childElementNamed("rootfile", rootfiles) : nullptr;
    if (!rootfile)
        return;
    auto fullPath = LiteXML::valueOfAttributeNamed("full-path", rootfile);
    // A package file outside the book is never read: the book then has no package at all.
    if (fullPath && inside(folder_, folder_, *fullPath))
        containFullPath_ = fullPath;
    // The media type is kept even when the full path was refused.
    containMediaType_ = LiteXML::valueOfAttributeNamed("media-type", rootfile);
}

std::optional<std::string> EpubReader::packagePath() const {
    if (!containFullPath_)
        return std::nullopt;
    // Checked again against the disk as it is at each call, not only when the container was read.
    auto full = inside(folder_, folder_, *containFullPath_);
    return full ? std::optional<std::string>(full->string()) : std::nullopt;
}

std::optional<std::string> EpubReader::fullPathForHref(const std::string& href) const {
    auto package = packagePath();
    if (!package)
        return std::nullopt;
    // The fragment is cut before decoding, so an escaped "%23" stays part of the file name.
    const std::string withoutFragment = href.substr(0, href.find('#'));
    // With package "/b/OEBPS/content.opf", "Text/c%201.xhtml#p" resolves to "/b/OEBPS/Text/c
    // 1.xhtml".
    auto full = inside(folder_, fs::path(*package).parent_path(), decodePercent(withoutFragment));
    return full ? std::optional<std::string>(full->string()) : std::nullopt;
}

bool EpubReader::leadsOutside(const std::string& href) const {
    // An empty or fragment-only href points at no file, so it never counts as leading outside.
    return href.substr(0, href.find('#')).empty() ? false : !fullPathForHref(href);
}

void EpubReader::parser() {
    auto package = packagePath();
    std::error_code ec;
    // Without a readable package, every map and list stays empty.
    if (!package || !fs::is_regular_file(*package, ec))
        return;
    platform::foundation::InputFile in(*package, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    auto xml = LiteXML::litexmlWithXMLData(bytes);
    const LiteXMLElement* root = xml->rootXMLElement();
    if (!root)
        return;

    if (const LiteXMLElement* metadata = LiteXML::childElementNamed("metadata", root)) {
        for (const std::string& name : metadataNames())
            if (const LiteXMLElement* element = LiteXML::childElementNamed(name, metadata))
                metadataInfo_[name] = LiteXML::textForElement(element);
    }
    if (const LiteXMLElement* manifest = LiteXML::childElementNamed("manifest", root)) {
        for (const LiteXMLElement* item = LiteXML::childElementNamed("item", manifest); item;
             item = LiteXML::nextSiblingNamed("item", item)) {
            EpubManifestItem entry{attribute("href", item), attribute("id", item),
                                   attribute("media-type", item)};
            // A later item that repeats an id replaces the earlier one in the map.
            if (entry.id.empty())
                continue;
            // An item that would be read from outside the book is ignored; its spine entry then
            // stays without an item, which readers already skip.
            if (leadsOutside(entry.href))
                continue;
            manifestItemDict_[entry.id] = std::move(entry);
        }
    }
    if (const LiteXMLElement* spine = LiteXML::childElementNamed("spine", root)) {
        for (const LiteXMLElement* itemref = LiteXML::childElementNamed("itemref", spine); itemref;
             itemref = LiteXML::nextSiblingNamed("itemref", itemref))
            if (auto idref = LiteXML::valueOfAttributeNamed("idref", itemref))
                spalItemList_.push_back(*idref);
    }
    if (const LiteXMLElement* guide = LiteXML::childElementNamed("guide", root)) {
        for (const LiteXMLElement* reference = LiteXML::childElementNamed("reference", guide); reference;
             reference = LiteXML::nextSiblingNamed("reference", reference)) {
            EpubGuideReference entry{attribute("href", reference), attribute("type", reference),
                                     attribute("title", reference)};
            // Guide entries keep their order, and ones with an empty href are kept.
            if (!leadsOutside(entry.href))
                guideList_.push_back(std::move(entry));
        }
    }
}

} // namespace vx
