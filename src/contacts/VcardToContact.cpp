/*
 * Turns vCard text into new address-book persons and adds them to this object's book; it also
 * answers whether such persons already exist there. readFile bounds the file and hands its bytes
 * to readCards, which cuts the text into one piece per card. readCard then sends each line, by its
 * beginning, to a parse method. Those methods gather multi-values in a Card, and the Card's values
 * are set on the person at the end of the card. parseVCF adds the persons gathered in personList_
 * to addressBook_ and saves. Duplicate checks compare case-folded person keys held in the shared
 * instance's cache, and isHomeIM_/isWorkIM_ are cleared only when parseVCF starts.
 */
#include "contacts/VcardToContact.hpp"

#include "common/Base64.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/IcuUtf8.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

namespace vx {

using platform::foundation::log;
using platform::foundation::LogLevel;
using Value = ABContact::Value;
namespace property = ab::property;

namespace {

constexpr auto npos = std::string_view::npos;

// Compares byte by byte with std::tolower, so the sizes must match exactly; the cast to unsigned
// char keeps bytes above 127 valid arguments for tolower.
bool equalsCI(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// substr clamps to the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
bool startsWithCI(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsCI(text.substr(0, prefix.size()), prefix);
}

// A plain scan that tries every start position, costing text size times needle size. An empty
// needle gives back `from` the way std::string_view::find does.
std::size_t findCI(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.empty())
        return from <= text.size() ? from : npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (equalsCI(text.substr(i, needle.size()), needle))
            return i;
    return npos;
}

// For "EMAIL;type=INTERNET:a:b" this gives "a:b", while afterLastColon gives "b"; a line with no
// colon gives "" in both.
std::string_view afterFirstColon(std::string_view line) {
    const auto at = line.find(':');
    return at == npos ? std::string_view() : line.substr(at + 1);
}

std::string_view afterLastColon(std::string_view line) {
    const auto at = line.rfind(':');
    return at == npos ? std::string_view() : line.substr(at + 1);
}

// The text strictly between the first `a` and the first `b` after it; "" when either is missing.
std::string_view between(std::string_view text, std::string_view a, std::string_view b,
                         bool ignoreCase = false) {
    // The search for `b` begins after `a`, so the two marks may be the same: between("a:b:c", ":",
    // ":") gives "b".
    const auto start = ignoreCase ? findCI(text, a) : text.find(a);
    if (start == npos)
        return {};
    const auto from = start + a.size();
    const auto end = ignoreCase ? findCI(text, b, from) : text.find(b, from);
    if (end == npos)
        return {};
    return text.substr(from, end - from);
}

std::string trimmed(std::string_view text) {
    return StringUtil::trimNewLine(text);
}

// Falls back to the undecoded text when decoding fails or the bytes are not UTF-8, so "a%40b"
// becomes "a@b" but an escape that yields invalid UTF-8 stays as written.
std::string percentDecodedUtf8(std::string_view text) {
    auto decoded = percentDecode(text);
    if (decoded && isValidUtf8(*decoded))
        return *decoded;
    return std::string(text);
}

// A name matching one of the five services case-insensitively comes back in the constant's
// spelling. Any other name is returned unchanged, and callers drop the entry when the result is
// empty.
std::string serviceName(std::string_view service) {
    for (const auto known :
         {ab::service::MSN, ab::service::Yahoo, ab::service::AIM, ab::service::ICQ, ab::service::Jabber})
        if (equalsCI(service, known))
            return std::string(known);
    return std::string(service);
}

// ICU case folding, so the duplicate check ignores case for non-ASCII letters too, not only A–Z.
std::string folded(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    u.foldCase();
    return platform::foundation::utf8Of(u);
}

// One formatter per thread, built again whenever the TZ variable differs from the zone it was
// built for, so parsed days follow the current zone; the fixed POSIX locale keeps "yyyy-MM-dd"
// from depending on user settings.
const platform::foundation::DateFormatter& localDayParser() {
    thread_local std::string zone;
    thread_local std::unique_ptr<platform::foundation::DateFormatter> f;
    const char* tz = std::getenv("TZ");
    if (!f || zone != (tz ? tz : "")) {
        zone = tz ? tz : "";
        f = std::make_unique<platform::foundation::DateFormatter>("yyyy-MM-dd", "en_US_POSIX");
    }
    return *f;
}

// Taken by the duplicate checks of imports on workers as well as by the main thread.
std::atomic<std::shared_ptr<VcardToContact>> sharedInstance;

} // namespace

// The person being filled while one card is read; multi-values are gathered here and set once at
// the end of the card, so a card with very many entries costs linear time.
struct VcardToContact::Card {
    // person is the record being filled, multis holds one multi-value per property until the card
    // ends, and photoTaken keeps the picture from being cut more than once.
    RecordRef person;
    std::map<ab::PropertyID, ab::MultiValue> multis;
    bool photoTaken = false;
};

VcardToContact::VcardToContact() : VcardToContact(ab::AddressBook::create()) {}

VcardToContact::VcardToContact(Book book) : addressBook_(std::move(book)) {}

std::shared_ptr<VcardToContact> VcardToContact::shareContact() {
    auto shared = sharedInstance.load();
    if (shared)
        return shared;
    // The shared instance gets a null Book rather than an opened one; it serves only for its
    // allPersons_ key cache. An instance that loses the race is discarded.
    auto made = std::make_shared<VcardToContact>(Book());
    // The first one made wins; `shared` then holds it.
    return sharedInstance.compare_exchange_strong(shared, made) ? made : shared;
}

// True from the first shareContact until cleanup.
bool VcardToContact::isShareContact() {
    return sharedInstance.load() != nullptr;
}

// Only the global reference is dropped: callers still holding the old instance keep it alive, and
// the next shareContact makes a new one with an empty cache.
void VcardToContact::cleanup() {
    sharedInstance.store(nullptr);
}

// One folded key per person in book order; equal keys are kept, not merged.
std::vector<std::string> VcardToContact::personKeys(const Book& book) {
    std::vector<std::string> keys;
    for (const auto& person : allPeople(book))
        keys.push_back(folded(getPersonString(person)));
    return keys;
}

// isRecordInAddressBook reads only shareContact()'s cache, so filling it ahead of time matters
// only on that instance.
void VcardToContact::generateAllPersons(const Book& book) {
    allPersons_.set(personKeys(book));
}

void VcardToContact::cleanAllPersons() {
    allPersons_.clear();
}

// With a null book a new address book is opened on each call; if that fails too, the list is
// empty.
std::vector<ab::RecordRef> VcardToContact::allPeople(const Book& book) {
    if (book)
        return book->people();
    const auto fresh = ab::AddressBook::create();
    return fresh ? fresh->people() : std::vector<RecordRef>();
}

// Every person is removed first and then one save is made; the result is the save's. A null book
// removes nothing and gives false.
bool VcardToContact::deletePerson(const std::vector<RecordRef>& persons, const Book& book) {
    if (!book)
        return false;
    for (const auto& person : persons)
        book->removeRecord(person);
    return book->save();
}

// Unlike deletePerson, this does not call save.
void VcardToContact::emptyAddressBook() {
    if (!addressBook_)
        return;
    for (const auto& person : addressBook_->people())
        addressBook_->removeRecord(person);
}

void VcardToContact::releaseRecord() {
    personRecord_.reset();
}

// For first name "Ann", last name "Lee", phone "555" and email "a@x" the key is " Ann;
// Lee;555,;a@x,". Empty parts leave no mark, so the same word as first or as middle name gives the
// same key, while a different order of phones or emails gives a different key.
std::string VcardToContact::getPersonString(const RecordRef& person) {
    if (!person)
        return {};
    const ABContact contact(person);
    std::string key;
    for (const auto& part : {contact.prefix(), contact.firstname(), contact.middlename(), contact.lastname(),
                             contact.suffix(), contact.organization()})
        if (part && !part->empty())
            key += " " + *part + ";";
    if (const auto phones = contact.phoneArray())
        for (const auto& phone : *phones)
            key += phone.asString() + ",";
    key += ";";
    if (const auto emails = contact.emailArray())
        for (const auto& email : *emails)
            key += email.asString() + ",";
    return key;
}

// Fallback order: name parts joined by single spaces, then organization, then the first phone,
// email or URL, then the first address's parts, then the localized "No Name".
std::string VcardToContact::getPersonName(const RecordRef& person) {
    if (!person)
        return platform::foundation::localizedString("No Name");
    const ABContact contact(person);
    std::string name;
    for (const auto& part :
         {contact.prefix(), contact.firstname(), contact.middlename(), contact.lastname(), contact.suffix()})
        if (part && !part->empty())
            name += (name.empty() ? "" : " ") + *part;
    if (name.empty())
        name = contact.organization().value_or(std::string());
    const auto first = [](const std::optional<ABContact::Values>& values) {
        return values && !values->empty() ? values->front().asString() : std::string();
    };
    if (name.empty())
        name = first(contact.phoneArray());
    if (name.empty())
        name = first(contact.emailArray());
    if (name.empty())
        name = first(contact.urlArray());
    if (name.empty()) {
        if (const auto addresses = contact.addressArray(); addresses && !addresses->empty()) {
            const auto& a = addresses->front();
            const auto get = [&](std::string_view k) {
                const auto* v = a.find(std::string(k));
                return v ? v->asString() : std::string();
            };
            name = get(ab::key::Country) + " " + get(ab::key::Street) + " " + get(ab::key::City) + " " +
                   get(ab::key::State) + " " + get(ab::key::ZIP);
        }
    }
    if (name.empty())
        name = platform::foundation::localizedString("No Name");
    return name;
}

bool VcardToContact::isRecordInAddressBook(const RecordRef& person, const Book& book) {
    // The loader builds keys from `book` for the shared cache, which decides when to call it; the
    // lookup uses the shared instance whichever instance's book is passed.
    return shareContact()->allPersons_.contains(folded(getPersonString(person)),
                                                [&] { return personKeys(book); });
}

// Stops at the first person found; an empty list gives false.
bool VcardToContact::isRecordInAddressBookWithList(const std::vector<RecordRef>& persons, const Book& book) {
    for (const auto& person : persons)
        if (isRecordInAddressBook(person, book))
            return true;
    return false;
}

// "Lee;Ann;;Dr.;" gives five parts: "Lee", "Ann", "", "Dr.", "". "O\;Brien;A" gives "O;Brien" and
// "A". An empty text still gives one empty part, and a lone trailing backslash is kept as it
// stands.
std::vector<std::string> VcardToContact::nameParse(std::string_view text) {
    // "\;" and "\," stand for themselves; "\\" (written for a backslash inside a part) for one
    // backslash; the text is split at every other ";".
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() &&
            (text[i + 1] == ';' || text[i + 1] == ',' || text[i + 1] == '\\')) {
            parts.back() += text[++i];
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::optional<Value::Date> VcardToContact::getDateFromValue(std::string_view text) {
    // Texts longer than 64 bytes are refused before parsing, as are empty ones.
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    return localDayParser().dateFromString(text);
}

std::string VcardToContact::trimPropertyValue(std::string_view text) {
    return trimmed(text);
}

// lastError_ is cleared first, so after a successful read it holds nothing left over from an
// earlier call.
bool VcardToContact::readFile(const std::string& path) {
    lastError_.clear();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        lastError_ = "cannot read the vCard file";
        return false;
    }
    // The size is checked before the buffer is allocated, so an oversized file is never loaded.
    if (size > kMaxFileBytes) {
        lastError_ = "vCard file is larger than 64 MiB";
        log(LogLevel::Warning, lastError_ + ": " + path);
        return false;
    }
    platform::foundation::InputFile in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) {
        lastError_ = "cannot read the vCard file";
        return false;
    }
    // True when at least one card piece was found; a refused text (nullopt) counts as zero.
    return readCards(bytes).value_or(0) > 0;
}

