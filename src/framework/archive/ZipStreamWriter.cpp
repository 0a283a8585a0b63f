/*
 * Produces a zip archive as one forward byte stream. Every header and deflated byte goes through
 * put into a pending buffer, which is handed to the sink in blocks of about 64 KiB. Each entry's
 * record stays in entries_; a file's CRC and its compressed and plain sizes are counted as data
 * passes through, then written in a trailing descriptor. finish replays entries_ as the central
 * directory and adds the end records. Calls must run beginFile, write, endFile for each file, with
 * folders only between files.
 */
#include "framework/archive/ZipStreamWriter.hpp"

#include "framework/archive/ZipException.hpp"
#include "framework/archive/EntryName.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t DescriptorSignature = 0x08074b50;
constexpr std::uint32_t CentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t Zip64EndSignature = 0x06064b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t DescriptorFlag = 1u << 3;
constexpr std::uint32_t Version20 = 20;
constexpr std::uint32_t Version45 = 45; // zip64
constexpr std::uint32_t MadeByUnix = 3u << 8;
constexpr std::uint32_t Max16 = 0xffff;
constexpr std::uint64_t Max32 = 0xffffffff;
// Pending bytes are passed to the sink once they reach this many.
constexpr std::size_t FlushSize = 65536;

// Packs a time into MS-DOS form, date in the high 16 bits and time in the low. The year may be a
// full year or years since 1900, so 2024 and 124 both give 44. Months are stored counted from 1
// and seconds halved, so 14:37:58 becomes (14<<11)|(37<<5)|29.
std::uint32_t dosDateTime(ZipClock::time_point when) {
    const auto parts = ZipDate::partsOf(when);
    unsigned year = parts.year;
    year = year >= 1980 ? year - 1980 : (year >= 80 ? year - 80 : 0);
    const std::uint32_t date = (year << 9) | ((parts.month + 1) << 5) | parts.day;
    const std::uint32_t time = (parts.hour << 11) | (parts.minute << 5) | (parts.second / 2);
    return (date << 16) | time;
}

} // namespace

ZipStreamWriter::ZipStreamWriter(Sink sink, int level) : sink_(std::move(sink)), level_(level) {
    // Extra room because a put may push the buffer past FlushSize before it is flushed.
    pending_.reserve(FlushSize + 1024);
}

ZipStreamWriter::~ZipStreamWriter() = default;

void ZipStreamWriter::put(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    pending_.insert(pending_.end(), p, p + length);
    if (pending_.size() >= FlushSize)
        flush();
}

void ZipStreamWriter::put16(std::uint32_t value) {
    // Little-endian as the zip format requires: 0x1234 goes out as 0x34, then 0x12.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    put(bytes, 2);
}

void ZipStreamWriter::put32(std::uint32_t value) {
    put16(value & 0xffff);
    put16(value >> 16);
}

void ZipStreamWriter::put64(std::uint64_t value) {
    put32(static_cast<std::uint32_t>(value));
    put32(static_cast<std::uint32_t>(value >> 32));
}

void ZipStreamWriter::flush() {
    if (pending_.empty())
        return;
    // offset_ advances only after the sink accepts the bytes; a refusal leaves them pending and
    // raises.
    if (!sink_(pending_))
        throw ZipException("The archive's reader has gone");
    offset_ += pending_.size();
    pending_.clear();
}

void ZipStreamWriter::localHeader(const Entry& entry, bool descriptorFollows) {
    put32(LocalHeaderSignature);
    put16(Version20);
    put16(EntryName::Utf8NameFlag | (descriptorFollows ? DescriptorFlag : 0));
    put16(entry.folder ? 0 : Z_DEFLATED);
    put32(entry.dosDateTime);
    // With a descriptor following, CRC and sizes are zero here; a folder's are zero anyway.
    put32(0);
    put32(0);
    put32(0);
    put16(static_cast<std::uint32_t>(entry.name.size()));
    put16(0);
    put(entry.name.data(), entry.name.size());
}

void ZipStreamWriter::addFolder(const std::string& name, ZipClock::time_point date) {
    if (inFile_)
        throw ZipException("A folder cannot begin inside a file");
    Entry entry;
    entry.name = name;
    entry.dosDateTime = dosDateTime(date);
    // bytesWritten counts unflushed bytes too, so this is the header's true position in the
    // stream.
    entry.localHeaderOffset = bytesWritten();
    entry.folder = true;
    localHeader(entry, false);
    entries_.push_back(std::move(entry));
}

void ZipStreamWriter::beginFile(const std::string& name, ZipClock::time_point date) {
    if (inFile_)
        throw ZipException("A file begins before the previous one ended");
    if (!deflater_.begin(level_))
        throw ZipException("Error in opening '" + name + "' in zipfile");
    Entry entry;
    entry.name = name;
    entry.dosDateTime = dosDateTime(date);
    entry.localHeaderOffset = bytesWritten();
    // zlib's initial CRC value; write folds each piece into it.
    entry.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    localHeader(entry, true);
    entries_.push_back(std::move(entry));
    inFile_ = true;
}

void ZipStreamWriter::deflate(int flush) {
    z_stream& stream = deflater_.stream();
    auto& out = deflater_.buffer();
    Entry& entry = entries_.back();
    // Each round gives deflate the whole output buffer and forwards what it made. Without
    // finishing, rounds stop once all input is consumed and the buffer was not filled, so deflate
    // had nothing more to emit; with Z_FINISH they stop only at Z_STREAM_END.
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = ::deflate(&stream, flush);
        if (result == Z_STREAM_ERROR)
            throw ZipException("Error in writing '" + entry.name + "' in the zipfile");
        const std::size_t made = out.size() - stream.avail_out;
        entry.compressedSize += made;
        put(out.data(), made);
        if (flush == Z_FINISH ? result == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out != 0))
            return;
    }
}

