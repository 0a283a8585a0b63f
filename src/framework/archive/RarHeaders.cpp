/*
 * Reads a RAR archive's headers straight from the file and returns one RarFileRecord per file
 * entry, holding its name, its unpacked size and CRC when they can be checked, and whether it is
 * encrypted. rarFileRecords chooses the RAR 5 or RAR 4 walker from the signature. Each walker
 * reads a header, records any file entry, and skips that block's data area. Encrypted headers,
 * volumes, entries split across volumes and several malformed RAR 4 file headers give an empty
 * list. A header that cannot be read, or a failed skip, ends the walk with the records found so
 * far.
 */
#include "framework/archive/RarHeaders.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

namespace vx::unrar {

namespace {

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

constexpr unsigned char Rar5Signature[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr unsigned char Rar4Signature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

bool skipForward(FILE* file, std::uint64_t n) {
    // fseek takes a long; larger jumps go in steps.
    constexpr std::uint64_t step = 1ull << 30;
    // A 3 GiB jump seeks 1 GiB while n exceeds a step (n goes 3 GiB to 2 GiB to 1 GiB), then seeks
    // the final 1 GiB.
    for (; n > step; n -= step)
        if (std::fseek(file, static_cast<long>(step), SEEK_CUR) != 0)
            return false;
    return std::fseek(file, static_cast<long>(n), SEEK_CUR) == 0;
}

// ---- RAR 5: variable-length integers, seven bits a byte ----

constexpr std::uint64_t MaxRar5HeaderSize = 2 * 1024 * 1024; // the format's own limit

struct Cursor {
    const unsigned char* p;
    const unsigned char* end;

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
    std::optional<std::uint32_t> u32() {
        if (end - p < 4)
            return std::nullopt;
        // Little-endian order: bytes 78 56 34 12 give 0x12345678. The top byte is widened first so
        // the shift by 24 stays unsigned.
        const std::uint32_t value =
            p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        p += 4;
        return value;
    }
    bool skip(std::uint64_t n) {
        if (n > static_cast<std::uint64_t>(end - p))
            return false;
        p += n;
        return true;
    }
};

// Same seven-bit encoding, read from the file one byte at a time.
std::optional<std::uint64_t> readVint(FILE* file) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const int c = std::fgetc(file);
        if (c == EOF)
            return std::nullopt;
        value |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80))
            return value;
    }
    return std::nullopt;
}

// The file header's fields after the common part; false when it cannot be read.
bool readRar5File(Cursor c, std::uint64_t extraSize, const unsigned char* headerEnd, RarFileRecord& record) {
    const auto fileFlags = c.vint();
    const auto unpacked = c.vint();
    const auto attributes = c.vint();
    if (!fileFlags || !unpacked || !attributes)
        return false;
    // Flag 0x08 marks an unknown size, which leaves unpackedSize empty.
    if (!(*fileFlags & 0x08)) // size known
        record.unpackedSize = *unpacked;
    if ((*fileFlags & 0x02) && !c.skip(4)) // modification time
        return false;
    if (*fileFlags & 0x04) {
        // An empty optional here means the header ended before the four CRC bytes.
        record.crc = c.u32();
        if (!record.crc)
            return false;
    }
    const auto compression = c.vint();
    const auto host = compression ? c.vint() : std::nullopt;
    const auto nameLength = host ? c.vint() : std::nullopt;
    if (!nameLength || *nameLength > static_cast<std::uint64_t>(c.end - c.p))
        return false;
    record.name.assign(reinterpret_cast<const char*>(c.p), static_cast<std::size_t>(*nameLength));
    // For a folder, the size and CRC are cleared even when they were read above.
    if (*fileFlags & 0x01) { // a folder has no data to check
        record.unpackedSize.reset();
        record.crc.reset();
    }
    // With no extra area, or one that would begin before the current position, the record is kept
    // without an encryption check.
    if (extraSize == 0 || extraSize > static_cast<std::uint64_t>(headerEnd - c.p))
        return true;
    Cursor extra{headerEnd - extraSize, headerEnd};
    while (extra.p < extra.end) {
        const auto recordSize = extra.vint();
        if (!recordSize || *recordSize == 0)
            break;
        // `field` starts at the record's type, while `extra` moves past the whole record.
        Cursor field{extra.p, extra.end};
        if (!extra.skip(*recordSize))
            break;
        const auto type = field.vint();
        if (type && *type == 1) // encryption
            record.encrypted = true;
    }
    // An encrypted entry's checksum may be a keyed one that cannot be checked without the key.
    if (record.encrypted)
        record.crc.reset();
    return true;
}