std::optional<std::size_t> VcardToContact::readCards(std::string_view text) {
    if (text.size() > kMaxFileBytes) {
        lastError_ = "vCard text is larger than 64 MiB";
        return std::nullopt;
    }
    // One byte that is not UTF-8 refuses the whole text.
    if (text.empty() || !isValidUtf8(text)) {
        lastError_ = "vCard text is empty or not UTF-8";
        return std::nullopt;
    }
    static constexpr std::string_view kEnd = "END:VCARD";
    std::vector<std::string_view> pieces;
    // Each piece runs from the previous "END:VCARD" up to the next, so it holds the BEGIN line and
    // anything before it. The end mark is matched case-sensitively and BEGIN case-insensitively.
    // For "BEGIN:VCARD\nN:Lee;Ann\nEND:VCARD\n" the one piece is "BEGIN:VCARD\nN:Lee;Ann\n".
    for (std::size_t start = 0;;) {
        const auto end = text.find(kEnd, start);
        if (end == npos)
            break; // text after the last end mark is no card
        const auto piece = text.substr(start, end - start);
        if (findCI(piece, "BEGIN:VCARD") != npos)
            pieces.push_back(piece);
        start = end + kEnd.size();
    }
    // The count is checked before any card is read, so a text with too many cards adds no person
    // at all.
    if (pieces.size() > kMaxCards) {
        lastError_ = "vCard text holds more than " + std::to_string(kMaxCards) + " cards";
        log(LogLevel::Warning, lastError_);
        return std::nullopt;
    }
    for (const auto piece : pieces)
        readCard(piece);
    // The count is of pieces found, each of which readCard turns into one person.
    return pieces.size();
}

