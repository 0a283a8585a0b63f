/*
 * Turns a transfer record into a small XML document and reads it back, and checks names and paths
 * that a peer sends. Writing takes a hand-built path, appendXmlData, that emits the fixed layout
 * directly. It falls back to domXmlData, the DOM writer, when a text field holds bytes it leaves
 * to that writer. Reading likewise tries plainFields on the exact layout first, then the DOM
 * reader. bluetoothWithDamagedXmlData swaps characters that XML cannot carry for U+FFFD and parses
 * again. safePeerName rejects NUL and otherwise returns the sanitizer's result, while
 * safePeerRelativePath requires every component to pass the sanitizer unchanged.
 */
#include "transfer/session/BluetoothData.hpp"

#include "common/PathSafety.hpp"
#include "framework/xml/DomXMLDocument.hpp"
#include "platform/foundation/WellFormedUtf8.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace vx {
namespace {

// Leading-number reading as the peer's platform did it: optional blanks and sign, then digits;
// anything else reads as 0 and an overflow stops at the type's end.
template <typename Int> Int leadingNumber(std::string_view text) {
    std::size_t i = 0;
    // Text with no digits, such as "", "abc" or "+", gives 0.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Magnitude, held at one past the largest value so that both ends can be told apart.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // The test magnitude > (limit-digit)/10 is the same as magnitude*10+digit > limit, but it
        // cannot wrap. For int32 the limit is 2147483648: after "214748364" a final 8 gives
        // (2147483648-8)/10 = 214748364, which is not exceeded, so magnitude reaches the limit
        // exactly. Any further digit then saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Below the limit the magnitude fits Int, so negating it cannot overflow. The limit itself
    // maps to the two ends: for int32, "-2147483648" gives min and "2147483648" gives max.
    if (negative)
        return magnitude == limit ? std::numeric_limits<Int>::min()
                                  : static_cast<Int>(-static_cast<Int>(magnitude));
    return magnitude == limit ? std::numeric_limits<Int>::max() : static_cast<Int>(magnitude);
}

// Only the first element with that name counts. An element without text reads as "", which is
// different from having no element at all.
std::optional<std::string> firstText(DomXMLElement& root, std::string_view name) {
    const auto nodes = root.elementsForName(name);
    if (nodes.empty())
        return std::nullopt;
    return nodes.front()->stringValue().value_or(std::string());
}

// A missing element leaves the field unchanged, while an empty one sets it to 0.
template <typename Int> void readNumber(DomXMLElement& root, std::string_view name, Int& field) {
    if (const auto text = firstText(root, name))
        field = leadingNumber<Int>(*text);
}

void readText(DomXMLElement& root, std::string_view name, std::string& field) {
    if (auto text = firstText(root, name))
        field = std::move(*text);
}

} // namespace

BluetoothData::Bytes BluetoothData::domXmlData() const {
    // Every field becomes a child of the single root "r". A child that cannot be created is left
    // out of the document.
    auto root = DomXMLNode::elementWithName("r");
    if (!root)
        return {};
    // The document writer would take broken UTF-8 as whatever characters its bytes seem to start.
    const auto add = [&](std::string_view name, std::string_view text) {
        if (const auto child = DomXMLNode::elementWithName(name, platform::foundation::wellFormedUtf8(text)))
            root->addChild(child.get());
    };
    add("s", std::to_string(start));
    add("e", std::to_string(end));
    add("t", std::to_string(total));
    add("o", std::to_string(all));
    // "mt" is written only when it is nonzero. Both readers leave a record's own starting value in
    // place when it is absent.
    if (modified != 0)
        add("mt", std::to_string(modified));
    // num is written as its unsigned 32-bit value.
    add("n", std::to_string(static_cast<std::uint32_t>(num)));
    add("tp", std::to_string(transferType));
    add("rs", std::to_string(transferResult));
    add("pd", peerid);
    add("dr", isDir ? "1" : "0");
    add("f", filepath);
    if (!otherName.empty())
        add("na", otherName);
    if (!outcome.empty())
        add("oc", outcome);
    add("p", relativePath);
    if (!uniqueid.empty())
        add("id", uniqueid);
    const auto document = DomXMLDocument::initWithRootElement(root.get());
    // Returns empty bytes when the document cannot be built.
    return document ? document->XMLData() : Bytes();
}

