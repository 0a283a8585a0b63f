/*
 * Walks the block headers of a RAR 5 file directly and collects the names of file headers whose
 * extra area holds an encryption record. Each block is read as four CRC bytes, a variable-length
 * size, and then that many header bytes. readVint takes the size from the file, and Cursor decodes
 * the fields inside the buffered header. Data areas are stepped over with fseek. The walk ends at
 * the end header, at the first block it cannot read, or at end of file, and keeps the names found
 * so far.
 */
#include "framework/archive/Rar5Headers.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace vx::unrar {

namespace {

constexpr unsigned char Signature[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr std::uint64_t MaxHeaderSize = 2 * 1024 * 1024; // the format's own limit
constexpr std::uint64_t FileHeader = 2;
constexpr std::uint64_t EndHeader = 5;
constexpr std::uint64_t EncryptionRecord = 1;

struct Cursor {
    const unsigned char* p;
    const unsigned char* end;

    // Seven bits per byte, lowest group first, with the high bit meaning another byte follows. The
    // bytes 0x85 0x01 give 5 | (1 << 7) = 133. Running out of bytes, or a tenth byte that still
    // has the high bit set, gives nothing.
    std::optional<std::uint64_t> vint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64 && p < end; shift += 7) {
            const unsigned char byte = *p++;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        return std::nullopt;
    }
    bool skip(std::uint64_t n) {
        // The cursor never moves past end, so a size larger than what remains stops parsing.
        if (n > static_cast<std::uint64_t>(end - p))
            return false;
        p += n;
        return true;
    }
};

// Same encoding as Cursor::vint, read from the file one byte at a time.
std::optional<std::uint64_t> readVint(FILE* file, std::vector<unsigned char>& bytes) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const int c = std::fgetc(file);
        if (c == EOF)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(c));
        value |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80))
            return value;
    }
    return std::nullopt;
}

} // namespace

std::set<std::string> rar5EncryptedNames(const std::string& path) {
    std::set<std::string> names;
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return names;
    unsigned char signature[8];
    // Any file that does not start with the RAR 5 signature gives an empty set, and so does an
    // archive whose later headers cannot be read.
    if (std::fread(signature, 1, 8, file.get()) != 8 || std::memcmp(signature, Signature, 8) != 0)
        return names;
    std::vector<unsigned char> header;
    for (;;) {
        unsigned char crc[4];
        // The header CRC is read only to step past it.
        if (std::fread(crc, 1, 4, file.get()) != 4)
            break;
        std::vector<unsigned char> sizeBytes;
        const auto size = readVint(file.get(), sizeBytes);
        // A zero size or one above 2 MiB ends the walk before anything is allocated.
        if (!size || *size == 0 || *size > MaxHeaderSize)
            break;
        header.resize(static_cast<std::size_t>(*size));
        if (std::fread(header.data(), 1, header.size(), file.get()) != header.size())
            break;
        Cursor c{header.data(), header.data() + header.size()};
        const auto type = c.vint();
        const auto flags = c.vint();
        if (!type || !flags)
            break;
        std::uint64_t extraSize = 0, dataSize = 0;
        // Header flag 0x01 announces an extra-area size and 0x02 a data-area size, in that order.
        if (*flags & 0x01) {
            const auto v = c.vint();
            if (!v)
                break;
            extraSize = *v;
        }
        if (*flags & 0x02) {
            const auto v = c.vint();
            if (!v)
                break;
            dataSize = *v;
        }
        // The extra area sits at the end of the header, and extraSize <= header.size() keeps the
        // cursor built from it inside the buffer.
        if (*type == FileHeader && extraSize > 0 && extraSize <= header.size()) {
            const auto fileFlags = c.vint();
            const auto unpacked = c.vint();
            const auto attributes = c.vint();
            bool ok = fileFlags && unpacked && attributes;
            // File flags 0x02 and 0x04 each add four bytes before the compression field.
            if (ok && (*fileFlags & 0x02))
                ok = c.skip(4);
            if (ok && (*fileFlags & 0x04))
                ok = c.skip(4);
            const auto compression = ok ? c.vint() : std::nullopt;
            const auto host = compression ? c.vint() : std::nullopt;
            const auto nameLength = host ? c.vint() : std::nullopt;
            // The name length is checked against the bytes left, so the copy stays inside the
            // header.
            if (nameLength && *nameLength <= static_cast<std::uint64_t>(c.end - c.p)) {
                const std::string name(reinterpret_cast<const char*>(c.p),
                                       static_cast<std::size_t>(*nameLength));
                Cursor extra{header.data() + header.size() - extraSize, header.data() + header.size()};
                while (extra.p < extra.end) {
                    const auto recordSize = extra.vint();
                    if (!recordSize || *recordSize == 0)
                        break;
                    // `record` reads the record from just after its size, while `extra` moves past
                    // the whole record whatever its type.
                    Cursor record{extra.p, extra.end};
                    if (!extra.skip(*recordSize))
                        break;
                    const auto recordType = record.vint();
                    if (recordType && *recordType == EncryptionRecord) {
                        // One encryption record is enough for an entry. The set keeps each name
                        // once even when several entries share it.
                        names.insert(name);
                        break;
                    }
                }
            }
        }
        if (*type == EndHeader)
            break;
        // The data area is skipped with a single fseek, whose offset is a long.
        if (dataSize > 0 && std::fseek(file.get(), static_cast<long>(dataSize), SEEK_CUR) != 0)
            break;
    }
    return names;
}

} // namespace vx::unrar