void VcardToContact::readCard(std::string_view piece) {
    Card card;
    // personList_ is never cleared here, so each read appends to the persons of earlier reads.
    card.person = ab::Record::createPerson();
    personRecord_ = card.person;
    std::vector<std::string_view> lines;
    // `<=` lets a piece ending in "\n" give a last empty line, which matches no prefix and is
    // skipped.
    for (std::size_t start = 0; start <= piece.size();) {
        auto end = piece.find('\n', start);
        if (end == npos)
            end = piece.size();
        auto line = piece.substr(start, end - start);
        // Cards from other devices end their lines in CR LF; the CR belongs to no value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    // The order of tests matters. "N:" needs its colon so that "NICKNAME:" and "NOTE:" are not
    // taken as names, and the earlier prefixes are case-sensitive while those from "item" on are
    // not.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = lines[i];
        if (startsWith(line, "BEGIN") || startsWith(line, "END")) {
        } else if (startsWith(line, "N:")) {
            parseName(card, line);
        } else if (startsWith(line, "NICKNAME:")) {
            parseNickName(card, line);
        } else if (startsWith(line, "X-PHONETIC")) {
            parsePhoneTic(card, line);
        } else if (startsWith(line, "EMAIL;")) {
            parseEmail(card, line);
        } else if (startsWith(line, "PHOTO;")) {
            // The cut always starts at the card's first picture, so it is made once per card.
            if (card.photoTaken)
                continue;
            card.photoTaken = true;
            // The cut is made in the whole piece, not the line, because the picture's data runs
            // over the following lines. For "PHOTO;ENCODING=b:AAAA\n BBBB\nTEL;type=CELL:555",
            // between() reaches the next property's colon, and cutting at its last newline leaves
            // "AAAA\n BBBB".
            const auto p = findCI(piece, "PHOTO;");
            const auto r = piece.substr(p);
            std::string candidate = trimmed(between(r, ":", ":"));
            if (!candidate.empty()) {
                const auto lf = candidate.rfind('\n');
                candidate = lf == std::string::npos ? std::string()
                                                    : trimmed(std::string_view(candidate).substr(0, lf));
            }
            // No later colon or no newline before it: everything after the first colon of the
            // picture is taken instead.
            if (candidate.empty())
                candidate = trimmed(afterFirstColon(r));
            base64image_ = std::move(candidate);
            if (!base64image_.empty())
                parseImage(card, base64image_);
        } else if (startsWith(line, "TEL;")) {
            parsePhone(card, line);
        } else if (startsWithCI(line, "item")) {
            // A recognised item skips jumpCount more lines on top of the loop's own ++i. With
            // "item1.TEL" at i and its "item1.X-ABLabel" at i+1, i becomes i+2. An item that is
            // not recognised leaves its label line to be read as an item of its own.
            std::size_t jump = 0;
            if (parseItem(card, lines, i, jump))
                i += jump;
        } else if (startsWithCI(line, "URL")) {
            parseURL(card, line);
        } else if (startsWithCI(line, "ORG")) {
            parseCompany(card, line);
        } else if (startsWithCI(line, "TITLE")) {
            parseTitle(card, line);
        } else if (startsWithCI(line, "BDAY")) {
            parseDate(card, line);
        } else if (startsWithCI(line, "X-AIM")) {
            parseMessage(card, line, ab::service::AIM);
        } else if (startsWithCI(line, "X-YAHOO")) {
            parseMessage(card, line, ab::service::Yahoo);
        } else if (startsWithCI(line, "X-MSN")) {
            parseMessage(card, line, ab::service::MSN);
        } else if (startsWithCI(line, "X-ICQ")) {
            parseMessage(card, line, ab::service::ICQ);
        } else if (startsWithCI(line, "X-JABBER")) {
            parseMessage(card, line, ab::service::Jabber);
        } else if (startsWithCI(line, "IMPP;")) {
            parseIMPP(card, line);
        }
    }
    // Each property is set once, in PropertyID order, as std::map keeps it.
    for (const auto& [id, multi] : card.multis)
        card.person->setMultiValue(id, multi);
    // The list keeps the person after releaseRecord drops the member's reference.
    personList_.push_back(card.person);
    releaseRecord();
}