namespace {

// Text as the document writer escapes it: markup characters by entity, a valid UTF-8 character
// beyond ASCII by hexadecimal reference. Controls that XML cannot carry go by reference too: the
// document writer would drop the whole field, and the peer then could not even say which item it
// refuses. False for bytes whose handling is the writer's own business (NUL, tab, line ends,
// DEL, broken UTF-8); the caller then lets the writer do the whole record.
bool appendEscaped(BluetoothData::Bytes& out, std::string_view text) {
    const auto put = [&](std::string_view piece) { out.insert(out.end(), piece.begin(), piece.end()); };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // These bytes go back to the writer, and false makes the caller retry the field.
            if (c == 0 || c == 0x7F || c == '\t' || c == '\n' || c == '\r')
                return false;
            // Other C0 controls become references; for example, byte 0x1B is written as "&#x1B;",
            // which fits the eight-byte buffer.
            if (c < 0x20) {
                char reference[8];
                const int written =
                    std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
                put(std::string_view(reference, static_cast<std::size_t>(written)));
            } else if (c == '&')
                put("&amp;");
            else if (c == '<')
                put("&lt;");
            else if (c == '>')
                put("&gt;");
            else
                out.push_back(c);
            ++i;
            continue;
        }
        // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF fall into the refusing branch. For "é" (C3 A9)
        // the code starts as 0x03 and then becomes (0x03<<6)|0x29 = 0xE9, written as "&#xE9;".
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4, code = c & 0x07;
        else
            return false;
        // A sequence cut off at the end of the text is refused.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum code per length rejects overlong forms; for example, E0 80 80 decodes to 0,
        // which is below 0x800. Surrogates and U+FFFE/U+FFFF are refused as characters XML does
        // not allow.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            code == 0xFFFE || code == 0xFFFF)
            return false;
        // The longest output is "&#x10FFFF;", ten characters long.
        char reference[16];
        const int written = std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(code));
        put(std::string_view(reference, static_cast<std::size_t>(written)));
        i += length;
    }
    return true;
}

} // namespace

void BluetoothData::appendXmlData(Bytes& out) const {
    // The mark lets the whole record be discarded if any field falls back.
    const auto mark = out.size();
    bool plain = true;
    const auto put = [&](std::string_view piece) { out.insert(out.end(), piece.begin(), piece.end()); };
    const auto number = [&](std::string_view name, auto value) {
        // 24 characters hold any 64-bit value; the longest is the int64 minimum at 20 characters.
        char digits[24];
        const auto done = std::to_chars(digits, digits + sizeof digits, value);
        put("<"), put(name), put(">");
        put(std::string_view(digits, static_cast<std::size_t>(done.ptr - digits)));
        put("</"), put(name), put(">");
    };
    const auto text = [&](std::string_view name, std::string_view value) {
        put("<"), put(name), put(">");
        const auto at = out.size();
        if (!appendEscaped(out, value)) {
            // Broken UTF-8 goes as Unicode decodes it; what XML still cannot carry is the writer's.
            out.resize(at);
            // plain stays false once any field fails. A failed second attempt may leave partial
            // text behind, which does not matter because the whole record is then rewritten from
            // the mark.
            plain = appendEscaped(out, platform::foundation::wellFormedUtf8(value)) && plain;
        }
        put("</"), put(name), put(">");
    };
    // This must match plainFields' header byte for byte, so that this writer's output takes the
    // direct reading path.
    put("<?xml version=\"1.0\"?>\n<r>");
    number("s", start);
    number("e", end);
    number("t", total);
    number("o", all);
    if (modified != 0)
        number("mt", modified);
    number("n", static_cast<std::uint32_t>(num));
    number("tp", transferType);
    number("rs", transferResult);
    text("pd", peerid);
    number("dr", isDir ? 1 : 0);
    text("f", filepath);
    if (!otherName.empty())
        text("na", otherName);
    if (!outcome.empty())
        text("oc", outcome);
    text("p", relativePath);
    if (!uniqueid.empty())
        text("id", uniqueid);
    put("</r>\n");
    // The DOM writer redoes the entire record, not just the failing field.
    if (!plain) {
        out.resize(mark);
        const auto document = domXmlData();
        out.insert(out.end(), document.begin(), document.end());
    }
}

BluetoothData::Bytes BluetoothData::xmlData() const {
    Bytes out;
    // Sized for the markup and numbers plus the two path fields.
    out.reserve(256 + filepath.size() + relativePath.size());
    appendXmlData(out);
    return out;
}

