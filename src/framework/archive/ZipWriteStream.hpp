#pragma once

#include "framework/archive/ZipCrypto.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// One new entry being written into a ZipFile; valid until the next entry starts or the archive closes.
class ZipWriteStream {
public:
    ZipWriteStream(void* zipFile, std::string fileNameInZip,
                   std::unique_ptr<ZipEntryEncoder> encoder = nullptr)
        : zipFile_(zipFile), fileNameInZip_(std::move(fileNameInZip)), encoder_(std::move(encoder)) {}

    void writeData(const std::vector<std::uint8_t>& data) { writeData(data.data(), data.size()); }
    void writeData(const void* bytes, std::size_t length);
    void finishedWriting();

private:
    void* zipFile_;
    std::string fileNameInZip_;
    std::unique_ptr<ZipEntryEncoder> encoder_; // entries with a password
};

} // namespace vx
