#pragma once

#include "framework/archive/ZipCrypto.hpp"
#include "framework/archive/ZipDate.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vx {

// Writes a zip archive front to back into a sink and never goes back: a file's CRC and sizes follow
// its data in a data descriptor, so the archive can leave (over a network, say) while it is made,
// whatever its size. Zip64 records are added only where a size, offset or count needs them.
// Failures, a sink that refuses bytes included, raise ZipException.
class ZipStreamWriter {
public:
    // Takes the next bytes of the archive; false stops the writing (the reader has gone).
    using Sink = std::function<bool(std::span<const std::uint8_t>)>;

    ZipStreamWriter(Sink sink, int level);
    ZipStreamWriter(const ZipStreamWriter&) = delete;
    ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;
    ~ZipStreamWriter();

    // A folder: the name ends with "/".
    void addFolder(const std::string& name, ZipClock::time_point date);
    // A file: begin, its bytes in any number of pieces, end.
    void beginFile(const std::string& name, ZipClock::time_point date);
    void write(const void* bytes, std::size_t length);
    void endFile();
    // The central directory; the archive is whole once this returns.
    void finish();

    std::uint64_t bytesWritten() const { return offset_ + pending_.size(); }

private:
    struct Entry {
        std::string name;
        std::uint32_t dosDateTime = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeaderOffset = 0;
        bool folder = false;
    };

    void localHeader(const Entry& entry, bool descriptorFollows);
    void centralHeader(const Entry& entry);
    void deflate(int flush);
    void put(const void* bytes, std::size_t length);
    void put16(std::uint32_t value);
    void put32(std::uint32_t value);
    void put64(std::uint64_t value);
    void flush();

    Sink sink_;
    int level_;
    ZipDeflater deflater_;
    std::vector<Entry> entries_;
    bool inFile_ = false;
    std::uint64_t offset_ = 0; // bytes handed to the sink
    std::vector<std::uint8_t> pending_;
};

} // namespace vx
