/*
 * Implements the older minizip-based helper: one ZipHelper can hold an archive open for writing,
 * to which whole files are added one at a time, and one open for reading, whose entries are
 * unpacked into a folder. A single stored password serves whichever side is used, and it is wiped
 * when either side closes. Unpacking hands each entry to ZipEntryWriter with a callback that
 * routes overwrite questions to the delegate, and errors reach the delegate as text. UZipUtil
 * wraps the read side into one call.
 */
#include "framework/archive/ZipHelper.hpp"

#include "framework/archive/EntryName.hpp"
#include "framework/archive/ExtractDestination.hpp"
#include "framework/archive/ZipCrypto.hpp"
#include "framework/archive/ZipEntryWriter.hpp"
#include "framework/archive/ZipOpen.hpp"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace vx {

namespace {
// A 1 MiB read buffer, used for both the CRC pass and the copying pass.
constexpr std::size_t kCopyChunkSize = 1 << 20;

// Feeds the file from its current position to sink in chunks. Returns true at end of file, and
// false on a read error other than an interrupted call or when sink returns false, which stops
// reading at once.
bool readChunks(int fd, const std::function<bool(const unsigned char*, std::size_t)>& sink) {
    std::vector<unsigned char> chunk(kCopyChunkSize);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!sink(chunk.data(), static_cast<std::size_t>(got)))
            return false;
    }
}
} // namespace

ZipHelper::~ZipHelper() {
    CloseZipFile2();
    UnzipCloseFile();
}

bool ZipHelper::CreateZipFile2(const std::string& zipFile) {
    if (zipFile_)
        return false;
    zipFile_ = zipOpenCloseOnExec(zipFile, APPEND_STATUS_CREATE);
    return zipFile_ != nullptr;
}

bool ZipHelper::CreateZipFile2(const std::string& zipFile, const std::string& password) {
    password_ = password;
    return CreateZipFile2(zipFile);
}

bool ZipHelper::addFileToZip(const std::string& file, const std::string& newname) {
    if (!zipFile_)
        return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Closes the descriptor on every return path below, the early ones included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Only regular files are added; a directory, device or pipe makes the call fail.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    zip_fileinfo info{};
    const auto parts = ZipDate::partsOf(ZipClock::from_time_t(st.st_mtime));
    info.tmz_date.tm_sec = parts.second;
    info.tmz_date.tm_min = parts.minute;
    info.tmz_date.tm_hour = parts.hour;
    info.tmz_date.tm_mday = parts.day;
    info.tmz_date.tm_mon = parts.month; // minizip counts months from 0
    info.tmz_date.tm_year = parts.year;

    // Files of 0xFFFFFFFF bytes or more get zip64 headers: a 5 000 000 000-byte file sets the
    // flag, a 4 000 000 000-byte one does not.
    const bool zip64 = static_cast<std::uint64_t>(st.st_size) >= 0xFFFFFFFFull;
    if (!password_.empty()) {
        // Traditional encryption needs the CRC before the data: one pass to compute it.
        uLong crc = crc32(0L, Z_NULL, 0);
        // After the CRC pass the file is rewound to byte 0 for the second pass; a failure in
        // either step leaves no entry started.
        if (!readChunks(fd,
                        [&](const unsigned char* p, std::size_t n) {
                            crc = crc32(crc, p, static_cast<uInt>(n));
                            return true;
                        }) ||
            ::lseek(fd, 0, SEEK_SET) != 0)
            return false;
        std::unique_ptr<ZipEntryEncoder> encoder;
        if (ZipEntryEncoder::open(zipFile_, newname, &info, Z_DEFAULT_COMPRESSION, password_,
                                  static_cast<std::uint32_t>(crc), zip64, encoder) != ZIP_OK)
            return false;
        const bool written = readChunks(
            fd, [&](const unsigned char* p, std::size_t n) { return encoder->write(p, n) == ZIP_OK; });
        // close runs even when writing failed, so the entry is always ended; the result is true
        // only when both steps succeeded.
        return encoder->close() == ZIP_OK && written;
    }
    // Raw deflate (negative window bits): the zip format stores no zlib header.
    int err = zipOpenNewFileInZip4_64(zipFile_, newname.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                      nullptr, 0, 0, EntryName::Utf8NameFlag, zip64 ? 1 : 0);
    if (err != ZIP_OK)
        return false;
    const bool written = readChunks(fd, [&](const unsigned char* p, std::size_t n) {
        return zipWriteInFileInZip(zipFile_, p, static_cast<unsigned>(n)) == ZIP_OK;
    });
    err = zipCloseFileInZip(zipFile_);
    return written && err == ZIP_OK;
}

bool ZipHelper::CloseZipFile2() {
    // The password bytes are overwritten first, because clear alone would leave them in the
    // string's buffer.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    // Returns false when no archive was open for writing, whereas UnzipCloseFile returns true in
    // that case.
    if (!zipFile_)
        return false;
    const int err = zipClose(zipFile_, nullptr);
    zipFile_ = nullptr;
    return err == ZIP_OK;
}

