#pragma once

#include "transfer/session/BluetoothData.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace transfertest {

// A data packet as any peer may put it together: the bytes' length, the bytes, then the record.
inline std::vector<std::uint8_t> peerPacket(const vx::BluetoothData& record, const std::string& bytes = {}) {
    std::vector<std::uint8_t> out;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), bytes.begin(), bytes.end());
    const auto xml = record.xmlData();
    out.insert(out.end(), xml.begin(), xml.end());
    return out;
}

} // namespace transfertest
