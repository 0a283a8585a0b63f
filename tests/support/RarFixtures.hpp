#pragma once
// RAR archives written byte by byte for the tests, in the RAR 5 and the older RAR 4 layout. Entries
// are stored, never compressed: unpacking compressed data is the library's business, while what this
// program does with the entries (names, folders, links, encryption, damage) needs only the headers.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::tests {

struct RarEntry {
    enum class Kind { File, Folder, Symlink, Hardlink };

    std::string name; // UTF-8, folders parted by "/"
    std::string data; // a file's bytes; a link's target
    Kind kind = Kind::File;
    // Marked as encrypted, with stand-in bytes for the cipher text (nothing here encrypts).
    bool encrypted = false;
    // The data's CRC recorded wrongly, as damage in transit leaves it.
    bool badDataCrc = false;
    // The header's own CRC recorded wrongly.
    bool badHeaderCrc = false;
    // RAR 4 only: the name's bytes as they are, without the flag that says they are Unicode.
    bool rawName = false;
};

struct RarOptions {
    // The archive's headers are encrypted: nothing of it can be listed without the password.
    bool encryptedHeaders = false;
};

namespace rarformat {

using Bytes = std::string;

inline std::uint32_t crc(const Bytes& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline void le(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// RAR 5 variable-length integer: seven bits a byte, low first, the top bit saying more follow.
inline void vint(Bytes& out, std::uint64_t value) {
    do {
        const auto low = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        out += static_cast<char>(value ? low | 0x80 : low);
    } while (value);
}

// Bytes that stand in for cipher text, padded to the AES block as the real thing is.
inline Bytes standInCipher(const Bytes& plain) {
    Bytes out(((plain.size() + 15) / 16) * 16, '\0');
    std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(plain.size());
    for (auto& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

constexpr std::uint32_t Mtime = 1700000000; // 2023-11-14 22:13:20 UTC
constexpr std::uint32_t UnixFile = 0100644, UnixFolder = 040755, UnixLink = 0120777;

// ---- RAR 5 ----

// CRC32 of the size field and the header, then both.
inline Bytes rar5Block(const Bytes& header, bool badCrc = false) {
    Bytes sized;
    vint(sized, header.size());
    sized += header;
    Bytes out;
    le(out, crc(sized) ^ (badCrc ? 0xFFFFFFFFu : 0u), 4);
    return out + sized;
}

inline Bytes rar5Extra(std::uint64_t type, const Bytes& body) {
    Bytes record;
    vint(record, type);
    record += body;
    Bytes out;
    vint(out, record.size());
    return out + record;
}

inline Bytes rar5File(const RarEntry& e) {
    using Kind = RarEntry::Kind;
    const bool folder = e.kind == Kind::Folder;
    const bool link = e.kind == Kind::Symlink || e.kind == Kind::Hardlink;
    Bytes extra;
    if (e.encrypted) {
        Bytes body;
        vint(body, 0);                 // version: AES-256
        vint(body, 0);                 // flags: no password check, plain checksums
        body += static_cast<char>(15); // key derivation: 2^15 rounds
        body += Bytes(16, 's');        // salt
        body += Bytes(16, 'i');        // initialisation vector
        extra += rar5Extra(1, body);
    }
    if (link) {
        Bytes body;
        vint(body, e.kind == Kind::Symlink ? 1 : 4); // Unix symbolic link, hard link
        vint(body, 0);
        vint(body, e.data.size());
        body += e.data;
        extra += rar5Extra(5, body);
    }
    const Bytes payload = folder || link ? Bytes() : e.encrypted ? standInCipher(e.data) : e.data;

    Bytes header;
    vint(header, 2);                                 // file header
    vint(header, (extra.empty() ? 0 : 0x01) | 0x02); // a data size follows, 0 for folders and links
    if (!extra.empty())
        vint(header, extra.size());
    vint(header, payload.size());
    const bool withCrc = !folder && !link && !e.encrypted;
    vint(header, (folder ? 0x01 : 0) | 0x02 | (withCrc ? 0x04 : 0)); // folder, time, CRC
    vint(header, folder || link ? 0 : e.data.size());
    vint(header, folder ? UnixFolder : link ? UnixLink : UnixFile);
    le(header, Mtime, 4);
    if (withCrc)
        le(header, crc(e.data) ^ (e.badDataCrc ? 0xFFFFFFFFu : 0u), 4);
    vint(header, 0); // stored, format version 0
    vint(header, 1); // made on Unix
    vint(header, e.name.size());
    header += e.name;
    header += extra;
    return rar5Block(header, e.badHeaderCrc) + payload;
}

inline Bytes rar5(const std::vector<RarEntry>& entries, const RarOptions& options) {
    Bytes out("Rar!\x1A\x07\x01\x00", 8);
    if (options.encryptedHeaders) {
        Bytes header;
        vint(header, 4); // archive encryption header
        vint(header, 0);
        vint(header, 0); // AES-256
        vint(header, 0); // no password check
        header += static_cast<char>(15);
        header += Bytes(16, 's');
        out += rar5Block(header);
        // Every later header is cipher text after its own initialisation vector.
        out += Bytes(16, 'i') + standInCipher(Bytes(40, '\0'));
        return out;
    }
    Bytes main;
    vint(main, 1); // main archive header
    vint(main, 0);
    vint(main, 0); // not a volume, not solid
    out += rar5Block(main);
    for (const auto& e : entries)
        out += rar5File(e);
    Bytes end;
    vint(end, 5); // end of archive
    vint(end, 0);
    vint(end, 0);
    return out + rar5Block(end);
}

// ---- RAR 4 ----

// The header's CRC is the low half of the CRC32 of everything after it.
inline Bytes rar4Block(const Bytes& headerAfterCrc, bool badCrc = false) {
    Bytes out;
    le(out, (crc(headerAfterCrc) & 0xFFFF) ^ (badCrc ? 0xFFFFu : 0u), 2);
    return out + headerAfterCrc;
}

// UTF-8 to UTF-16 code units; the names here are well formed.
inline std::vector<std::uint16_t> utf16(const std::string& text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        std::uint32_t cp = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text.at(i + k)) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return units;
}

// A Unicode name as RAR 4 stores it: a plain form, a zero byte, then the UTF-16 units packed with
// two flag bits each. Only the "both bytes follow" packing is used, which every reader takes.
inline Bytes rar4UnicodeName(const std::string& name) {
    Bytes out;
    for (const char c : name)
        out += static_cast<unsigned char>(c) < 0x80 ? c : '_';
    out += '\0';
    out += '\0'; // high byte for the one-byte packings, unused
    const auto units = utf16(name);
    for (std::size_t i = 0; i < units.size(); i += 4) {
        out += static_cast<char>(0xAA); // four times "low byte, high byte follow"
        for (std::size_t k = i; k < i + 4 && k < units.size(); ++k) {
            out += static_cast<char>(units[k] & 0xFF);
            out += static_cast<char>(units[k] >> 8);
        }
    }
    return out;
}

inline Bytes rar4File(const RarEntry& e) {
    using Kind = RarEntry::Kind;
    if (e.kind == Kind::Hardlink)
        throw std::logic_error("RAR 4 has no hard links");
    const bool folder = e.kind == Kind::Folder;
    const bool link = e.kind == Kind::Symlink;
    // A Unix link's target is its data.
    const Bytes payload = folder ? Bytes() : e.encrypted ? standInCipher(e.data) : e.data;
    // As RAR writes them: ASCII names plain, others in the Unicode packing.
    const bool ascii = std::all_of(e.name.begin(), e.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool unicode = !e.rawName && !ascii;
    const Bytes name = unicode ? rar4UnicodeName(e.name) : e.name;
    std::uint32_t flags = 0x8000; // a data size follows
    if (e.encrypted)
        flags |= 0x0004 | 0x0400; // encrypted, with salt
    if (unicode)
        flags |= 0x0200;
    if (folder)
        flags |= 0x00E0;
    Bytes header;
    header += static_cast<char>(0x74); // file header
    le(header, flags, 2);
    le(header, 32 + name.size() + (e.encrypted ? 8 : 0), 2);
    le(header, payload.size(), 4);
    le(header, folder ? 0 : e.data.size(), 4);
    header += static_cast<char>(3); // made on Unix
    le(header, folder ? 0 : crc(e.data) ^ (e.badDataCrc ? 0xFFFFFFFFu : 0u), 4);
    // 2023-11-14 22:13:20 as a DOS date and time
    le(header, (43u << 25) | (11u << 21) | (14u << 16) | (22u << 11) | (13u << 5) | 10u, 4);
    header += static_cast<char>(29);   // needs RAR 2.9 to unpack
    header += static_cast<char>(0x30); // stored
    le(header, name.size(), 2);
    le(header, folder ? UnixFolder : link ? UnixLink : UnixFile, 4);
    header += name;
    if (e.encrypted)
        header += Bytes(8, 's');
    return rar4Block(header, e.badHeaderCrc) + payload;
}

inline Bytes rar4(const std::vector<RarEntry>& entries, const RarOptions& options) {
    Bytes out("Rar!\x1A\x07\x00", 7);
    Bytes main;
    main += static_cast<char>(0x73); // main archive header
    le(main, options.encryptedHeaders ? 0x0080 : 0, 2);
    le(main, 13, 2);
    le(main, 0, 6);
    out += rar4Block(main);
    if (options.encryptedHeaders)
        return out + standInCipher(Bytes(64, '\0')); // salted, encrypted headers
    for (const auto& e : entries)
        out += rar4File(e);
    Bytes end;
    end += static_cast<char>(0x7B); // end of archive
    le(end, 0x4000, 2);
    le(end, 7, 2);
    return out + rar4Block(end);
}

} // namespace rarformat

enum class RarFormat { Rar4, Rar5 };

inline const char* formatName(RarFormat format) {
    return format == RarFormat::Rar4 ? "RAR 4" : "RAR 5";
}

inline std::string rarArchive(RarFormat format, const std::vector<RarEntry>& entries,
                              const RarOptions& options = {}) {
    return format == RarFormat::Rar4 ? rarformat::rar4(entries, options) : rarformat::rar5(entries, options);
}

inline void writeRarArchive(const std::string& path, RarFormat format, const std::vector<RarEntry>& entries,
                            const RarOptions& options = {}) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto bytes = rarArchive(format, entries, options);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace vx::tests
