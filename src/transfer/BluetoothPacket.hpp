#pragma once

#include "transfer/BluetoothData.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vx {

// The packet on the peer session: a 4-byte little-endian count L, L bytes of the item, then the
// record's XML (at least one byte).
class BluetoothPacket {
public:
    using Bytes = BluetoothData::Bytes;

    // A chunk larger than this is neither sent nor accepted; chunks are tens of kilobytes.
    static constexpr std::uint32_t kMaxChunkBytes = 4 * 1024 * 1024;

    struct Parsed {
        Bytes fileBytes;
        BluetoothData::Ptr record;
    };

    static constexpr std::uint32_t prefixSize() { return 4; }

    // A data packet of `record` with bytes [start, end) of the file at `path`; a folder record
    // gives a packet without bytes. Nothing for no record, a file that cannot be opened, a range
    // that runs backwards or is larger than kMaxChunkBytes.
    static std::optional<Bytes> generateSendData(const BluetoothData* record, const std::string& path);
    // Four zero bytes and the record's XML; nothing for no record.
    static std::optional<Bytes> genreateCustomData(const BluetoothData* record);
    // Takes a packet from a peer apart; nothing when it is too short, its count is negative,
    // larger than kMaxChunkBytes or leaves no XML, or the XML is not a record.
    static std::optional<Parsed> parserReceiveData(std::span<const std::uint8_t> packet);
};

} // namespace vx
