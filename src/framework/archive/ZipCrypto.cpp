/*
 * Writes and reads zip entry data that minizip handles in raw form. ZipDeflater keeps one raw
 * deflate stream and its output buffer for reuse. ZipEntryEncoder deflates or stores an entry,
 * encrypts it with traditional PKWARE encryption when a password is given, and hands the bytes to
 * minizip raw. ZipEntryReader does the reverse for encrypted entries and passes plain ones
 * straight to minizip. The encoder's calls go open, any number of write calls, then close, which
 * gives minizip the plaintext size and CRC gathered while writing. The reader's calls go open,
 * read until 0, then close, which checks the size and CRC.
 */
#include "framework/archive/ZipCrypto.hpp"
#include "framework/archive/EntryName.hpp"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <sys/random.h>

extern "C" {
// Each entry keeps its own three-word key state. It is seeded from the password once and then
// passed to every decode or encode call in stream order, so bytes must go through in exactly the
// order they sit in the entry.
void vx_zipcrypto_init(unsigned long keys[3], const char* password);
void vx_zipcrypto_decode(unsigned long keys[3], unsigned char* bytes, std::size_t length);
void vx_zipcrypto_encode(unsigned long keys[3], unsigned char* bytes, std::size_t length);
}

namespace vx {

namespace {
// Encryption header length: ten random bytes plus two check bytes.
constexpr std::size_t HeaderLength = 12;
// 64 KiB, the size of the deflate output buffer, the stored-data buffer and the encrypted-data
// read buffer.
constexpr std::size_t BufferSize = 1 << 16;
constexpr unsigned long EncryptedFlag = 1u << 0;
} // namespace

ZipDeflater::~ZipDeflater() {
    if (ready_)
        deflateEnd(&stream_);
}

// With the same level as the last entry, a reset keeps zlib's allocated state, which is why the
// deflater is shared; a new level needs a fresh init. Negative window bits give raw deflate
// without the zlib header, which is the form zip entries carry.
bool ZipDeflater::begin(int level) {
    if (ready_ && level == level_)
        return deflateReset(&stream_) == Z_OK;
    if (ready_)
        deflateEnd(&stream_);
    // Zeroed so that zlib uses its default allocators.
    stream_ = z_stream{};
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    level_ = level;
    if (out_.size() != BufferSize)
        out_.resize(BufferSize);
    return ready_;
}

int ZipEntryEncoder::open(void* zipFile, const std::string& name, const void* zipFileInfo, int level,
                          const std::string* password, std::uint32_t crc, bool zip64, ZipDeflater* deflater,
                          std::unique_ptr<ZipEntryEncoder>& out) {
    // The encoder is moved into `out` only on success; every early return destroys it.
    std::unique_ptr<ZipEntryEncoder> encoder(new ZipEntryEncoder());
    encoder->zipFile_ = zipFile;
    encoder->deflating_ = level != 0;
    encoder->encrypting_ = password != nullptr;
    // Raw: minizip writes our bytes as they are. The level still sets the header's level bits.
    int err = zipOpenNewFileInZip4_64(zipFile, name.c_str(), static_cast<const zip_fileinfo*>(zipFileInfo),
                                      nullptr, 0, nullptr, 0, nullptr, encoder->deflating_ ? Z_DEFLATED : 0,
                                      level, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, ZipMadeByUnix,
                                      EntryName::Utf8NameFlag | (password ? EncryptedFlag : 0), zip64 ? 1 : 0);
    if (err != ZIP_OK)
        return err;
    if (encoder->deflating_) {
        if (!deflater) {
            encoder->own_ = std::make_unique<ZipDeflater>();
            deflater = encoder->own_.get();
        }
        if (!deflater->begin(level)) {
            // Closes the entry minizip has already opened, with size and CRC 0, so that minizip is
            // not left with an entry open.
            encoder->closed_ = true;
            zipCloseFileInZipRaw64(zipFile, 0, 0);
            return ZIP_INTERNALERROR;
        }
        encoder->deflater_ = deflater;
    } else {
        encoder->storeBuffer_.resize(BufferSize);
    }
    // zlib's starting CRC. The running CRC covers the plaintext and goes to minizip at close.
    encoder->crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    if (password) {
        // The header: ten random bytes, then the CRC's high word, whose last byte lets readers check
        // the password.
        unsigned char header[HeaderLength];
        if (getrandom(header, HeaderLength - 2, 0) != static_cast<ssize_t>(HeaderLength - 2)) {
            encoder->closed_ = true;
            zipCloseFileInZipRaw64(zipFile, 0, 0);
            return ZIP_INTERNALERROR;
        }
        // `crc` must be the CRC of the data written later. Readers match the header's last byte
        // against the top byte of the recorded CRC, and close() takes that CRC from the bytes
        // actually written, not from this argument.
        header[HeaderLength - 2] = static_cast<unsigned char>((crc >> 16) & 0xFF);
        header[HeaderLength - 1] = static_cast<unsigned char>((crc >> 24) & 0xFF);
        vx_zipcrypto_init(encoder->keys_, password->c_str());
        // The header is encrypted with the same key state as the data, so the data that follow
        // continue one cipher stream.
        err = encoder->emit(header, HeaderLength);
        if (err != ZIP_OK)
            return err;
    }
    out = std::move(encoder);
    return ZIP_OK;
}

ZipEntryEncoder::~ZipEntryEncoder() = default;

// Encrypts in place, so `bytes` is overwritten; write() copies the caller's data first for that
// reason.
int ZipEntryEncoder::emit(unsigned char* bytes, std::size_t length) {
    if (encrypting_)
        vx_zipcrypto_encode(keys_, bytes, length);
    return zipWriteInFileInZip(zipFile_, bytes, static_cast<unsigned>(length));
}

// Runs deflate into the shared buffer and emits each filled part until deflate has nothing more to
// give. With Z_NO_FLUSH it stops once all input is taken and the buffer was not filled, because a
// full buffer may leave output waiting. With Z_FINISH it stops only at Z_STREAM_END.
int ZipEntryEncoder::pump(int flush) {
    z_stream& stream = deflater_->stream();
    std::vector<unsigned char>& out = deflater_->buffer();
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int z = deflate(&stream, flush);
        if (z == Z_STREAM_ERROR)
            return ZIP_INTERNALERROR;
        const std::size_t produced = out.size() - stream.avail_out;
        if (produced > 0) {
            const int err = emit(out.data(), produced);
            if (err != ZIP_OK)
                return err;
        }
        if (flush == Z_FINISH ? z == Z_STREAM_END : (stream.avail_out != 0 && stream.avail_in == 0))
            return ZIP_OK;
    }
}