BluetoothData::Ptr BluetoothData::domBluetoothWithXmlData(std::span<const std::uint8_t> data) {
    // Empty input and anything above kMaxXmlBytes are refused before parsing.
    if (data.empty() || data.size() > kMaxXmlBytes)
        return nullptr;
    const auto document = DomXMLDocument::initWithData(data, 0, nullptr);
    if (!document)
        return nullptr;
    const auto root = document->rootElement();
    if (!root)
        return nullptr;
    const auto endText = firstText(*root, "e");
    // "e" is the one required field; a record without it is rejected.
    if (!endText)
        return nullptr;
    auto record = std::make_shared<BluetoothData>();
    // Offsets travel as signed text on the peer's side; a negative one wraps as it did there.
    record->end = static_cast<std::uint64_t>(leadingNumber<std::int64_t>(*endText));
    std::int64_t number = 0;
    // number is first seeded with the field's current value, so an absent element round-trips the
    // field unchanged through the int64 cast.
    const auto readOffset = [&](std::string_view name, std::uint64_t& field) {
        number = static_cast<std::int64_t>(field);
        readNumber(*root, name, number);
        field = static_cast<std::uint64_t>(number);
    };
    readOffset("s", record->start);
    readOffset("t", record->total);
    readOffset("o", record->all);
    readNumber(*root, "mt", record->modified);
    readText(*root, "id", record->uniqueid);
    readText(*root, "pd", record->peerid);
    readText(*root, "f", record->filepath);
    readText(*root, "p", record->relativePath);
    readText(*root, "na", record->otherName);
    readText(*root, "oc", record->outcome);
    readNumber(*root, "n", record->num);
    readNumber(*root, "tp", record->transferType);
    readNumber(*root, "rs", record->transferResult);
    std::int32_t dir = 0;
    readNumber(*root, "dr", dir);
    // Only the low byte counts: "256" reads as not a directory, while "257" reads as one.
    record->isDir = static_cast<std::uint8_t>(dir) != 0;
    return record;
}

namespace {

// The fields of a record exactly as the direct writer lays it out: the declaration, "<r>", then
// elements of plain printable ASCII text, "</r>". Nothing for anything else (a reference, another
// byte, an attribute, a comment), which the document reader then reads.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> plainFields(std::string_view text) {
    // The header must match exactly; any other declaration or spacing sends the data to the DOM
    // reader.
    constexpr std::string_view kHead = "<?xml version=\"1.0\"?>\n<r>";
    if (!text.starts_with(kHead))
        return std::nullopt;
    text.remove_prefix(kHead.size());
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    // A record has fourteen fields at most: one allocation for them, as every packet carries one.
    fields.reserve(16);
    for (;;) {
        // The record end is accepted with or without the trailing newline.
        if (text == "</r>\n" || text == "</r>")
            return fields;
        std::size_t i = 1;
        if (text.size() < 2 || text[0] != '<')
            return std::nullopt;
        // Names are lowercase letters only. An attribute, a space or an uppercase letter stops the
        // scan, and the '>' check that follows then fails.
        while (i < text.size() && text[i] >= 'a' && text[i] <= 'z')
            ++i;
        if (i == 1 || i >= text.size() || text[i] != '>')
            return std::nullopt;
        const std::string_view name = text.substr(1, i - 1);
        const std::size_t begin = i + 1;
        std::size_t end = begin;
        // Text is printable ASCII without '<', '>' or '&'. A reference, a tab or any byte at or
        // above 0x80 therefore ends the value early, the close-tag check fails, and the record
        // goes to the DOM reader.
        while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x7E && text[end] != '<' &&
               text[end] != '>' && text[end] != '&')
            ++end;
        const std::string_view close = text.substr(end);
        // For "<s>12</s>": the name is "s", begin is 3 and end is 5. The close tag "</s>" matches,
        // and 5 + 1 + 3 = 9 bytes are consumed.
        if (close.size() < name.size() + 3 || !close.starts_with("</") || close.substr(2, name.size()) != name ||
            close[2 + name.size()] != '>')
            return std::nullopt;
        // The views point into the caller's buffer and are used before this function returns.
        fields.emplace_back(name, text.substr(begin, end - begin));
        text.remove_prefix(end + name.size() + 3);
    }
}

} // namespace

BluetoothData::Ptr BluetoothData::bluetoothWithXmlData(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() > kMaxXmlBytes)
        return nullptr;
    // Every packet carries a record: read the writer's own layout directly, without a document.
    const auto fields = plainFields(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!fields)
        return domBluetoothWithXmlData(data);
    // The first match wins, as with nodes.front() on the DOM path.
    const auto first = [&](std::string_view name) -> std::optional<std::string_view> {
        for (const auto& [key, value] : *fields)
            if (key == name)
                return value;
        return std::nullopt;
    };
    const auto endText = first("e");
    if (!endText)
        return nullptr;
    auto record = std::make_shared<BluetoothData>();
    // A negative value wraps here exactly as it does in domBluetoothWithXmlData.
    record->end = static_cast<std::uint64_t>(leadingNumber<std::int64_t>(*endText));
    const auto readOffset = [&](std::string_view name, std::uint64_t& field) {
        if (const auto value = first(name))
            field = static_cast<std::uint64_t>(leadingNumber<std::int64_t>(*value));
    };
    const auto readInt = [&](std::string_view name, std::int32_t& field) {
        if (const auto value = first(name))
            field = leadingNumber<std::int32_t>(*value);
    };
    // No unescaping is needed, because plainFields admits no '&'; the raw text is the value.
    const auto readString = [&](std::string_view name, std::string& field) {
        if (const auto value = first(name))
            field = std::string(*value);
    };
    readOffset("s", record->start);
    readOffset("t", record->total);
    readOffset("o", record->all);
    if (const auto value = first("mt"))
        record->modified = leadingNumber<std::int64_t>(*value);
    readString("id", record->uniqueid);
    readString("pd", record->peerid);
    readString("f", record->filepath);
    readString("p", record->relativePath);
    readString("na", record->otherName);
    readString("oc", record->outcome);
    readInt("n", record->num);
    readInt("tp", record->transferType);
    readInt("rs", record->transferResult);
    std::int32_t dir = 0;
    readInt("dr", dir);
    record->isDir = static_cast<std::uint8_t>(dir) != 0;
    return record;
}

