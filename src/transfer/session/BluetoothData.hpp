#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One transfer message: what the bytes of a peer packet are. Plain fields, an XML writer and a
// reader. Records read from a peer are outside input: use the safe* accessors before any field
// becomes part of a path.
class BluetoothData {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Ptr = std::shared_ptr<BluetoothData>;

    // Message kinds.
    static constexpr std::int32_t kTypeFile = 0;
    static constexpr std::int32_t kTypeReply = 1;
    static constexpr std::int32_t kTypePhoto = 2;
    static constexpr std::int32_t kTypeContact = 3;

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t total = 0;
    std::uint64_t all = 0;
    // The sender's file's modification time in nanoseconds ("mt", written only when not 0): with its
    // size, how the receiver tells whether a partial copy it keeps is of this version of the file.
    // A peer that does not know the element ignores it.
    std::int64_t modified = 0;
    std::string filepath;
    std::string peerid;
    std::string relativePath;
    std::string uniqueid;
    std::string otherName;
    // How the item ended on the receiving side, in a reply that ends it ("oc", written only when
    // not empty): an ending's token, then a space and the name it got where that is not its own. A
    // peer that does not know the element ignores it, and one that does not say it is taken at its
    // result.
    std::string outcome;
    std::int32_t transferType = 0;
    std::int32_t transferResult = 0;
    bool isDir = false;
    std::int32_t num = 0;

    // The record as an XML document (root "r", one child per field, fixed order).
    Bytes xmlData() const;
    // The same bytes appended to out, written directly (no document is built on the way).
    void appendXmlData(Bytes& out) const;
    // The same bytes through the XML document writer; the direct writer falls back to it for text
    // it does not escape itself.
    Bytes domXmlData() const;
    // nullptr when the bytes are not XML, are larger than kMaxXmlBytes, or the root has no "e".
    static Ptr bluetoothWithXmlData(std::span<const std::uint8_t> data);
    // The same through the XML document reader; bluetoothWithXmlData reads the direct writer's own
    // layout itself and hands anything else to it.
    static Ptr domBluetoothWithXmlData(std::span<const std::uint8_t> data);
    // As bluetoothWithXmlData for XML whose text holds characters XML cannot carry (raw, or as
    // character references), each read as U+FFFD; nullptr when there is no such character.
    static Ptr bluetoothWithDamagedXmlData(std::span<const std::uint8_t> data);
    // The XML as text, for logging.
    std::string description() const;

    // Peer XML beyond this is refused before parsing; a record is a few hundred bytes.
    static constexpr std::size_t kMaxXmlBytes = 64 * 1024;

    // "filepath" / "relativePath" as relative paths whose every component is safe: "a/b" (no
    // leading slash). Empty is allowed for the relative path only (the documents folder itself).
    // Nothing when a component is "." or "..", or the text holds NUL or a backslash.
    std::optional<std::string> safeFilePath() const;
    std::optional<std::string> safeRelativePath() const;
    // "otherName" reduced to one path component; nothing when it is empty, ".", "..", "/" or
    // holds NUL.
    std::optional<std::string> safeOtherName() const;

    bool operator==(const BluetoothData&) const = default;
};

// One path component from a name a peer sent: the text after the last "/" with control characters
// dropped; nothing for "", ".", "..", a bare "/" or a name holding NUL.
std::optional<std::string> safePeerName(std::string_view name);

// A slash-separated path a peer sent, every component checked as by safePeerName (but never cut):
// "a/b" without leading slash; empty components from leading or doubled slashes are skipped.
std::optional<std::string> safePeerRelativePath(std::string_view path, bool allowEmpty);

} // namespace vx
