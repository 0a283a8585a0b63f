/*
 * Gives one object over a zip archive, opened either for reading through minizip's unzip side or
 * for creating or appending through its zip side; the constructor's mode chooses which, once.
 * Reading moves a current-entry cursor (first, next, locate) and opens that entry through a
 * ZipEntryReader handed to a ZipReadStream. Writing opens each new entry and returns a
 * ZipWriteStream; compressed or encrypted entries go through a ZipEntryEncoder that shares one
 * ZipDeflater kept for the archive's life. Every failure is thrown as a ZipException, and after
 * close() the handle is null, so further calls throw.
 */
#include "framework/archive/ZipFile.hpp"

#include "framework/archive/EntryName.hpp"
#include "framework/archive/ZipCrypto.hpp"
#include "framework/archive/ZipException.hpp"
#include "framework/archive/ZipOpen.hpp"
#include "framework/archive/ZipReadStream.hpp"
#include "framework/archive/ZipWriteStream.hpp"

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace vx {

namespace {
}

// Only the handle that matches the mode is opened; the other stays null.
ZipFile::ZipFile(const std::string& fileName, std::int32_t mode) : fileName_(fileName), mode_(mode) {
    switch (mode) {
    case ZipFileModeUnzip:
        unzFile_ = unzOpenCloseOnExec(fileName);
        if (!unzFile_)
            throw ZipException("Can't open '" + fileName + "'");
        break;
    case ZipFileModeCreate:
    case ZipFileModeAppend:
        zipFile_ = zipOpenCloseOnExec(fileName, mode == ZipFileModeCreate ? APPEND_STATUS_CREATE
                                                                          : APPEND_STATUS_ADDINZIP);
        if (!zipFile_)
            throw ZipException("Can't open '" + fileName + "'");
        break;
    default:
        throw ZipException("Unknown mode " + std::to_string(mode));
    }
}

ZipFile::~ZipFile() {
    if (unzFile_)
        unzClose(unzFile_);
    if (zipFile_)
        zipClose(zipFile_, nullptr);
}

// A null handle here means close() has already run.
void ZipFile::requireWriteMode() const {
    if (mode_ != ZipFileModeCreate && mode_ != ZipFileModeAppend)
        throw ZipException("Operation not permitted with Unzip mode");
    if (!zipFile_)
        throw ZipException("Error in closing '" + fileName_ + "'");
}

void ZipFile::requireUnzipMode() const {
    if (mode_ != ZipFileModeUnzip)
        throw ZipException("Operation not permitted without Unzip mode");
    if (!unzFile_)
        throw ZipException("Error in closing '" + fileName_ + "'");
}

std::unique_ptr<ZipWriteStream> ZipFile::writeFileInZipWithName(const std::string& fileNameInZip,
                                                                std::int32_t compressionLevel) {
    return writeFileInZipWithName(fileNameInZip, ZipClock::now(), compressionLevel);
}

std::unique_ptr<ZipWriteStream> ZipFile::writeFileInZipWithName(const std::string& fileNameInZip,
                                                                ZipClock::time_point fileDate,
                                                                std::int32_t compressionLevel) {
    return writeFileInZipWithName(fileNameInZip, fileDate, compressionLevel, std::nullopt, 0);
}

std::unique_ptr<ZipWriteStream> ZipFile::writeFileInZipWithName(const std::string& fileNameInZip,
                                                                ZipClock::time_point fileDate,
                                                                std::int32_t compressionLevel,
                                                                const std::optional<std::string>& password,
                                                                std::uint32_t crc32) {
    requireWriteMode();
    // Local time parts. The month stays counted from 0, as the tm_mon field of minizip's date
    // takes it.
    const auto parts = ZipDate::partsOf(fileDate);
    zip_fileinfo info{};
    info.tmz_date.tm_sec = parts.second;
    info.tmz_date.tm_min = parts.minute;
    info.tmz_date.tm_hour = parts.hour;
    info.tmz_date.tm_mday = parts.day;
    info.tmz_date.tm_mon = parts.month;
    info.tmz_date.tm_year = parts.year;
    // A trailing slash makes the entry a folder, with the folder permissions and the DOS folder
    // bit.
    info.external_fa = fileNameInZip.ends_with('/') ? ZipFolderAttributes : ZipFileAttributes;
    // Encrypted or compressed entries are written raw through the encoder, always with zip64
    // records. Only stored, unencrypted entries take minizip's own path below.
    if (password || compressionLevel != 0) {
        // Made once and reused by every later entry of this archive.
        if (!deflater_)
            deflater_ = std::make_unique<ZipDeflater>();
        std::unique_ptr<ZipEntryEncoder> encoder;
        const int err =
            ZipEntryEncoder::open(zipFile_, fileNameInZip, &info, compressionLevel,
                                  password ? &*password : nullptr, crc32, true, deflater_.get(), encoder);
        if (err != ZIP_OK)
            throw ZipException(err, "Error in opening '" + fileNameInZip + "' in zipfile");
        return std::make_unique<ZipWriteStream>(zipFile_, fileNameInZip, std::move(encoder));
    }
    // Zip64 records are always written so that entries of any size fit; every common reader takes them.
    const int err =
        zipOpenNewFileInZip4_64(zipFile_, fileNameInZip.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, ZipMadeByUnix,
                                EntryName::Utf8NameFlag, 1);
    if (err != ZIP_OK)
        throw ZipException(err, "Error in opening '" + fileNameInZip + "' in zipfile");
    return std::make_unique<ZipWriteStream>(zipFile_, fileNameInZip);
}

std::uint32_t ZipFile::numFilesInZip() {
    requireUnzipMode();
    unz_global_info64 info{};
    const int err = unzGetGlobalInfo64(unzFile_, &info);
    if (err != UNZ_OK)
        throw ZipException(err, "Error in getting global info in '" + fileName_ + "'");
    // The entry count is narrowed to 32 bits.
    return static_cast<std::uint32_t>(info.number_entry);
}

std::vector<FileInZipInfo> ZipFile::listFileInZipInfos() {
    std::vector<FileInZipInfo> infos;
    // An empty archive returns here, because going to the first entry would fail. The walk leaves
    // the cursor on the last entry.
    if (numFilesInZip() == 0)
        return infos;
    goToFirstFileInZip();
    do {
        infos.push_back(getCurrentFileInZipInfo());
    } while (goToNextFileInZip());
    return infos;
}

void ZipFile::goToFirstFileInZip() {
    requireUnzipMode();
    const int err = unzGoToFirstFile(unzFile_);
    if (err != UNZ_OK)
        throw ZipException(err, "Error in going to first file in zip in '" + fileName_ + "'");
}

bool ZipFile::goToNextFileInZip() {
    requireUnzipMode();
    const int err = unzGoToNextFile(unzFile_);
    if (err == UNZ_END_OF_LIST_OF_FILE)
        return false;
    if (err != UNZ_OK)
        throw ZipException(err, "Error in going to next file in zip in '" + fileName_ + "'");
    return true;
}

bool ZipFile::locateFileInZip(const std::string& fileNameInZip) {
    requireUnzipMode();
    // The 1 asks minizip for a case-sensitive match.
    const int err = unzLocateFile(unzFile_, fileNameInZip.c_str(), 1);
    if (err == UNZ_END_OF_LIST_OF_FILE)
        return false;
    if (err != UNZ_OK)
        throw ZipException(err, "Error in going to next file in zip in '" + fileName_ + "'");
    return true;
}

namespace {

std::string currentName(unzFile file, const unz_file_info64& info) {
    // One byte longer than the name, so minizip has room for its terminating zero; the string is
    // cut to the exact length afterwards. If the call fails, the name comes back empty.
    std::string name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(file, nullptr, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return {};
    name.resize(info.size_filename);
    return name;
}

} // namespace

FileInZipInfo ZipFile::getCurrentFileInZipInfo() {
    requireUnzipMode();
    unz_file_info64 info{};
    const int err = unzGetCurrentFileInfo64(unzFile_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        throw ZipException(err, "Error in getting current file info in '" + fileName_ + "'");
    FileInZipInfo result;
    result.name = currentName(unzFile_, info);
    // Both sizes are narrowed to 32 bits.
    result.length = static_cast<std::uint32_t>(info.uncompressed_size);
    result.size = static_cast<std::uint32_t>(info.compressed_size);
    result.crypted = (info.flag & 1) != 0;
    // Stored entries report level 0. Deflated entries map flag bits 1 and 2: 0 gives -1, 1 gives
    // 9, and 2 or 3 give 1. For flag 0x0002, (2 >> 1) & 3 is 1, so the level is 9.
    if (info.compression_method == 0) {
        result.level = 0;
    } else {
        switch ((info.flag >> 1) & 3) {
        case 0:
            result.level = -1;
            break;
        case 1:
            result.level = 9;
            break;
        default:
            result.level = 1;
            break;
        }
    }
    // minizip's unpacked date is copied field by field and read as local time.
    ZipDateParts parts;
    parts.second = info.tmu_date.tm_sec;
    parts.minute = info.tmu_date.tm_min;
    parts.hour = info.tmu_date.tm_hour;
    parts.day = info.tmu_date.tm_mday;
    parts.month = info.tmu_date.tm_mon;
    parts.year = info.tmu_date.tm_year;
    result.date = ZipDate::fromParts(parts);
    result.crc32 = static_cast<std::uint32_t>(info.crc);
    return result;
}

std::unique_ptr<ZipReadStream> ZipFile::readCurrentFileInZip() {
    // With an empty password, an encrypted entry fails in ZipEntryReader::open, and BadPassword's
    // code is thrown.
    return readCurrentFileInZipWithPassword({});
}

std::unique_ptr<ZipReadStream> ZipFile::readCurrentFileInZipWithPassword(const std::string& password) {
    requireUnzipMode();
    unz_file_info64 info{};
    int err = unzGetCurrentFileInfo64(unzFile_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        throw ZipException(err, "Error in getting current file info in '" + fileName_ + "'");
    const std::string name = currentName(unzFile_, info);
    // The stream takes ownership of the reader, which closes minizip's current entry when it is
    // destroyed, if that entry is still open.
    auto reader = std::make_unique<ZipEntryReader>();
    err = reader->open(unzFile_, password);
    if (err != UNZ_OK)
        throw ZipException(err, "Error in opening current file in '" + fileName_ + "'");
    return std::make_unique<ZipReadStream>(std::move(reader), name);
}

// Each handle is set to null before the error check, so the destructor does not close it a second
// time after a failed close.
void ZipFile::close() {
    int err = ZIP_OK;
    switch (mode_) {
    case ZipFileModeUnzip:
        if (unzFile_)
            err = unzClose(unzFile_);
        unzFile_ = nullptr;
        break;
    case ZipFileModeCreate:
    case ZipFileModeAppend:
        if (zipFile_)
            err = zipClose(zipFile_, nullptr);
        zipFile_ = nullptr;
        break;
    default:
        throw ZipException("Unknown mode " + std::to_string(mode_));
    }
    if (err != ZIP_OK)
        throw ZipException(err, "Error in closing '" + fileName_ + "'");
}

} // namespace vx