void VcardToContact::addMuitiValue(Card& card, ab::PropertyID id, Value value, std::string_view label) {
    // The first value of a property creates an empty multi-value of that property's type. Values
    // past kMaxEntriesPerProperty are dropped silently, and only string values are trimmed;
    // dictionaries and dates go in unchanged.
    auto [it, inserted] = card.multis.try_emplace(id, ab::propertyTypeOf(id));
    if (it->second.count() >= kMaxEntriesPerProperty)
        return;
    if (value.isString())
        value = Value(trimmed(value.asString()));
    it->second.add(std::move(value), std::string(label));
}

void VcardToContact::parseName(Card& card, std::string_view line) {
    // Everything after "N:": a colon inside a name part must not cut the parts that follow.
    const auto parts = nameParse(afterFirstColon(line));
    // Parts map in vCard N order: family;given;middle;prefix;suffix. Parts after the fifth are
    // ignored, and a later N: line overwrites earlier values.
    const ab::PropertyID ids[] = {property::LastName, property::FirstName, property::MiddleName,
                                  property::Prefix, property::Suffix};
    for (std::size_t i = 0; i < parts.size() && i < 5; ++i)
        card.person->setValue(ids[i], Value(parts[i]));
}

void VcardToContact::parseNickName(Card& card, std::string_view line) {
    card.person->setValue(property::Nickname, Value(trimmed(afterFirstColon(line))));
}

