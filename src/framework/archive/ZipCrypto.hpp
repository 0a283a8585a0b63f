#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace vx {

// Entries with a password, in the traditional PKWARE encryption. minizip is built without it here,
// so the data pass through minizip raw: compressed and encrypted on the way in, decrypted and
// inflated (and their CRC checked) on the way out.
class ZipEntryEncoder {
public:
    // Starts the entry (method deflate when `level` is not 0, else stored). minizip's error code.
    static int open(void* zipFile, const std::string& name, const void* zipFileInfo, int level,
                    const std::string& password, std::uint32_t crc, bool zip64,
                    std::unique_ptr<ZipEntryEncoder>& out);
    ~ZipEntryEncoder();
    int write(const void* bytes, std::size_t length);
    int close();

private:
    ZipEntryEncoder() = default;
    int emit(unsigned char* bytes, std::size_t length);
    int pump(int flush);

    void* zipFile_ = nullptr;
    unsigned long keys_[3] = {};
    bool deflating_ = false;
    z_stream stream_{};
    std::vector<unsigned char> out_;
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