void ZipStreamWriter::write(const void* bytes, std::size_t length) {
    if (!inFile_)
        throw ZipException("Data written outside a file");
    Entry& entry = entries_.back();
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        // Pieces of at most 1 GiB, because zlib's avail_in and crc32 length are 32-bit; a 3 GiB
        // write takes three rounds.
        const auto piece = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, p, piece));
        entry.size += piece;
        deflater_.stream().next_in = const_cast<Bytef*>(p);
        deflater_.stream().avail_in = piece;
        deflate(Z_NO_FLUSH);
        p += piece;
        length -= piece;
    }
}

void ZipStreamWriter::endFile() {
    if (!inFile_)
        throw ZipException("No file to end");
    // With no new input, Z_FINISH only drains what deflate still holds and ends the stream.
    deflater_.stream().next_in = nullptr;
    deflater_.stream().avail_in = 0;
    deflate(Z_FINISH);
    inFile_ = false;
    const Entry& entry = entries_.back();
    put32(DescriptorSignature);
    put32(entry.crc);
    // Readers size the descriptor by what the central directory says: 8-byte sizes exactly where it
    // carries zip64 sizes.
    if (entry.size >= Max32 || entry.compressedSize >= Max32) {
        put64(entry.compressedSize);
        put64(entry.size);
    } else {
        put32(static_cast<std::uint32_t>(entry.compressedSize));
        put32(static_cast<std::uint32_t>(entry.size));
    }
}

void ZipStreamWriter::centralHeader(const Entry& entry) {
    // Sizes or an offset that do not fit in 32 bits are written here as 0xFFFFFFFF and given in
    // full in the zip64 extra field, which also raises the version needed to 45.
    const bool bigSizes = entry.size >= Max32 || entry.compressedSize >= Max32;
    const bool bigOffset = entry.localHeaderOffset >= Max32;
    const std::uint32_t extraLength = (bigSizes ? 16 : 0) + (bigOffset ? 8 : 0);
    const std::uint32_t version = extraLength ? Version45 : Version20;
    put32(CentralHeaderSignature);
    put16(MadeByUnix | version);
    put16(version);
    put16(EntryName::Utf8NameFlag | (entry.folder ? 0 : DescriptorFlag));
    put16(entry.folder ? 0 : Z_DEFLATED);
    put32(entry.dosDateTime);
    put32(entry.crc);
    put32(bigSizes ? static_cast<std::uint32_t>(Max32) : static_cast<std::uint32_t>(entry.compressedSize));
    put32(bigSizes ? static_cast<std::uint32_t>(Max32) : static_cast<std::uint32_t>(entry.size));
    put16(static_cast<std::uint32_t>(entry.name.size()));
    // The extra field's length counts its own 4-byte header: 16 for both sizes plus 8 for the
    // offset gives 28.
    put16(extraLength ? extraLength + 4 : 0);
    put16(0); // comment
    put16(0); // disk
    put16(0); // internal attributes
    // Unix mode in the high word, the DOS folder bit in the low one.
    put32(entry.folder ? (0040755u << 16) | 0x10 : (0100644u << 16));
    put32(bigOffset ? static_cast<std::uint32_t>(Max32)
                    : static_cast<std::uint32_t>(entry.localHeaderOffset));
    put(entry.name.data(), entry.name.size());
    if (extraLength) {
        // The zip64 extended-information block; its values go in this order: plain size, then
        // compressed size, then offset.
        put16(0x0001);
        put16(extraLength);
        if (bigSizes) {
            put64(entry.size);
            put64(entry.compressedSize);
        }
        if (bigOffset)
            put64(entry.localHeaderOffset);
    }
}

void ZipStreamWriter::finish() {
    if (inFile_)
        endFile();
    const std::uint64_t directoryOffset = bytesWritten();
    for (const auto& entry : entries_)
        centralHeader(entry);
    const std::uint64_t directorySize = bytesWritten() - directoryOffset;
    const std::uint64_t count = entries_.size();
    // A zip64 end record and locator are added when the entry count reaches 0xFFFF or the
    // directory's offset or size reaches 0xFFFFFFFF. The classic end record then holds those
    // maximum values, so readers turn to the zip64 record.
    const bool zip64 = count >= Max16 || directoryOffset >= Max32 || directorySize >= Max32;
    if (zip64) {
        const std::uint64_t recordOffset = bytesWritten();
        put32(Zip64EndSignature);
        put64(44); // the record's size after this field
        put16(MadeByUnix | Version45);
        put16(Version45);
        put32(0);
        put32(0);
        put64(count);
        put64(count);
        put64(directorySize);
        put64(directoryOffset);
        // The locator points back to the zip64 end record, on disk 0 of a single disk.
        put32(Zip64LocatorSignature);
        put32(0);
        put64(recordOffset);
        put32(1);
    }
    put32(EndSignature);
    put16(0);
    put16(0);
    put16(zip64 ? Max16 : static_cast<std::uint32_t>(count));
    put16(zip64 ? Max16 : static_cast<std::uint32_t>(count));
    put32(zip64 ? static_cast<std::uint32_t>(Max32) : static_cast<std::uint32_t>(directorySize));
    put32(zip64 ? static_cast<std::uint32_t>(Max32) : static_cast<std::uint32_t>(directoryOffset));
    put16(0);
    // Hands the final bytes to the sink; without this, up to FlushSize bytes would stay pending.
    flush();
}

} // namespace vx