// Only first and last phonetic names are read; other X-PHONETIC lines are ignored.
void VcardToContact::parsePhoneTic(Card& card, std::string_view line) {
    ab::PropertyID id;
    if (startsWith(line, "X-PHONETIC-FIRST-NAME"))
        id = property::FirstNamePhonetic;
    else if (startsWith(line, "X-PHONETIC-LAST-NAME"))
        id = property::LastNamePhonetic;
    else
        return;
    card.person->setValue(id, Value(trimmed(afterFirstColon(line))));
}

void VcardToContact::parseEmail(Card& card, std::string_view line) {
    auto value = afterFirstColon(line);
    // The value ends at a second colon: "EMAIL;type=INTERNET:a@x:y" gives "a@x".
    if (const auto colon = value.find(':'); colon != npos)
        value = value.substr(0, colon);
    // WORK and HOME are searched case-sensitively in the whole line, the address included, and
    // WORK is tried first.
    const auto label = line.find("WORK") != npos   ? ab::label::Work
                       : line.find("HOME") != npos ? ab::label::Home
                                                   : ab::label::Other;
    addMuitiValue(card, property::Email, Value(value), label);
}

bool VcardToContact::parsePhone(Card& card, std::string_view line) {
    // The first marker found wins, so the FAX markers must come before the plain HOME and WORK
    // ones or fax numbers would get Home or Work labels. A TEL line with none of these markers is
    // dropped.
    static const std::pair<std::string_view, std::string_view> kinds[] = {
        {"TEL;type=CELL", ab::label::Mobile},
        {"TEL;type=IPHONE", ab::label::IPhone},
        {"TEL;type=PAGER", ab::label::Pager},
        {"TEL;type=HOME;type=FAX", ab::label::HomeFAX},
        {"TEL;type=WORK;type=FAX", ab::label::WorkFAX},
        {"TEL;type=HOME", ab::label::Home},
        {"TEL;type=WORK", ab::label::Work},
        {"TEL;type=MAIN", ab::label::Main},
        {"TEL;type=OTHER", ab::label::Other},
    };
    for (const auto& [marker, label] : kinds)
        if (findCI(line, marker) != npos) {
            addMuitiValue(card, property::Phone, Value(afterLastColon(line)), label);
            break;
        }
    return false;
}

