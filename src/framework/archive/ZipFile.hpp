/*
 * Declares the object-level archive API. A ZipFile is opened in one of three modes. It then either
 * hands out ZipWriteStream objects for new entries, or moves a cursor over existing entries
 * (first, next, or by name) and hands out a ZipReadStream for the entry under it. Entry metadata
 * comes back as FileInZipInfo values. Copying is disabled because the object owns the open archive
 * handle and the deflater shared by its writes.
 */
#pragma once

#include "framework/archive/FileInZipInfo.hpp"
#include "framework/archive/ZipCrypto.hpp"
#include "framework/archive/ZipDate.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class ZipWriteStream;
class ZipReadStream;

// One zip archive opened for reading, creating or appending. Every failure raises ZipException.
// The archive is complete on disk only after `close`.
class ZipFile {
public:
    // Values 0, 1 and 2 select reading, creating a new archive and adding to an existing one; the
    // constructor takes the plain integer.
    enum Mode : std::int32_t { ZipFileModeUnzip = 0, ZipFileModeCreate = 1, ZipFileModeAppend = 2 };

    ZipFile(const std::string& fileName, std::int32_t mode);
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    // Releases a handle that was never closed, without finishing the archive's directory.
    ~ZipFile();

    std::unique_ptr<ZipWriteStream> writeFileInZipWithName(const std::string& fileNameInZip,
                                                           std::int32_t compressionLevel);
    std::unique_ptr<ZipWriteStream> writeFileInZipWithName(const std::string& fileNameInZip,
                                                           ZipClock::time_point fileDate,
                                                           std::int32_t compressionLevel);
    // The fullest overload: a password makes the entry encrypted, and the CRC of the uncompressed
    // data is passed here because traditional zip encryption needs it before any data is written.
    std::unique_ptr<ZipWriteStream> writeFileInZipWithName(const std::string& fileNameInZip,
                                                           ZipClock::time_point fileDate,
                                                           std::int32_t compressionLevel,
                                                           const std::optional<std::string>& password,
                                                           std::uint32_t crc32);

    std::uint32_t numFilesInZip();
    std::vector<FileInZipInfo> listFileInZipInfos();
    void goToFirstFileInZip();
    bool goToNextFileInZip();
    bool locateFileInZip(const std::string& fileNameInZip);
    FileInZipInfo getCurrentFileInZipInfo();
    std::unique_ptr<ZipReadStream> readCurrentFileInZip();
    std::unique_ptr<ZipReadStream> readCurrentFileInZipWithPassword(const std::string& password);

    void close();

    const std::string& fileName() const { return fileName_; }
    std::int32_t mode() const { return mode_; }

private:
    void requireWriteMode() const;
    void requireUnzipMode() const;

    std::string fileName_;
    std::int32_t mode_;
    // Held as untyped pointers, so this header needs no minizip declarations.
    void* unzFile_ = nullptr;
    void* zipFile_ = nullptr;
    std::unique_ptr<ZipDeflater> deflater_; // shared by the entries written, one at a time
};

} // namespace vx
