#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::unrar {

// What a RAR archive's file header says of its entry, beyond what libarchive tells.
struct RarFileRecord {
    std::string name; // as stored: UTF-8 in RAR 5, the plain (non-Unicode) form in RAR 4
    std::optional<std::uint64_t> unpackedSize;
    // CRC32 of the unpacked data. libarchive checks none for stored entries, so damage to them
    // would pass unseen.
    std::optional<std::uint32_t> crc;
    // RAR 5 entries with an encryption record: libarchive reads them as damaged data without
    // saying why; this tells a wrong password from damage.
    bool encrypted = false;
};

// The file headers of a RAR 4 or RAR 5 archive in archive order, one for each entry libarchive
// returns, as far as they can be read. Empty for encrypted headers, volumes and other formats, so
// that no entry is checked against a record that may not be its own.
std::vector<RarFileRecord> rarFileRecords(const std::string& path);

} // namespace vx::unrar
