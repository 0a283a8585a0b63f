#include "transfer/session/BluetoothPacket.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

// A packet from a peer: any bytes are taken apart or dropped without harm; a record that parses
// written out parses back, and from then on keeps its fields (the first pass may still fold
// negative offsets and blank texts), and its names either pass as safe path
// components or are refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto parsed = vx::BluetoothPacket::parserReceiveData(bytes);
    auto record = parsed ? parsed->record : vx::BluetoothData::bluetoothWithXmlData(bytes);
    if (!record)
        return 0;
    const auto once = vx::BluetoothData::bluetoothWithXmlData(record->xmlData());
    if (!once)
        std::abort();
    const auto twice = vx::BluetoothData::bluetoothWithXmlData(once->xmlData());
    if (!twice || !(*twice == *once))
        std::abort();
    for (const auto& name : {record->safeOtherName(), record->safeFilePath(), record->safeRelativePath()})
        if (name && (*name == "." || *name == ".." || name->find('\0') != std::string::npos))
            std::abort();
    return 0;
}
