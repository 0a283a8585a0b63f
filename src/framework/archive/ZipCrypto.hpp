#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace vx {

// "Made by Unix, zip 4.5" in every central record minizip writes. Left at 0 (MS-DOS), Info-ZIP
// unzip reads the names as an OEM code page despite the UTF-8 flag: é, Å and 中文 come out garbled
// and every entry reports a mismatching local filename.
inline constexpr unsigned long ZipMadeByUnix = (3u << 8) | 45;

// Unix permissions in the high word of the external attributes, the DOS folder bit in the low one.
inline constexpr unsigned long ZipFileAttributes = 0100644ul << 16;
inline constexpr unsigned long ZipFolderAttributes = (040755ul << 16) | 0x10;

// Deflate state kept across the entries of one archive: a level-9 stream holds about 300 KB, and
// making and freeing it for every small file kept the heap growing and shrinking.
class ZipDeflater {
public:
    ZipDeflater() = default;
    ZipDeflater(const ZipDeflater&) = delete;
    ZipDeflater& operator=(const ZipDeflater&) = delete;
    ~ZipDeflater();

    // Ready for a new raw deflate stream at `level`; false when zlib cannot start one.
    bool begin(int level);
    z_stream& stream() { return stream_; }
    std::vector<unsigned char>& buffer() { return out_; }

private:
    z_stream stream_{}; // zlib keeps a pointer to it: never moved
    bool ready_ = false;
    int level_ = 0;
    std::vector<unsigned char> out_;
};

// Entries we compress ourselves and hand to minizip raw: those with a password (traditional PKWARE
// encryption, which minizip is built without here) and deflated ones that share the archive's
// ZipDeflater. On the way out, encrypted entries are decrypted and inflated (CRC checked) here too.
class ZipEntryEncoder {
public:
    // Starts the entry (method deflate when `level` is not 0, else stored); encrypted when `password`
    // is given. `deflater` is reused when given, else the entry has its own. minizip's error code.
    static int open(void* zipFile, const std::string& name, const void* zipFileInfo, int level,
                    const std::string* password, std::uint32_t crc, bool zip64, ZipDeflater* deflater,
                    std::unique_ptr<ZipEntryEncoder>& out);
    static int open(void* zipFile, const std::string& name, const void* zipFileInfo, int level,
                    const std::string& password, std::uint32_t crc, bool zip64,
                    std::unique_ptr<ZipEntryEncoder>& out) {
        return open(zipFile, name, zipFileInfo, level, &password, crc, zip64, nullptr, out);
    }
    ~ZipEntryEncoder();
    int write(const void* bytes, std::size_t length);
    int close();

private:
    ZipEntryEncoder() = default;
    int emit(unsigned char* bytes, std::size_t length);
    int pump(int flush);

    void* zipFile_ = nullptr;
    unsigned long keys_[3] = {};
    bool encrypting_ = false;
    bool deflating_ = false;
    std::unique_ptr<ZipDeflater> own_;
    ZipDeflater* deflater_ = nullptr;
    std::vector<unsigned char> storeBuffer_;
    std::uint32_t crc_ = 0;
    std::uint64_t total_ = 0;
    bool closed_ = false;
};

// Reads the current entry of an open archive, decrypting it when it carries a password.
class ZipEntryReader {
public:
    static constexpr int BadPassword = -106;

    ZipEntryReader() = default;
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;
    ~ZipEntryReader();

    // minizip's code: UNZ_OK, an error, or BadPassword when the entry is encrypted and the password
    // is missing or does not fit.
    int open(void* unzFile, const std::string& password);
    // Bytes read (0 at the end), or a negative code.
    int read(void* buffer, unsigned length);
    bool atEnd();
    // UNZ_CRCERROR when the data did not match the entry's CRC.
    int close();

private:
    void* unzFile_ = nullptr;
    bool open_ = false;
    bool decrypting_ = false;
    bool inflating_ = false;
    bool ended_ = false;
    bool rawExhausted_ = false;
    int method_ = 0;
    unsigned long keys_[3] = {};
    z_stream stream_{};
    std::vector<unsigned char> raw_;
    std::uint32_t crc_ = 0;
    std::uint32_t expectedCrc_ = 0;
    std::uint64_t produced_ = 0;
    std::uint64_t expectedSize_ = 0;
};

} // namespace vx