std::vector<RarFileRecord> rar5Records(FILE* file) {
    constexpr std::uint64_t MainHeader = 1, FileHeader = 2, EncryptionHeader = 4, EndHeader = 5;
    std::vector<RarFileRecord> records;
    std::vector<unsigned char> header;
    for (;;) {
        unsigned char crc[4];
        if (std::fread(crc, 1, 4, file) != 4)
            break;
        const auto size = readVint(file);
        if (!size || *size == 0 || *size > MaxRar5HeaderSize)
            break;
        // The buffer is reused from block to block and resized to each header.
        header.resize(static_cast<std::size_t>(*size));
        if (std::fread(header.data(), 1, header.size(), file) != header.size())
            break;
        Cursor c{header.data(), header.data() + header.size()};
        const auto type = c.vint();
        const auto flags = c.vint();
        if (!type || !flags)
            break;
        std::uint64_t extraSize = 0, dataSize = 0;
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
        // With encrypted headers the entries cannot be read, so no records are returned at all.
        if (*type == EncryptionHeader)
            return {};
        if (*type == MainHeader) {
            const auto archiveFlags = c.vint();
            // Archive flag 0x01 marks a volume. A main header without readable flags is treated
            // the same way.
            if (!archiveFlags || (*archiveFlags & 0x01)) // a volume
                return {};
        }
        if (*type == FileHeader) {
            if (*flags & (0x08 | 0x10)) // data split across volumes
                return {};
            RarFileRecord record;
            // `c` is passed by value, positioned after the common fields, and its end marks where
            // the extra area finishes.
            if (!readRar5File(c, extraSize, c.end, record))
                break;
            records.push_back(std::move(record));
        }
        if (*type == EndHeader)
            break;
        if (dataSize > 0 && !skipForward(file, dataSize))
            break;
    }
    return records;
}

// ---- RAR 4: fixed little-endian fields ----

std::uint32_t le(const unsigned char* p, int width) {
    // `width` bytes are read little-endian from the highest address down: {0x34, 0x12} with width
    // 2 gives 0x1234.
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

std::vector<RarFileRecord> rar4Records(FILE* file) {
    constexpr unsigned MainHeader = 0x73, FileHeader = 0x74, EndHeader = 0x7B;
    constexpr unsigned LongBlock = 0x8000;
    std::vector<RarFileRecord> records;
    std::vector<unsigned char> header;
    for (;;) {
        // base holds two CRC bytes, the type byte, two flag bytes and two size bytes.
        unsigned char base[7]; // CRC, type, flags, size
        if (std::fread(base, 1, 7, file) != 7)
            break;
        const unsigned type = base[2];
        const unsigned flags = le(base + 3, 2);
        const unsigned size = le(base + 5, 2);
        // The size counts these seven bytes, so anything smaller cannot be a header.
        if (size < 7)
            break;
        header.resize(size - 7);
        if (std::fread(header.data(), 1, header.size(), file) != header.size())
            break;
        // With flag 0x8000, the first four bytes after the base give the size of the data that
        // follows.
        std::uint64_t dataSize = (flags & LongBlock) && header.size() >= 4 ? le(header.data(), 4) : 0;
        if (type == MainHeader && (flags & (0x0001 | 0x0080))) // a volume, or encrypted headers
            return {};
        if (type == FileHeader) {
            // The fixed part read below is 25 bytes long: packed size at 0, unpacked size at 4,
            // CRC at 9, name size at 19, and the name from 25 onward.
            if (header.size() < 25 || (flags & (0x01 | 0x02))) // damaged, or split across volumes
                return {};
            const unsigned char* h = header.data();
            std::uint64_t packed = le(h, 4);
            std::uint64_t unpacked = le(h + 4, 4);
            const std::uint32_t crc = le(h + 9, 4);
            const std::size_t nameSize = le(h + 19, 2);
            std::size_t at = 25;
            // With flag 0x0100, the high 32 bits of the packed and unpacked sizes follow the fixed
            // part, and the name moves eight bytes on.
            if (flags & 0x0100) { // sizes above 4 GiB
                if (header.size() < at + 8)
                    return {};
                packed |= static_cast<std::uint64_t>(le(h + at, 4)) << 32;
                unpacked |= static_cast<std::uint64_t>(le(h + at + 4, 4)) << 32;
                at += 8;
            }
            if (header.size() < at + nameSize)
                return {};
            RarFileRecord record;
            const char* name = reinterpret_cast<const char*>(h + at);
            // strnlen keeps only the bytes before the first zero in the name field.
            record.name.assign(name, strnlen(name, nameSize));
            record.encrypted = (flags & 0x0004) != 0;
            // Encrypted entries and folders get neither a size nor a CRC.
            if ((flags & 0x00E0) != 0x00E0 && !record.encrypted) { // a folder has no data to check
                record.unpackedSize = unpacked;
                record.crc = crc;
            }
            records.push_back(std::move(record));
            // For a file header, the data to skip is the full packed size, including the high
            // bits, in place of the four-byte value read above.
            dataSize = packed;
        }
        if (type == EndHeader)
            break;
        if (dataSize > 0 && !skipForward(file, dataSize))
            break;
    }
    return records;
}

} // namespace

std::vector<RarFileRecord> rarFileRecords(const std::string& path) {
    // On glibc, "e" opens the file close-on-exec.
    File file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file)
        return {};
    unsigned char signature[8];
    const std::size_t got = std::fread(signature, 1, 8, file.get());
    if (got == 8 && std::memcmp(signature, Rar5Signature, 8) == 0)
        return rar5Records(file.get());
    // The RAR 4 signature is seven bytes, so the eighth byte already read belongs to the first
    // header, and the file is positioned back to offset 7.
    if (got >= 7 && std::memcmp(signature, Rar4Signature, 7) == 0) {
        if (std::fseek(file.get(), 7, SEEK_SET) != 0)
            return {};
        return rar4Records(file.get());
    }
    return {};
}

} // namespace vx::unrar
