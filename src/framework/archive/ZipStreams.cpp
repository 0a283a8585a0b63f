/*
 * Carries one open entry's bytes between the stream objects and minizip. Writes go to the entry's
 * encoder when it has one, and straight to minizip otherwise; any error code becomes a
 * ZipException naming the entry.
 */
#include "framework/archive/ZipException.hpp"
#include "framework/archive/ZipReadStream.hpp"
#include "framework/archive/ZipWriteStream.hpp"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <limits>

namespace vx {

void ZipWriteStream::writeData(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const char*>(bytes);
    while (length > 0) {
        // Writes in pieces of at most 1 GiB, because the library calls take an unsigned length.
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(length, 1u << 30));
        const int err = encoder_ ? encoder_->write(p, chunk) : zipWriteInFileInZip(zipFile_, p, chunk);
        if (err < 0)
            throw ZipException(err, "Error in writing '" + fileNameInZip_ + "' in the zipfile");
        p += chunk;
        length -= chunk;
    }
}

void ZipWriteStream::finishedWriting() {
    const int err = encoder_ ? encoder_->close() : zipCloseFileInZip(zipFile_);
    if (err != ZIP_OK)
        throw ZipException(err, "Error in closing '" + fileNameInZip_ + "' in the zipfile");
}

std::size_t ZipReadStream::readDataWithBuffer(std::vector<std::uint8_t>& buffer) {
    // The request is capped at INT_MAX because the read result is an int, negative on error.
    const auto length = static_cast<unsigned>(
        std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
    const int read = reader_->read(buffer.data(), length);
    if (read < 0)
        throw ZipException(read, "Error in reading '" + fileNameInZip_ + "' in the zipfile");
    return static_cast<std::size_t>(read);
}

void ZipReadStream::finishedReading() {
    const int err = reader_->close();
    if (err != UNZ_OK)
        throw ZipException(err, "Error in closing '" + fileNameInZip_ + "' in the zipfile");
}

} // namespace vx