// Chunk sizes keep counts inside zlib's uInt and, for stored data, inside the 64 KiB buffer:
// 100000 stored bytes go as 65536 and then 34464.
int ZipEntryEncoder::write(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const auto chunk =
            static_cast<uInt>(std::min<std::size_t>(length, deflating_ ? 1u << 30 : BufferSize));
        // The CRC and the size count the plaintext, before compression or encryption.
        crc_ = static_cast<std::uint32_t>(crc32(crc_, p, chunk));
        total_ += chunk;
        int err;
        if (deflating_) {
            z_stream& stream = deflater_->stream();
            stream.next_in = const_cast<Bytef*>(p);
            stream.avail_in = chunk;
            err = pump(Z_NO_FLUSH);
        } else if (encrypting_) {
            // Copied because emit encrypts in place and the caller's bytes are const.
            std::copy(p, p + chunk, storeBuffer_.begin());
            err = emit(storeBuffer_.data(), chunk);
        } else {
            err = zipWriteInFileInZip(zipFile_, p, chunk);
        }
        if (err != ZIP_OK)
            return err;
        p += chunk;
        length -= chunk;
    }
    return ZIP_OK;
}

// Runs only once; later calls return ZIP_OK. The first error, from deflate or from minizip, is the
// one returned.
int ZipEntryEncoder::close() {
    if (closed_)
        return ZIP_OK;
    closed_ = true;
    int err = ZIP_OK;
    if (deflating_) {
        z_stream& stream = deflater_->stream();
        stream.next_in = nullptr;
        stream.avail_in = 0;
        err = pump(Z_FINISH);
    }
    // In a raw close minizip records these values as the uncompressed size and CRC, since it never
    // saw the plaintext.
    const int closed = zipCloseFileInZipRaw64(zipFile_, total_, crc_);
    return err != ZIP_OK ? err : closed;
}

ZipEntryReader::~ZipEntryReader() {
    if (open_)
        unzCloseCurrentFile(unzFile_);
    if (inflating_)
        inflateEnd(&stream_);
}

