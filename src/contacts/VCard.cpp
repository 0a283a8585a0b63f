/*
 * Builds vCard 3.0 text for an address-book record: the name fields, multi-value fields such as
 * emails and phones, dates and a base64 photo, each property on its own line ending in "\n".
 * Values pass through oneLine, and name-like parts also get ';' and '\' escaped, so no value can
 * add a line or a part. A label that matches a known stored label becomes a type parameter. Any
 * other label gets a numbered itemN. group with an X-ABLabel line. The number comes from a
 * thread-local counter that generateVCardStringWithRec resets to 0 for each card.
 */
#include "contacts/VCard.hpp"

#include "common/Base64.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/DateFormatter.hpp"

#include <algorithm>
#include <cctype>

namespace vx {

using Value = ABContact::Value;

namespace {

// The last item number handed out on this thread; nextItem increments it and then returns it, so a
// card's first item is 1.
thread_local std::int32_t counter = 0;

using platform::foundation::lowerAscii;

// A value never spans lines: a line break inside it would start a line of its own in the card
// (a nickname could add a phone number), so breaks are written as the two characters "\n".
std::string oneLine(std::string_view text) {
    // A CR LF pair gives one escape, not two, and a lone CR or LF gives one each. Example: a, CR,
    // LF, b, CR, c becomes a\nb\nc on one line, with literal backslashes.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value at key as a string, or "" when the key is absent.
std::string part(const Value& dictionary, std::string_view key) {
    const auto* v = dictionary.find(std::string(key));
    return v ? v->asString() : std::string();
}

std::string text(const std::optional<std::string>& v) {
    return v.value_or(std::string());
}

int nextItem() {
    counter = counter + 1;
    return counter;
}

std::string item(int n) {
    return "item" + std::to_string(n) + ".";
}

// The label goes under the same itemN. group as its value, so a reader can pair the two lines.
std::string labelLine(int n, std::string_view label) {
    return item(n) + "X-ABLabel:" + oneLine(label) + "\n";
}

const platform::foundation::DateFormatter& utcDay() {
    // Built once and shared; birthdays are written as a UTC day.
    static const platform::foundation::DateFormatter f("yyyy-MM-dd", "en_US_POSIX", "UTC");
    return f;
}

const platform::foundation::DateFormatter& localDay() {
    // Made on each use: the device's time zone may change while the process runs (and in tests).
    thread_local std::string zone;
    thread_local std::unique_ptr<platform::foundation::DateFormatter> f;
    const char* tz = std::getenv("TZ");
    // The formatter is rebuilt only when TZ differs from the value last seen on this thread; an
    // unset TZ counts as "".
    if (!f || zone != (tz ? tz : "")) {
        zone = tz ? tz : "";
        f = std::make_unique<platform::foundation::DateFormatter>("yyyy-MM-dd", "en_US_POSIX");
    }
    return *f;
}

} // namespace

std::int32_t VCard::itemCounter() {
    return counter;
}
void VCard::setItemCounter(std::int32_t value) {
    counter = value;
}

// Backslash-escapes ';' and '\' first, then line breaks, so the backslashes that oneLine adds are
// not doubled. Example: "Smith;Jr" becomes Smith\;Jr and stays a single part of N.
std::string VCard::escapePersonName(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return oneLine(out);
}

// Keeps letters and digits as isalnum judges them, plus - . _ ~ @. Every other byte becomes %XX in
// uppercase hex, so multi-byte text is escaped byte by byte. Example: "a b" gives a%20b, and ':'
// gives %3A.
std::string VCard::percentEscaped(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Home and work labels, compared lower-cased, become type parameters with no item number. Any
// other label, even an empty one, takes a new item number and an X-ABLabel line.
std::string VCard::emailToVcardField(const Value& value, std::string_view label) {
    const auto lower = lowerAscii(label);
    const auto address = oneLine(value.asString());
    if (lower == "_$!<home>!$_")
        return "EMAIL;type=INTERNET;type=HOME:" + address + "\n";
    if (lower == "_$!<work>!$_")
        return "EMAIL;type=INTERNET;type=WORK:" + address + "\n";
    const int n = nextItem();
    return item(n) + "EMAIL;type=INTERNET:" + address + "\n" + labelLine(n, label);
}

std::string VCard::phoneToVcardField(const Value& value, std::string_view label) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {"_$!<mobile>!$_", "CELL"},
        {"iphone", "IPHONE"},
        {"_$!<home>!$_", "HOME"},
        {"_$!<work>!$_", "WORK"},
        {"_$!<main>!$_", "MAIN"},
        {"_$!<homefax>!$_", "HOME;type=FAX"},
        {"_$!<workfax>!$_", "WORK;type=FAX"},
        {"_$!<pager>!$_", "PAGER"},
    };
    // The lower-cased label is matched against the table in order. Example: the label "iPhone"
    // gives TEL;type=IPHONE:.
    const auto lower = lowerAscii(label);
    const auto number = oneLine(value.asString());
    for (const auto& [stored, type] : types)
        if (lower == stored)
            return "TEL;type=" + std::string(type) + ":" + number + "\n";
    const int n = nextItem();
    return item(n) + "TEL:" + number + "\n" + labelLine(n, label);
}

// An address always takes an item number, because the X-ABADR line uses it even when no label line
// is written.
std::string VCard::addressToVcardField(const Value& value, std::string_view label) {
    const int n = nextItem();
    const auto lower = lowerAscii(label);
    const bool work = lower == "_$!<work>!$_";
    // The parts are escaped like the name's: a ";" inside a street would otherwise add a part, and
    // an address of more than seven parts is not read back at all.
    std::string lines = item(n) + "ADR;type=" + (work ? "WORK" : "HOME") + ":;;";
    // After the two empty leading parts (post-office box and extended address) come street, city,
    // state, ZIP and country, seven parts in all.
    for (const auto key : {ab::key::Street, ab::key::City, ab::key::State, ab::key::ZIP})
        lines += escapePersonName(part(value, key)) + ";";
    lines += escapePersonName(part(value, ab::key::Country)) + "\n";
    // A label line is written only for a non-empty label other than home and work.
    if (!work && lower != "_$!<home>!$_" && !label.empty())
        lines += labelLine(n, label);
    lines += item(n) + "X-ABADR:" + oneLine(part(value, ab::key::CountryCode)) + "\n";
    return lines;
}

std::string VCard::urlToVcardField(const Value& value, std::string_view label) {
    const auto lower = lowerAscii(label);
    const auto url = oneLine(value.asString());
    if (lower == "_$!<home>!$_")
        return "URL;type=HOME:" + url + "\n";
    if (lower == "_$!<work>!$_")
        return "URL;type=WORK:" + url + "\n";
    const int n = nextItem();
    return item(n) + "URL:" + url + "\n" + labelLine(n, label);
}

std::string VCard::imToVcardField(const Value& value, std::string_view label) {
    const auto service = oneLine(part(value, ab::key::Service));
    const auto user = percentEscaped(part(value, ab::key::Username));
    const auto lower = lowerAscii(label);
    // Home uses the lower-cased service name as the URI scheme and is marked pref, work always
    // uses xmpp, and any other label uses x-apple. The username is percent-escaped, so ':' or ';'
    // inside it stays part of the URI.
    if (lower == "_$!<home>!$_")
        return "IMPP;X-SERVICE-TYPE=" + service + ";type=HOME;type=pref:" + lowerAscii(service) + ":" + user +
               "\n";
    if (lower == "_$!<work>!$_")
        return "IMPP;X-SERVICE-TYPE=" + service + ";type=WORK:xmpp:" + user + "\n";
    const int n = nextItem();
    return item(n) + "IMPP;X-SERVICE-TYPE=" + service + ":x-apple:" + user + "\n" + labelLine(n, label);
}

std::string VCard::toVcardField(std::string_view field, const std::optional<Values>& items,
                                const std::vector<std::string>& labels) {
    // Nothing is written for a missing or empty list, or for an unknown field name.
    if (!items || items->empty())
        return {};
    std::string (*entry)(const Value&, std::string_view) = nullptr;
    if (field == "email")
        entry = emailToVcardField;
    else if (field == "phone")
        entry = phoneToVcardField;
    else if (field == "address")
        entry = addressToVcardField;
    else if (field == "url")
        entry = urlToVcardField;
    else if (field == "im")
        entry = imToVcardField;
    else
        return {};
    std::string lines;
    for (std::size_t i = 0; i < items->size(); ++i)
        lines += entry((*items)[i], i < labels.size() ? std::string_view(labels[i]) : std::string_view());
    return lines;
}

std::string VCard::anniversaryString(const std::optional<Values>& dates,
                                     const std::vector<std::string>& labels) {
    std::string lines;
    if (!dates)
        return lines;
    // Each date takes its own item number, and only the first is marked pref. A value that is not
    // a date writes an empty date. The label line is always written, empty when there is no label.
    for (std::size_t i = 0; i < dates->size(); ++i) {
        const int n = nextItem();
        const auto& v = (*dates)[i];
        lines += item(n) + "X-ABDATE" + (i == 0 ? ";type=pref" : "") + ":" +
                 (v.isDate() ? localDay().stringFromDate(v.asDate()) : std::string()) + "\n";
        lines += labelLine(n, i < labels.size() ? std::string_view(labels[i]) : std::string_view());
    }
    return lines;
}

std::string VCard::generateVCardStringWithRec(const ab::RecordRef& record) {
    // The counter is reset before the null check, so numbering restarts with every call.
    setItemCounter(0);
    if (!record)
        return {};
    const ABContact person(record);
    // Lines end in "\n", and nothing follows END:VCARD.
    std::string card = "BEGIN:VCARD\nVERSION:3.0\n";
    card += "N:" + escapePersonName(text(person.lastname())) + ";" +
            escapePersonName(text(person.firstname())) + ";" + escapePersonName(text(person.middlename())) +
            ";" + escapePersonName(text(person.prefix())) + ";" + escapePersonName(text(person.suffix())) +
            "\n";
    card += "FN:" + oneLine(text(person.compositeName())) + "\n";
    if (const auto v = person.nickname())
        card += "NICKNAME:" + oneLine(*v) + "\n";
    if (const auto v = person.firstnamephonetic())
        card += "X-PHONETIC-FIRST-NAME:" + oneLine(*v) + "\n";
    if (const auto v = person.lastnamephonetic())
        card += "X-PHONETIC-LAST-NAME:" + oneLine(*v) + "\n";
    const auto organization = person.organization();
    const auto department = person.department();
    // ORG is written when either the organization or the department exists; the missing one
    // becomes an empty part.
    if (organization || department)
        card +=
            "ORG:" + escapePersonName(text(organization)) + ";" + escapePersonName(text(department)) + "\n";
    if (const auto v = person.jobtitle())
        card += "TITLE:" + oneLine(*v) + "\n";
    card += toVcardField("email", person.emailArray(), person.emailLabels());
    card += toVcardField("phone", person.phoneArray(), person.phoneLabels());
    card += toVcardField("address", person.addressArray(), person.addressLabels());
    card += toVcardField("url", person.urlArray(), person.urlLabels());
    // IM entries are read from smsArray and smsLabels.
    card += toVcardField("im", person.smsArray(), person.smsLabels());
    if (const auto b = person.birthday())
        card += "BDAY;value=date:" + utcDay().stringFromDate(*b) + "\n";
    card += anniversaryString(person.anniversaryArray(), person.anniversaryLabels());
    if (const auto photo = person.thumbData())
        card += "PHOTO;ENCODING=b;TYPE=JPEG:" + base64Encoding(*photo) + "\n";
    card += "END:VCARD";
    return card;
}

std::string VCard::generateVCardStringWithRecID(ab::RecordID recordID) {
    // Opens an address book on each call. The result is "" when no book can be opened or no person
    // has recordID.
    const auto book = ab::AddressBook::create();
    if (!book)
        return {};
    const auto person = book->personWithRecordID(recordID);
    return person ? generateVCardStringWithRec(person) : std::string();
}

} // namespace vx
