/*
 * Builds the share's reply texts by appending straight into either a std::string or a byte vector
 * through the templated put helpers, so listing() and listingBytes() share one writer. field()
 * writes a quoted, escaped name/value pair and number() an unquoted decimal one, and each adds a
 * leading comma unless told it is first in its object. listingInto() fixes the key order and
 * writes the items array only when isSame. statusText() builds the localized progress line.
 */
#include "wifishare/ShareText.hpp"

#include "platform/foundation/StringTable.hpp"

#include <cmath>
#include <cstdio>

namespace vx {

namespace {

template <class Out> void put(Out& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

template <class Out> void put(Out& out, char ch) {
    // The cast turns the char into the container's element type, so a byte vector receives the
    // same byte value that a string would.
    out.push_back(static_cast<typename Out::value_type>(ch));
}

// Escapes straight into the answer: a list of many names makes no string per name.
template <class Out> void escapeInto(Out& out, std::string_view text) {
    for (const char ch : text) {
        // The byte is taken as unsigned, so bytes of multibyte UTF-8 (0x80 and up) compare above
        // 0x20 and are copied unchanged rather than escaped.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\':
            put(out, "\\\\");
            break;
        case '\'':
            put(out, "\\'");
            break;
        case '\n':
            put(out, "\\n");
            break;
        case '\r':
            put(out, "\\r");
            break;
        case '\t':
            put(out, "\\t");
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                put(out, std::string_view(buffer));
            } else {
                put(out, ch);
            }
        }
    }
}

template <class Out> void field(Out& out, std::string_view name, std::string_view value, bool first = false) {
    if (!first)
        put(out, ',');
    put(out, '\'');
    put(out, name);
    put(out, "':'");
    escapeInto(out, value);
    put(out, '\'');
}

template <class Out> void number(Out& out, std::string_view name, std::uint64_t value, bool first = false) {
    if (!first)
        put(out, ',');
    put(out, '\'');
    put(out, name);
    put(out, "':");
    char digits[24];
    // n is the digit count written; the largest 64-bit value has 20 digits, so 24 bytes hold any
    // value.
    const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    put(out, std::string_view(digits, static_cast<std::size_t>(n)));
}

template <class Out> void listingInto(Out& out, const ShareText::Listing& listing) {
    // A size guess of 128 bytes for the header and 96 per item; longer names just make the buffer
    // grow.
    out.reserve(128 + listing.items.size() * 96);
    put(out, '{');
    number(out, "isSecret", listing.isSecret ? 1 : 0, true);
    number(out, "isSame", listing.isSame ? 1 : 0);
    number(out, "isDelete", 0);
    field(out, "guid", listing.guid);
    field(out, "detail", listing.detail);
    number(out, "root", listing.root ? 1 : 0);
    field(out, "title", listing.title);
    if (listing.isSame) {
        put(out, ",'items':[");
        // id is the item's position in items, counting 0, 1, 2 in order, and the first item (id 0)
        // is the only one written without a leading comma.
        std::uint64_t id = 0;
        for (const auto& item : listing.items) {
            if (id != 0)
                put(out, ',');
            put(out, '{');
            field(out, "name", item.name, true);
            number(out, "isdir", item.isdir ? 1 : 0);
            number(out, "id", id);
            number(out, "filesize", item.filesize);
            field(out, "modDate", item.modDate);
            // The partial key is left out entirely when partialOf is 0.
            if (item.partialOf != 0)
                number(out, "partial", item.partialOf);
            put(out, '}');
            ++id;
        }
        put(out, ']');
    }
    // dir is written last, after the items array when there is one.
    field(out, "dir", listing.dir);
    put(out, '}');
}

} // namespace

std::string ShareText::escape(std::string_view text) {
    std::string out;
    // The extra 8 bytes leave room for a few escapes before the string must grow.
    out.reserve(text.size() + 8);
    escapeInto(out, text);
    return out;
}

std::string ShareText::shortAnswer(bool isSame, bool isSecret, std::string_view guid, std::string_view detail,
                                   std::string_view dir) {
    // Unlike listing(), this answer has no isDelete, root, title or items keys.
    std::string out = "{";
    number(out, "isSecret", isSecret ? 1 : 0, true);
    number(out, "isSame", isSame ? 1 : 0);
    field(out, "guid", guid);
    field(out, "detail", detail);
    field(out, "dir", dir);
    out += '}';
    return out;
}

std::string ShareText::listing(const Listing& listing) {
    std::string out;
    listingInto(out, listing);
    return out;
}

std::vector<std::uint8_t> ShareText::listingBytes(const Listing& listing) {
    std::vector<std::uint8_t> out;
    listingInto(out, listing);
    return out;
}

std::string ShareText::statusText(std::uint64_t done, std::uint64_t total) {
    // A zero total gives a single blank, which also keeps the division below from dividing by
    // zero.
    if (total == 0)
        return " ";
    // Example: 1 done of 3 gives 33.33, rounded to 33 and printed as " 33.0%"; done above total
    // prints above 100%.
    const double percent = std::round(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " %.1f%%", percent);
    return platform::foundation::StringTable::localized("Loading...") + buffer;
}

std::string ShareText::status(const Status& status) {
    std::string out = "{";
    field(out, "date", status.date, true);
    field(out, "dir", status.dir);
    number(out, "currentSize", status.currentSize);
    number(out, "totalSize", status.totalSize);
    field(out, "status", status.status);
    field(out, "path", status.path);
    number(out, "isCancel", status.isCancel ? 1 : 0);
    number(out, "isFinished", status.isFinished ? 1 : 0);
    out += '}';
    return out;
}

} // namespace vx
