#pragma once

#include "framework/archive/ZipCrypto.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// One entry being read from a ZipFile; valid until the next entry is opened or the archive closes.
class ZipReadStream {
public:
    ZipReadStream(std::unique_ptr<ZipEntryReader> reader, std::string fileNameInZip)
        : reader_(std::move(reader)), fileNameInZip_(std::move(fileNameInZip)) {}

    // Reads up to the buffer's length; the number of bytes read, 0 at the end of the entry.
    std::size_t readDataWithBuffer(std::vector<std::uint8_t>& buffer);
    // Raises on a CRC mismatch.
    void finishedReading();

private:
    std::unique_ptr<ZipEntryReader> reader_;
    std::string fileNameInZip_;
};

} // namespace vx