bool VcardToContact::parseItem(Card& card, const std::vector<std::string_view>& lines, std::size_t i,
                               std::size_t& jumpCount) {
    // A jump of 1 skips the line after the item, which normally holds its X-ABLabel.
    jumpCount = 1;
    if (i + 1 >= lines.size())
        return false;
    const auto line = lines[i];
    const auto next = lines[i + 1];
    // "item2.ADR;type=HOME;type=pref:;;Street;City;..." gives "ADR;type=HOME;type=pref"; a line
    // with no dot or no colon after it gives "" and is not an item.
    const auto kind = between(line, ".", ":");
    if (kind.empty())
        return false;
    // "item1.X-ABLabel:_$!<HomePage>!$_" gives "HomePage"; a label the user typed has no such
    // marks and gives "".
    const auto labelWord = between(next, "_$!<", ">!$_");
    const std::string value = trimmed(afterLastColon(line));
    if (startsWithCI(kind, "TEL")) {
        addMuitiValue(card, property::Phone, Value(value), ab::label::Other);
    } else if (startsWithCI(kind, "URL")) {
        addMuitiValue(card, property::URL, Value(trimmed(afterFirstColon(line))),
                      equalsCI(labelWord, "HomePage") ? ab::label::HomePage : ab::label::Other);
    } else if (startsWithCI(kind, "EMAIL")) {
        addMuitiValue(card, property::Email, Value(value), ab::label::Other);
    } else if (startsWithCI(kind, "ADR")) {
        // After the first colon: a colon inside the street must not lose the address.
        const auto parts = nameParse(afterFirstColon(line));
        // Seven parts: PO box, extended, street, city, state, ZIP, country. The first two are not
        // kept, and any other count drops the address.
        if (parts.size() != 7)
            return false;
        std::string label;
        std::string code;
        // The dot exists here because `kind` is not empty, so group is the item prefix up to and
        // including its dot.
        const auto group = line.substr(0, line.find('.') + 1); // "item3."
        const auto isGroupLine = [&](std::size_t at, std::string_view name) {
            return at < lines.size() && startsWith(lines[at], group) &&
                   startsWithCI(lines[at].substr(group.size()), name);
        };
        // A jump of 2 skips both the label line and the country-code line. In the Other case the
        // line two below is taken as the code whatever it holds.
        if (equalsCI(labelWord, "Other")) {
            label = ab::label::Other;
            code = i + 2 < lines.size() ? std::string(afterLastColon(lines[i + 2])) : std::string();
            jumpCount = 2;
        } else if (isGroupLine(i + 1, "X-ABLabel:") && labelWord.empty() && isGroupLine(i + 2, "X-ABADR:")) {
            // A label the user typed sits between the address and its country code: keep both.
            label = trimmed(afterFirstColon(next));
            code = std::string(afterLastColon(lines[i + 2]));
            jumpCount = 2;
        } else {
            // No HOME, WORK or OTHER type means the address is dropped and no line is skipped.
            if (findCI(kind, "ADR;type=HOME") != npos)
                label = ab::label::Home;
            else if (findCI(kind, "ADR;type=WORK") != npos)
                label = ab::label::Work;
            else if (findCI(kind, "ADR;type=OTHER") != npos)
                label = ab::label::Other;
            else
                return false;
            // Here the country code comes from the very next line and the jump stays 1.
            code = std::string(afterLastColon(next));
        }
        Value::Dictionary address{
            {std::string(ab::key::Street), Value(trimmed(parts[2]))},
            {std::string(ab::key::City), Value(trimmed(parts[3]))},
            {std::string(ab::key::State), Value(trimmed(parts[4]))},
            {std::string(ab::key::ZIP), Value(trimmed(parts[5]))},
            {std::string(ab::key::Country), Value(trimmed(parts[6]))},
            {std::string(ab::key::CountryCode), Value(code)},
        };
        addMuitiValue(card, property::Address, Value(std::move(address)), label);
    } else if (startsWithCI(kind, "X-ABDATE")) {
        const auto date = getDateFromValue(value);
        // True even when the date does not parse, so its label line is still skipped.
        if (!date)
            return true;
        addMuitiValue(card, property::Date, Value(*date),
                      equalsCI(labelWord, "Other") ? ab::label::Other : ab::label::Anniversary);
    } else if (startsWithCI(kind, "IMPP")) {
        // For "item1.IMPP;X-SERVICE-TYPE=Jabber:xmpp:user%40host" the service is "Jabber" and the
        // user, after the last colon and decoding, is "user@host".
        const auto service = serviceName(between(line, ";X-SERVICE-TYPE=", ":"));
        if (service.empty())
            return true;
        parseMessage(card, percentDecodedUtf8(value), service, labelWord);
    } else {
        return false;
    }
    return true;
}

