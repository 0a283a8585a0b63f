/*
 * Files transfer records as property lists under History/<peer>/<day>/<time>.plist in the store's
 * system folder, and lists, reads and removes them. Saving first tries HistoryXml, which writes
 * the plist text directly for dictionaries, arrays, text, integers and booleans. When it meets
 * anything else it returns false, and the record is rebuilt as a Value and written by the library.
 * Peer names from outside must be one safe path component, and read and remove accept only paths
 * inside the history folder.
 */
#include "transfer/session/PeerHistoryStore.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileKindTable.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "transfer/session/BluetoothData.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace vx {
namespace {

namespace fs = std::filesystem;

// The folder used when the display name is no usable folder name ("", "..", a NUL).
constexpr std::string_view kUnnamedPeer = "Unknown";

using HistoryValue = platform::foundation::Value;

// A record of a transfer of many items took longer to write through the property-list library than
// the transfer of its last thousand items: records hold only dictionaries, arrays, text, integers
// and booleans, written here directly. False for anything else (other kinds, text XML cannot carry
// as it is), which the library then writes.
class HistoryXml {
public:
    // About 320 bytes per item plus the header: a record of 1000 items starts with 320256 bytes
    // reserved and seldom grows.
    explicit HistoryXml(std::size_t items) { out_.reserve(256 + items * 320); }

    // `list` writes the list's value at depth 1.
    template <typename List>
    bool record(const HistoryValue::Dictionary& header, std::string_view listKey, List&& list) {
        // Fixed plist prologue declaring UTF-8; escaped() checks any non-ASCII text for valid
        // UTF-8 before writing it.
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
                "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
                "version=\"1.0\">\n<dict>\n";
        // The header's members and the list, in the key order a dictionary keeps.
        bool listDone = false;
        for (const auto& [key, member] : header) {
            // This is the first header key not before the list key in byte order, so the list is
            // written here, ahead of that key.
            if (!listDone && std::string_view(key).compare(listKey) >= 0) {
                if (!(this->key(listKey, 1) && list()))
                    return false;
                listDone = true;
                // A header entry under the list key itself is dropped, and the list takes its
                // place.
                if (key == listKey)
                    continue;
            }
            // A null member is left out entirely, key included, since a plist has no null.
            if (!member.isNull() && !(this->key(key, 1) && value(member, 1)))
                return false;
        }
        // Reached when no header key sorts at or after the list key. For example, keys "Action
        // Type" and "Display Name" with list key "History_List" both compare lower, so the list is
        // written last.
        if (!listDone && !(key(listKey, 1) && list()))
            return false;
        out_ += "</dict>\n</plist>\n";
        return true;
    }

    const std::string& text() const { return out_; }

    // Null members are skipped, so the written array can be shorter than members.
    bool array(const HistoryValue::Array& members, int depth) {
        indent(depth);
        if (members.empty()) {
            out_ += "<array/>\n";
            return true;
        }
        out_ += "<array>\n";
        for (const auto& member : members)
            if (!member.isNull() && !value(member, depth + 1))
                return false;
        indent(depth);
        out_ += "</array>\n";
        return true;
    }

    // An array of dictionaries given as their members, as array() writes one of Values.
    bool items(std::size_t count, const PeerHistoryStore::Items& item, int depth) {
        indent(depth);
        if (count == 0) {
            out_ += "<array/>\n";
            return true;
        }
        out_ += "<array>\n";
        // Each item is asked for once, by index in order 0 to count-1. Its members come back as
        // name and variant pairs, and each variant is written through the matching scalar
        // overload.
        for (std::size_t index = 0; index < count; ++index) {
            const auto members = item(index);
            indent(depth + 1);
            // An item with no members is written as an empty dict rather than skipped, so the
            // array keeps exactly count entries.
            if (members.empty()) {
                out_ += "<dict/>\n";
                continue;
            }
            out_ += "<dict>\n";
            for (const auto& [name, member] : members)
                if (!(key(name, depth + 2) &&
                      std::visit([&](auto v) { return scalar(v, depth + 2); }, member)))
                    return false;
            indent(depth + 1);
            out_ += "</dict>\n";
        }
        indent(depth);
        out_ += "</array>\n";
        return true;
    }

private:
    // One tab per nesting level.
    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

    bool key(std::string_view name, int depth) {
        indent(depth);
        out_ += "<key>";
        if (!escaped(name))
            return false;
        out_ += "</key>\n";
        return true;
    }

