/*
 * Turns a flat list of item paths into a sectioned Listing for one of four orders, and builds the
 * extension tables that the type order files items by. order() picks the builder from the display
 * type. The name and type orders fill a fixed set of titled sections and then drop the empty ones
 * along with their titles. The date and size orders compute one key per path and return a single
 * untitled section. Every keyed sort goes through sortByKey, which breaks ties on the path text,
 * so equal keys come out in the same order on each reload.
 */
#include "browser/ListingOrder.hpp"

#include "common/CommonUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/IcuUtf8.hpp"
#include "platform/foundation/StringTable.hpp"

#include <unicode/unistr.h>

#include <sys/stat.h>

#include <algorithm>
#include <compare>
#include <numeric>

namespace vx::browser {

namespace {

// The 26 letters A to Z plus "#"; this must match the 27 titles built in loadNameOrderSection.
constexpr int kLetterSections = 27;

// Sorts `paths` by a key computed once per item; ties fall back to the path text ascending.
template <class Key, class Less>
void sortByKey(std::vector<std::string>& paths, const std::vector<Key>& keys, Less less) {
    // Indices are sorted instead of paths so that keys[i] stays paired with paths[i]; `keys` needs
    // an entry for every path.
    std::vector<std::size_t> index(paths.size());
    std::iota(index.begin(), index.end(), std::size_t{0});
    // On a tie both `less` tests fail and the path decides, always ascending. For example, "/d/b"
    // and "/d/a", both 10 bytes, give "/d/a" first even in descending size order.
    std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
        if (less(keys[a], keys[b]))
            return true;
        if (less(keys[b], keys[a]))
            return false;
        return paths[a] < paths[b];
    });
    // Each path is moved out of its old slot, and the whole vector is replaced by the sorted copy.
    std::vector<std::string> sorted;
    sorted.reserve(paths.size());
    for (const auto i : index)
        sorted.push_back(std::move(paths[i]));
    paths = std::move(sorted);
}

// This is a plain byte comparison, so ASCII upper case sorts before lower case: "Zeta" comes
// before "alpha".
void sortByText(std::vector<std::string>& paths, bool ascending) {
    if (ascending)
        std::sort(paths.begin(), paths.end());
    else
        std::sort(paths.begin(), paths.end(), std::greater<>());
}

// ICU case folding gives "ABC" and "abc" the same key; StringPiece takes a 32-bit length, hence
// the cast.
std::string folded(std::string_view text) {
    return platform::foundation::utf8Of(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
            .foldCase());
}