// Plain entries are opened normally, and minizip inflates and checks them. Encrypted entries are
// opened raw, so minizip returns the still-compressed ciphertext, and this class decrypts,
// inflates and checks it.
int ZipEntryReader::open(void* unzFile, const std::string& password) {
    unzFile_ = unzFile;
    unz_file_info64 info{};
    int err = unzGetCurrentFileInfo64(unzFile, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        return err;
    decrypting_ = (info.flag & 1) != 0;
    if (!decrypting_) {
        err = unzOpenCurrentFile(unzFile);
        open_ = err == UNZ_OK;
        return err;
    }
    if (password.empty())
        return BadPassword;
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return UNZ_BADZIPFILE;
    int level = 0;
    // The last argument, 1, opens the entry raw; method_ receives the entry's compression method.
    err = unzOpenCurrentFile2(unzFile, &method_, &level, 1);
    if (err != UNZ_OK)
        return err;
    // Set before the header is read, so that the destructor or close releases minizip's entry even
    // if a later step fails.
    open_ = true;
    expectedCrc_ = static_cast<std::uint32_t>(info.crc);
    expectedSize_ = info.uncompressed_size;
    unsigned char header[HeaderLength];
    std::size_t got = 0;
    // A read may return fewer bytes than asked. A result of 0 or an error means the entry is
    // shorter than its header.
    while (got < HeaderLength) {
        const int n = unzReadCurrentFile(unzFile, header + got, static_cast<unsigned>(HeaderLength - got));
        if (n <= 0)
            return UNZ_BADZIPFILE;
        got += static_cast<std::size_t>(n);
    }
    vx_zipcrypto_init(keys_, password.c_str());
    vx_zipcrypto_decode(keys_, header, HeaderLength);
    // Writers that stream (data descriptor, flag bit 3) check against the time's high byte instead.
    const unsigned check = (info.flag & 8) ? ((info.dosDate >> 8) & 0xFF) : ((info.crc >> 24) & 0xFF);
    if (header[HeaderLength - 1] != check)
        return BadPassword;
    if (method_ == Z_DEFLATED) {
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            return UNZ_INTERNALERROR;
        inflating_ = true;
    }
    raw_.resize(BufferSize);
    crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    return UNZ_OK;
}

int ZipEntryReader::read(void* buffer, unsigned length) {
    if (!decrypting_)
        return unzReadCurrentFile(unzFile_, buffer, length);
    if (length == 0 || ended_)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    if (!inflating_) {
        const int n = unzReadCurrentFile(unzFile_, out, length);
        if (n <= 0) {
            ended_ = n == 0;
            return n;
        }
        vx_zipcrypto_decode(keys_, out, static_cast<std::size_t>(n));
        crc_ = static_cast<std::uint32_t>(crc32(crc_, out, static_cast<uInt>(n)));
        produced_ += static_cast<std::uint64_t>(n);
        return n;
    }
    stream_.next_out = out;
    stream_.avail_out = length;
    // Loops until inflate produces at least one byte, reaches the stream's end or fails. raw_ is
    // refilled and decrypted whenever inflate has used up its input.
    while (stream_.avail_out == length) {
        if (stream_.avail_in == 0 && !rawExhausted_) {
            const int n = unzReadCurrentFile(unzFile_, raw_.data(), static_cast<unsigned>(raw_.size()));
            if (n < 0)
                return n;
            // At the end of the raw data n is 0, so the decode below does nothing and inflate gets
            // one last call with no input.
            if (n == 0)
                rawExhausted_ = true;
            vx_zipcrypto_decode(keys_, raw_.data(), static_cast<std::size_t>(n));
            stream_.next_in = raw_.data();
            stream_.avail_in = static_cast<uInt>(n);
        }
        const int z = inflate(&stream_, Z_SYNC_FLUSH);
        if (z == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        // Z_BUF_ERROR only means no progress was possible, so it is tolerated while more raw data
        // may still come.
        if (z != Z_OK && !(z == Z_BUF_ERROR && !rawExhausted_))
            return Z_DATA_ERROR; // damaged data, or a wrong password that passed the one-byte check
        if (rawExhausted_ && stream_.avail_in == 0 && stream_.avail_out == length)
            return Z_DATA_ERROR; // the data end before the deflate stream does
    }
    const unsigned produced = length - stream_.avail_out;
    crc_ = static_cast<std::uint32_t>(crc32(crc_, out, produced));
    produced_ += produced;
    return static_cast<int>(produced);
}

// Stored encrypted entries have no end marker, so the end counts as reached once the expected size
// has come out.
bool ZipEntryReader::atEnd() {
    if (!decrypting_)
        return unzeof(unzFile_) == 1;
    return ended_ || (!inflating_ && produced_ >= expectedSize_);
}

int ZipEntryReader::close() {
    if (!open_)
        return UNZ_OK;
    open_ = false;
    const int err = unzCloseCurrentFile(unzFile_);
    if (!decrypting_)
        return err;
    if (err != UNZ_OK)
        return err;
    // Deflated data must reach the stream's end, and stored data must match the recorded size
    // exactly; in both cases the CRC must match as well.
    const bool complete = inflating_ ? ended_ : produced_ == expectedSize_;
    return complete && crc_ == expectedCrc_ ? UNZ_OK : UNZ_CRCERROR;
}

} // namespace vx