    // Any kind not handled below returns false, which sends the whole record to the library
    // writer.
    bool value(const HistoryValue& member, int depth) {
        switch (member.kind()) {
        case HistoryValue::Kind::Dictionary: {
            indent(depth);
            if (member.asDictionary().empty()) {
                out_ += "<dict/>\n";
                return true;
            }
            out_ += "<dict>\n";
            for (const auto& [name, inner] : member.asDictionary())
                if (!inner.isNull() && !(key(name, depth + 1) && value(inner, depth + 1)))
                    return false;
            indent(depth);
            out_ += "</dict>\n";
            return true;
        }
        case HistoryValue::Kind::Array:
            return array(member.asArray(), depth);
        case HistoryValue::Kind::String:
            return scalar(std::string_view(member.asString()), depth);
        case HistoryValue::Kind::Integer:
            return scalar(member.asInteger(), depth);
        case HistoryValue::Kind::Boolean:
            return scalar(member.asBool(), depth);
        default:
            return false;
        }
    }

    bool scalar(std::string_view text, int depth) {
        indent(depth);
        out_ += "<string>";
        if (!escaped(text))
            return false;
        out_ += "</string>\n";
        return true;
    }

    // 24 chars hold any int64 in decimal (at most 20 with the sign), so to_chars has room here.
    bool scalar(std::int64_t number, int depth) {
        char digits[24];
        const auto done = std::to_chars(digits, digits + sizeof digits, number);
        indent(depth);
        out_ += "<integer>";
        out_.append(digits, done.ptr);
        out_ += "</integer>\n";
        return true;
    }

    bool scalar(bool truth, int depth) {
        indent(depth);
        out_ += truth ? "<true/>\n" : "<false/>\n";
        return true;
    }

    // Markup characters by entity; controls, a NUL or broken UTF-8 are left to the library.
    bool escaped(std::string_view text) {
        // Most text (every key, most names) is printable ASCII without markup: taken whole.
        if (std::all_of(text.begin(), text.end(),
                        [](char c) { return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>'; })) {
            out_ += text;
            return true;
        }
        // Any byte below 0x20, or DEL, makes the writer give up on the whole record, tab and
        // newline included; the library then writes it.
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F)
                return false;
        }
        // U+FFFE and U+FFFF are no XML characters either.
        if (!isValidUtf8(text) || text.find("\xEF\xBF\xBE") != std::string_view::npos ||
            text.find("\xEF\xBF\xBF") != std::string_view::npos)
            return false;
        // Only &, < and > are replaced, since quotes need no escaping in element text. Bytes of
        // 0x80 and above pass as they are, after the UTF-8 check above.
        for (const char c : text) {
            if (c == '&')
                out_ += "&amp;";
            else if (c == '<')
                out_ += "&lt;";
            else if (c == '>')
                out_ += "&gt;";
            else
                out_ += c;
        }
        return true;
    }

    std::string out_;
};

// A record that could not be written is logged here; the caller tells its user.
bool loggedIfLost(bool written, std::size_t items, const std::string& error) {
    // Logs only: the write's result passes through unchanged as save's return value.
    if (!written)
        platform::foundation::log(platform::foundation::LogLevel::Warning,
                                  "history: a record of " + std::to_string(items) +
                                      " items was not kept: " + error);
    return written;
}

} // namespace

// Creates the folder on every call, so isHistoryPath, fileFor and removeAll each create it as a
// side effect.
std::string PeerHistoryStore::historyDirectory() const {
    const auto path = (fs::path(systemDirectory_()) / "History").string();
    FileOpertion::createDirectory(path);
    return path;
}

bool PeerHistoryStore::isHistoryPath(const std::string& path) const {
    // An empty path is refused before liesInside. Any path that liesInside places under History
    // passes, whether file or folder.
    return !path.empty() && liesInside(historyDirectory(), fs::path(path));
}

std::string PeerHistoryStore::fileFor(const Value::Dictionary& header, Date now) const {
    const auto found = header.find(std::string(nameKey_));
    const auto name = found == header.end() ? std::string() : found->second.asString();
    // The display name comes from the peer: it names one folder here, never a path.
    const auto peer = safePeerName(name).value_or(std::string(kUnnamedPeer));
    const auto peerFolder = fs::path(historyDirectory()) / peer;
    FileOpertion::createDirectory(peerFolder.string());
    // One formatter for both names (making one costs more than the folders): the day is the time's
    // text up to its space.
    const auto time = CommonUtil::dateToString(now, "yyyy-MM-dd HH:mm:ss");
    // With the pattern yyyy-MM-dd HH:mm:ss, the day folder is the text before the space and the
    // file is the whole text plus ".plist". Two saves for one peer within the same second name the
    // same file.
    const auto dateFolder = peerFolder / time.substr(0, time.find(' '));
    FileOpertion::createDirectory(dateFolder.string());
    return (dateFolder / (time + ".plist")).string();
}