namespace {

// These are the character ranges that XML 1.0 permits in a document.
bool isCarriedByXml(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

} // namespace

BluetoothData::Ptr BluetoothData::bluetoothWithDamagedXmlData(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() > kMaxXmlBytes)
        return nullptr;
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // The UTF-8 encoding of U+FFFD, the Unicode replacement character.
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    Bytes repaired;
    repaired.reserve(data.size());
    bool damaged = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A reference naming a code XML cannot carry is replaced whole. For example, "&#x1B;" or
        // "&#27;" becomes U+FFFD, and scanning resumes after the ';'.
        if (c == '&' && text.substr(i, 2) == "&#") {
            const auto semicolon = text.find(';', i);
            const bool hex = text.substr(i, 3) == "&#x";
            // With no ';' the digits are empty and the '&' is copied as it stands. The same
            // happens for digits that fail to parse, overflow, or are followed by other
            // characters.
            const auto digits = semicolon == std::string_view::npos
                                    ? std::string_view()
                                    : text.substr(i + (hex ? 3 : 2), semicolon - i - (hex ? 3 : 2));
            std::uint32_t code = 0;
            const auto done =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // Only fully parsed codes outside XML's allowed ranges count as damage.
            if (!digits.empty() && done.ec == std::errc() && done.ptr == digits.data() + digits.size() &&
                !isCarriedByXml(code)) {
                repaired.insert(repaired.end(), kReplacement.begin(), kReplacement.end());
                damaged = true;
                i = semicolon + 1;
                continue;
            }
        } else if (c < 0x20 && !isCarriedByXml(c)) {
            // A raw control byte other than tab, LF or CR becomes the three-byte replacement.
            repaired.insert(repaired.end(), kReplacement.begin(), kReplacement.end());
            damaged = true;
            ++i;
            continue;
        }
        repaired.push_back(c);
        ++i;
    }
    // Undamaged input yields nullptr. Replacing one byte with three can push the repaired text
    // past kMaxXmlBytes, and the reparse then also returns nullptr.
    return damaged ? bluetoothWithXmlData(repaired) : nullptr;
}

std::string BluetoothData::description() const {
    // The text of the record in its wire form.
    const auto bytes = xmlData();
    return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> BluetoothData::safeFilePath() const {
    // An empty file path is refused, while an empty relative path is allowed.
    return safePeerRelativePath(filepath, false);
}

std::optional<std::string> BluetoothData::safeRelativePath() const {
    return safePeerRelativePath(relativePath, true);
}

std::optional<std::string> BluetoothData::safeOtherName() const {
    return safePeerName(otherName);
}

std::optional<std::string> safePeerName(std::string_view name) {
    // NUL is refused before sanitizing. Callers that need the name unchanged compare the result
    // with their input.
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return sanitizeOutsideName(name);
}

std::optional<std::string> safePeerRelativePath(std::string_view path, bool allowEmpty) {
    // A backslash is refused, so '/' remains the only separator.
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string result;
    std::size_t from = 0;
    // The loop runs to from == size so that the last component is read. npos is clamped to the
    // size, and empty components are dropped. "a//b/" therefore yields "a/b", and "/a" yields "a".
    while (from <= path.size()) {
        const auto slash = std::min(path.find('/', from), path.size());
        const auto part = path.substr(from, slash - from);
        from = slash + 1;
        if (part.empty())
            continue;
        const auto safe = sanitizeOutsideName(part);
        // A component the sanitizer would reject or alter makes the whole path fail.
        if (!safe || *safe != part)
            return std::nullopt;
        if (!result.empty())
            result += '/';
        result += part;
    }
    // Input such as "" or "///" leaves an empty result, which is accepted only with allowEmpty.
    if (result.empty() && !allowEmpty)
        return std::nullopt;
    return result;
}

} // namespace vx