void VcardToContact::parseURL(Card& card, std::string_view line) {
    std::string_view label;
    // Only these two exact prefixes are read; any other URL line is dropped. The first colon keeps
    // the scheme.
    if (startsWith(line, "URL;type=HOME:"))
        label = ab::label::Home;
    else if (startsWith(line, "URL;type=WORK:"))
        label = ab::label::Work;
    else
        return;
    addMuitiValue(card, property::URL, Value(afterFirstColon(line)), label);
}

void VcardToContact::parseCompany(Card& card, std::string_view line) {
    const auto parts = nameParse(trimmed(afterFirstColon(line)));
    // nameParse always gives at least one part, so Organization is set even when empty; parts past
    // the department are ignored.
    if (!parts.empty())
        card.person->setValue(property::Organization, Value(parts[0]));
    if (parts.size() > 1)
        card.person->setValue(property::Department, Value(parts[1]));
}

void VcardToContact::parseTitle(Card& card, std::string_view line) {
    card.person->setValue(property::JobTitle, Value(trimmed(afterFirstColon(line))));
}

void VcardToContact::parseDate(Card& card, std::string_view line) {
    // A birthday that does not parse is ignored without a trace.
    if (const auto date = getDateFromValue(trimmed(afterFirstColon(line))))
        card.person->setValue(property::Birthday, Value(*date));
}