bool ZipHelper::UnzipOpenFile(const std::string& zipFile) {
    if (unzFile_)
        UnzipCloseFile();
    unzFile_ = unzOpenCloseOnExec(zipFile);
    if (unzFile_) {
        unz_global_info64 global{};
        unzGetGlobalInfo64(unzFile_, &global);
    }
    return unzFile_ != nullptr;
}

bool ZipHelper::UnzipOpenFile(const std::string& zipFile, const std::string& password) {
    password_ = password;
    return UnzipOpenFile(zipFile);
}

namespace {
// Plain-function bridge for ZipEntryWriter: the context is the ZipHelper set as askContext, and
// the answer comes from OverWrite.
bool askOverwrite(void* context, const std::string& path) {
    return static_cast<ZipHelper*>(context)->OverWrite(path);
}
} // namespace

bool ZipHelper::UnzipFileTo(const std::string& path, bool overwrite) {
    if (!unzFile_)
        return false;
    // An archive without a first entry fails before the destination is opened.
    if (unzGoToFirstFile(unzFile_) != UNZ_OK) {
        OutputErrorMessage(std::string(FailedMessage));
        return false;
    }
    auto destination = ExtractDestination::open(path);
    if (!destination) {
        OutputErrorMessage(std::string(FailedMessage));
        return false;
    }
    bool allGood = true;
    int step = UNZ_OK;
    // Each pass handles the current entry; the loop ends on any result from unzGoToNextFile other
    // than UNZ_OK, and that result is checked after the loop.
    for (; step == UNZ_OK; step = unzGoToNextFile(unzFile_)) {
        ZipEntryReader reader;
        const int opened = reader.open(unzFile_, password_);
        // A failure to open or describe an entry aborts the whole unpacking; files already written
        // are not removed here.
        if (opened != UNZ_OK) {
            OutputErrorMessage(std::string(EntryOpenMessage));
            return false;
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(unzFile_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            OutputErrorMessage(std::string(EntryInfoMessage));
            return false;
        }
        // One extra byte leaves room for the terminating zero minizip writes, and the resize drops
        // it, so name holds exactly size_filename bytes.
        std::string name(info.size_filename + 1, '\0');
        unzGetCurrentFileInfo64(unzFile_, nullptr, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                nullptr, 0);
        name.resize(info.size_filename);
        // Entries whose names are not valid UTF-8, or that isSpecialEntry picks out by version and
        // external attributes, are skipped with no message and no failure.
        if (!EntryName::isValidUtf8(name) || ZipEntryWriter::isSpecialEntry(info.version, info.external_fa))
            continue;
        ZipDateParts parts;
        parts.second = info.tmu_date.tm_sec;
        parts.minute = info.tmu_date.tm_min;
        parts.hour = info.tmu_date.tm_hour;
        parts.day = info.tmu_date.tm_mday;
        parts.month = info.tmu_date.tm_mon; // minizip counts months from 0
        parts.year = info.tmu_date.tm_year;

        ZipEntryWriter::Request request;
        request.reader = &reader;
        request.destination = destination.get();
        request.name = name;
        request.overwrite = overwrite;
        request.modificationTime = ZipClock::to_time_t(ZipDate::fromParts(parts));
        request.askOverwrite = &askOverwrite;
        request.askContext = this;
        const auto outcome = ZipEntryWriter::write(request);
        // A failed entry is reported and remembered, but the loop goes on to the next one.
        if (outcome == ZipEntryWriter::Outcome::Failed) {
            OutputErrorMessage(std::string(ReadMessage));
            allGood = false;
        }
    }
    // Any step result other than the normal end of the list, such as damage met while moving on,
    // also makes the result false.
    return allGood && step == UNZ_END_OF_LIST_OF_FILE;
}

bool ZipHelper::UnzipCloseFile() {
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    if (!unzFile_)
        return true;
    const int err = unzClose(unzFile_);
    unzFile_ = nullptr;
    return err == UNZ_OK;
}

void ZipHelper::OutputErrorMessage(const std::string& message) {
    if (delegate_ && delegate_->ErrorMessage)
        delegate_->ErrorMessage(message);
}

bool ZipHelper::OverWrite(const std::string& file) {
    if (delegate_ && delegate_->OverWriteOperation)
        return delegate_->OverWriteOperation(file);
    // Without a delegate or its callback, existing files are replaced.
    return true;
}

bool UZipUtil::UnZipFile(const std::string& path, const std::string& desPath) {
    return UnZipFile(path, desPath, {});
}

bool UZipUtil::UnZipFile(const std::string& path, const std::string& desPath, const std::string& password) {
    ZipHelper helper;
    if (!helper.UnzipOpenFile(path, password))
        return false;
    // Always unpacks with overwriting on, and closes the archive whatever the result.
    const bool result = helper.UnzipFileTo(desPath, true);
    helper.UnzipCloseFile();
    return result;
}

} // namespace vx