// Walks backwards so that erasing slot i does not shift slots still to be visited. The title at
// the same index goes too, which keeps one title per remaining section.
void dropEmptySections(Listing& listing) {
    for (std::size_t i = listing.sections.size(); i-- > 0;) {
        if (listing.sections[i].empty()) {
            listing.sections.erase(listing.sections.begin() + static_cast<std::ptrdiff_t>(i));
            if (listing.collation)
                listing.collation->erase(listing.collation->begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// An empty input gives no sections at all rather than one empty section, and no titles.
Listing oneSection(std::vector<std::string> paths) {
    Listing listing;
    if (!paths.empty())
        listing.sections.push_back(std::move(paths));
    return listing;
}

// Only membership is tested on these tables, so every value is left empty.
FileKindTable keysOf(std::initializer_list<const char*> keys) {
    FileKindTable table;
    for (const char* key : keys)
        table.emplace(key, "");
    return table;
}

} // namespace

std::size_t Listing::itemCount() const {
    std::size_t count = 0;
    for (const auto& section : sections)
        count += section.size();
    return count;
}

KindTables KindTables::initTypes() {
    KindTables kinds;
    kinds.imageTypes = USupportFile::imageExtension();
    kinds.docsTypes =
        keysOf({"pdf", "txt", "doc", "ppt", "xls", "docx", "xlsx", "pptx", "rtf", "pub", "csv"});
    kinds.mediaTypes = keysOf(
        {"aa",   "aac",  "a52",  "ac3",  "aif", "aifc", "aiff", "au",   "snd",  "cda", "cue", "dis", "diswav",
         "fla",  "flac", "mid",  "midi", "rmi", "ape",  "mac",  "mp1",  "mp2",  "mp3", "mpa", "m4a", "mpc",
         "ra",   "tak",  "tta",  "ogg",  "wav", "wma",  "m3u",  "ttbl", "ttpl", "wmv", "asf", "asx", "rm",
         "rmvb", "mpg",  "mpeg", "mpe",  "3gp", "mov",  "mp4",  "m4v",  "avi",  "dat", "mkv", "flv", "vob"});
    return kinds;
}

// In descending order the titles run "#", "Z" … "A".
Listing ListingOrder::loadNameOrderSection(std::vector<std::string> paths, bool ascending) {
    Listing listing;
    listing.collation.emplace();
    for (char c = 'A'; c <= 'Z'; ++c)
        listing.collation->push_back(std::string(1, c));
    listing.collation->push_back("#");
    if (!ascending)
        std::reverse(listing.collation->begin(), listing.collation->end());

    // Filing below keeps this order, so each letter section ends up sorted by full path text.
    sortByText(paths, ascending);
    listing.sections.resize(kLetterSections);
    for (auto& path : paths) {
        const int number = CommonUtil::getSectionNumber(CommonUtil::getFileName(path));
        // When descending, number n goes to kOtherSection - n, its mirror place under the reversed
        // titles; the result is used directly as an index into the 27 sections.
        const int section = ascending ? number : CommonUtil::kOtherSection - number;
        listing.sections[static_cast<std::size_t>(section)].push_back(std::move(path));
    }
    dropEmptySections(listing);
    return listing;
}

Listing ListingOrder::loadDateSection(std::vector<std::string> paths, bool ascending) {
    using Date = CommonUtil::Date;
    std::vector<Date> keys;
    keys.reserve(paths.size());
    // An unreadable date becomes Date::min(), so that item comes first ascending and last
    // descending.
    for (const auto& path : paths)
        keys.push_back(CommonUtil::getFileModDate(path).value_or(Date::min()));
    if (ascending)
        sortByKey(paths, keys, std::less<>());
    else
        sortByKey(paths, keys, std::greater<>());
    return oneSection(std::move(paths));
}

Listing ListingOrder::loadFileSizeSection(std::vector<std::string> paths, bool ascending) {
    std::vector<std::uint64_t> keys;
    keys.reserve(paths.size());
    for (const auto& path : paths)
        keys.push_back(CommonUtil::getFileSize(path));
    if (ascending)
        sortByKey(paths, keys, std::less<>());
    else
        sortByKey(paths, keys, std::greater<>());
    return oneSection(std::move(paths));
}

int ListingOrder::typeSection(const std::string& path, const KindTables& kinds) {
    // lstat rather than stat: a link to a folder is filed by its extension, and a failed lstat
    // also falls through to the extension tests.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    // Lower-cased so that "PDF" matches the table key "pdf".
    const std::string extension = lowerAscii(CommonUtil::getFileExtension(path));
    if (kinds.docsTypes.contains(extension))
        return 1;
    if (kinds.mediaTypes.contains(extension))
        return 2;
    if (kinds.imageTypes.contains(extension))
        return 3;
    return 4;
}

Listing ListingOrder::loadTypeSection(std::vector<std::string> paths, bool ascending,
                                      const KindTables& kinds) {
    using platform::foundation::localizedString;
    Listing listing;
    // The five titles line up with typeSection's results 0 to 4. `ascending` does not reverse the
    // sections, only the order inside each one.
    listing.collation = std::vector<std::string>{localizedString("Dir"), localizedString("Docs"),
                                                 localizedString("Media"), localizedString("Img"), "#"};
    listing.sections.resize(5);
    for (auto& path : paths) {
        const int section = typeSection(path, kinds);
        listing.sections[static_cast<std::size_t>(section)].push_back(std::move(path));
    }
    dropEmptySections(listing);

    using Key = std::pair<std::string, std::string>; // folded extension, folded name
    // Extension is compared before name, so ascending puts "b.doc" before "a.txt" because "doc" <
    // "txt".
    for (auto& section : listing.sections) {
        std::vector<Key> keys;
        keys.reserve(section.size());
        for (const auto& path : section)
            keys.emplace_back(folded(CommonUtil::getFileExtension(path)),
                              folded(CommonUtil::getFileName(path)));
        if (ascending)
            sortByKey(section, keys, std::less<>());
        else
            sortByKey(section, keys, std::greater<>());
    }
    return listing;
}

Listing ListingOrder::order(std::int32_t displayType, std::vector<std::string> paths, bool ascending,
                            const KindTables& kinds) {
    switch (displayType) {
    case DisplayBySize:
        return loadFileSizeSection(std::move(paths), ascending);
    case DisplayByType:
        return loadTypeSection(std::move(paths), ascending, kinds);
    case DisplayByDate:
        return loadDateSection(std::move(paths), ascending);
    default:
        return loadNameOrderSection(std::move(paths), ascending);
    }
}

} // namespace vx::browser
