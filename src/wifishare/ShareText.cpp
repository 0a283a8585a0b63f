#include "wifishare/ShareText.hpp"

#include "platform/foundation/StringTable.hpp"

#include <cmath>
#include <cstdio>

namespace vx {

std::string ShareText::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                out += buffer;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

namespace {

void field(std::string& out, std::string_view name, std::string_view value, bool first = false) {
    if (!first)
        out += ',';
    out += '\'';
    out += name;
    out += "':'";
    out += ShareText::escape(value);
    out += '\'';
}

void number(std::string& out, std::string_view name, std::uint64_t value, bool first = false) {
    if (!first)
        out += ',';
    out += '\'';
    out += name;
    out += "':";
    out += std::to_string(value);
}

} // namespace

std::string ShareText::shortAnswer(bool isSame, bool isSecret, std::string_view guid, std::string_view detail,
                                   std::string_view dir) {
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
    std::string out = "{";
    out.reserve(128 + listing.items.size() * 96);
    number(out, "isSecret", listing.isSecret ? 1 : 0, true);
    number(out, "isSame", listing.isSame ? 1 : 0);
    number(out, "isDelete", 0);
    field(out, "guid", listing.guid);
    field(out, "detail", listing.detail);
    number(out, "root", listing.root ? 1 : 0);
    field(out, "title", listing.title);
    if (listing.isSame) {
        out += ",'items':[";
        std::uint64_t id = 0;
        for (const auto& item : listing.items) {
            if (id != 0)
                out += ',';
            out += '{';
            field(out, "name", item.name, true);
            number(out, "isdir", item.isdir ? 1 : 0);
            number(out, "id", id);
            number(out, "filesize", item.filesize);
            field(out, "modDate", item.modDate);
            out += '}';
            ++id;
        }
        out += ']';
    }
    field(out, "dir", listing.dir);
    out += '}';
    return out;
}

std::string ShareText::statusText(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return " ";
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