// The file name is fixed before writing, so the folders exist even when the write then fails.
bool PeerHistoryStore::save(const Value::Dictionary& header, const Value::Array& lists, Date now) const {
    const auto file = fileFor(header, now);
    HistoryXml xml(lists.size());
    std::string error;
    bool written = false;
    // If the direct writer fails partway, its text is simply dropped. The library then writes the
    // record from a copy of the header, with the list set under listKey_.
    if (xml.record(header, listKey_, [&] { return xml.array(lists, 1); })) {
        written = platform::foundation::writeFileAtomically(file, xml.text(), &error);
    } else {
        // A copy, so the caller's header is untouched; the list replaces any header value under
        // the same key.
        Value record(header);
        record.mutableDictionary()[std::string(listKey_)] = Value(lists);
        written = record.writeToFile(file, &error);
    }
    return loggedIfLost(written, lists.size(), error);
}

bool PeerHistoryStore::save(const Value::Dictionary& header, std::size_t count, const Items& items,
                            Date now) const {
    HistoryXml xml(count);
    // fileFor is called only on this path; on the fallback, the Value overload calls it, so the
    // folders are made once either way.
    if (xml.record(header, listKey_, [&] { return xml.items(count, items, 1); })) {
        std::string error;
        return loggedIfLost(
            platform::foundation::writeFileAtomically(fileFor(header, now), xml.text(), &error), count,
            error);
    }
    // Text the direct writer leaves to the library: the list is made after all.
    Value::Array lists;
    // The items are fetched from the callback a second time, so items must return the same members
    // for an index when called again.
    lists.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        Value::Dictionary item;
        for (const auto& [name, member] : items(index))
            item[std::string(name)] = std::visit([](auto v) { return Value(v); }, member);
        lists.emplace_back(std::move(item));
    }
    // The Value overload tries the direct writer once more on the built list before it falls back
    // to the library.
    return save(header, lists, now);
}

std::vector<std::string> PeerHistoryStore::peers() const {
    std::vector<std::string> names;
    // Peer folder names come back as CommonUtil lists them, unchecked; filesOf checks each name
    // again.
    CommonUtil::foldersnameOfCurrentDirectory(historyDirectory(), names);
    return names;
}

std::vector<std::string> PeerHistoryStore::filesOf(std::string_view peer) const {
    std::vector<std::string> files;
    const auto name = safePeerName(peer);
    // Only a name that safePeerName leaves unchanged is accepted: "a/b" reduces to "b" and is
    // refused rather than redirected.
    if (!name || *name != peer)
        return files;
    // A kind table with only the plist extension, static so it is built once.
    static const FileKindTable plistOnly{{"plist", ""}};
    CommonUtil::filesInFolder((fs::path(historyDirectory()) / *name).string(), files, false, &plistOnly);
    return files;
}

std::vector<std::string> PeerHistoryStore::files() const {
    std::vector<std::string> files;
    // A peer folder whose name fails the check in filesOf adds no files.
    for (const auto& peer : peers()) {
        auto own = filesOf(peer);
        files.insert(files.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return files;
}

std::optional<PeerHistoryStore::Value::Dictionary> PeerHistoryStore::read(const std::string& path) const {
    if (!isHistoryPath(path))
        return std::nullopt;
    // A parse failure, or a root that is not a dictionary, gives nothing.
    auto value = Value::contentsOfFile(path);
    if (!value || !value->isDictionary())
        return std::nullopt;
    return value->asDictionary();
}

bool PeerHistoryStore::remove(const std::string& path) const {
    std::error_code ec;
    // symlink_status judges a link itself, not its target, so a dangling link still counts as
    // present; an error in ec reads as absent.
    if (!isHistoryPath(path) || !fs::exists(fs::symlink_status(path, ec)))
        return false;
    FileOpertion::deleteFile(path);
    // The result says the path existed inside History; deleteFile's own outcome is not consulted.
    return true;
}

bool PeerHistoryStore::removeAll() const {
    // historyDirectory() creates the folder just before it is deleted, and the call returns true
    // in every case.
    FileOpertion::deleteFile(historyDirectory());
    return true;
}

// The same single-component check as filesOf. symlink_status makes a symlink named like a peer
// fail is_directory, so only a real folder is removed.
bool PeerHistoryStore::removePeer(std::string_view peer) const {
    const auto name = safePeerName(peer);
    if (!name || *name != peer)
        return false;
    const auto folder = fs::path(historyDirectory()) / *name;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return false;
    FileOpertion::deleteFile(folder.string());
    return true;
}

} // namespace vx