void VcardToContact::parseMessage(Card& card, std::string_view line, std::string_view service) {
    // "X-AIM;type=HOME;type=pref:name" gives "HOME"; with a single type parameter the type ends at
    // the colon instead. The user name is not percent-decoded on this path.
    auto type = trimmed(between(line, ";type=", ";"));
    if (type.empty())
        type = trimmed(between(line, ";type=", ":"));
    parseMessage(card, trimmed(afterLastColon(line)), service, type);
}

void VcardToContact::parseIMPP(Card& card, std::string_view line) {
    // The service must be followed by another ";" parameter;
    // "IMPP;type=HOME;X-SERVICE-TYPE=AIM:aim:x" yields no service and is dropped.
    const auto service = serviceName(between(line, "X-SERVICE-TYPE=", ";", true));
    if (service.empty())
        return;
    auto type = std::string(between(line, ";type=", ";", true));
    if (type.empty())
        type = std::string(between(line, ";type=", ":", true));
    parseMessage(card, percentDecodedUtf8(trimmed(afterLastColon(line))), service, type);
}

void VcardToContact::parseMessage(Card& card, std::string_view user, std::string_view service,
                                  std::string_view type) {
    // The flags live on the object and are cleared only by parseVCF, so across all cards read
    // since then only the first home and the first work account are kept; other types are not
    // limited.
    std::string_view label = ab::label::Other;
    if (equalsCI(type, "home")) {
        if (isHomeIM_)
            return;
        isHomeIM_ = true;
        label = ab::label::Home;
    } else if (equalsCI(type, "work")) {
        if (isWorkIM_)
            return;
        isWorkIM_ = true;
        label = ab::label::Work;
    }
    Value::Dictionary account{{std::string(ab::key::Service), Value(service)},
                              {std::string(ab::key::Username), Value(user)}};
    addMuitiValue(card, property::InstantMessage, Value(std::move(account)), label);
}

void VcardToContact::parseImage(Card& card, std::string_view base64) {
    // Four characters carry three bytes; text that cannot stay under the limit is not decoded.
    if (base64.size() / 4 * 3 > kMaxPhotoBytes * 2) {
        log(LogLevel::Warning, "vCard picture refused: larger than 16 MiB");
        base64image_.clear();
        return;
    }
    const auto bytes = dataWithBase64EncodedString(base64);
    base64image_.clear();
    if (bytes.empty())
        return;
    platform::foundation::Error error;
    // A refused picture is only logged; the person is kept without it.
    if (bytes.size() > kMaxPhotoBytes || !card.person->setImageData(bytes, &error))
        log(LogLevel::Warning,
            "vCard picture refused: " + (bytes.size() > kMaxPhotoBytes ? std::string("larger than 16 MiB")
                                                                       : error.localizedDescription()));
}

bool VcardToContact::isExists(const std::string& path) {
    // An unreadable file or one with no card also gives false, the same as finding no duplicate.
    if (!readFile(path))
        return false;
    return isRecordInAddressBookWithList(personList_, addressBook_);
}

bool VcardToContact::parseVCF(const std::string& path) {
    isHomeIM_ = false;
    isWorkIM_ = false;
    // The file is read only when the list is empty, so after isExists the same persons are used
    // again. A non-empty list from another file is imported instead, and `path` is then ignored.
    if (personList_.empty())
        readFile(path);
    // A file that gives no card imports nothing: that is a failure, not an empty success.
    if (personList_.empty() || !addressBook_)
        return false;
    auto* worker = platform::foundation::WorkerThread::current();
    for (const auto& person : personList_) {
        // Cancellation calls revert in place of save, so none of the added persons are saved.
        if (worker && worker->isCancelled()) {
            addressBook_->revert();
            return false;
        }
        addressBook_->addRecord(person);
    }
    platform::foundation::Error error;
    if (!addressBook_->save(&error)) {
        // personList_ is left as it is after both failure and success.
        lastError_ = error.localizedDescription();
        return false;
    }
    return true;
}

} // namespace vx
