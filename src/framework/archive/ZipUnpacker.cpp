/*
 * Unpacks a whole archive into a destination folder, or checks whether it holds encrypted entries.
 * Each entry is opened through ZipEntryReader, its name decoded and its date taken from the DOS
 * date. It is then handed to ZipEntryWriter, which reports to the optional progress delegate, and
 * ArchiveCancellation is polled before each entry. Failures to open the archive (code -1) or reach
 * its first entry (code -2) are reported through an optional Error.
 */
#include "framework/archive/ZipUnpacker.hpp"

#include "framework/archive/ArchiveCancellation.hpp"
#include "framework/archive/EntryName.hpp"
#include "framework/archive/ZipEntryWriter.hpp"
#include "framework/archive/ZipOpen.hpp"

#include <minizip/unzip.h>

namespace vx {

namespace {

void setError(platform::foundation::Error* error, std::int64_t code, std::string_view message) {
    if (error)
        *error = platform::foundation::Error::make(std::string(ZipUnpacker::ErrorDomain), code,
                                                   std::string(message));
}

// Closes the archive on every return from the function that opened it.
struct UnzCloser {
    unzFile file;
    ~UnzCloser() { unzClose(file); }
};

} // namespace

bool ZipUnpacker::hasEncryptedEntries(const std::string& path) {
    unzFile zip = unzOpenCloseOnExec(path);
    if (!zip)
        return false;
    UnzCloser closer{zip};
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // Bit 0 of the general-purpose flag marks an encrypted entry; the first such entry ends
        // the scan.
        if ((info.flag & 1U) != 0)
            return true;
    }
    return false;
}

bool ZipUnpacker::unzipFileAtPath(const std::string& path, const std::string& destination) {
    return unzipFileAtPath(path, destination, true, std::nullopt, nullptr, nullptr);
}

bool ZipUnpacker::unzipFileAtPath(const std::string& path, const std::string& destination,
                                  IActionProgress* delegate) {
    return unzipFileAtPath(path, destination, true, std::nullopt, nullptr, delegate);
}

bool ZipUnpacker::unzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                  const std::optional<std::string>& password,
                                  platform::foundation::Error* error, IActionProgress* delegate) {
    unzFile zip = unzOpenCloseOnExec(path);
    if (!zip) {
        setError(error, -1, OpenFailedMessage);
        return false;
    }
    UnzCloser closer{zip};
    unz_global_info64 global{};
    unzGetGlobalInfo64(zip, &global);
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        setError(error, -2, FirstFileFailedMessage);
        return false;
    }
    auto target = ExtractDestination::open(destination);
    if (!target)
        return false;
    // An empty password is treated as none.
    const bool withPassword = password && !password->empty();

    bool allGood = true;
    int step = UNZ_OK;
    for (; step == UNZ_OK; step = unzGoToNextFile(zip)) {
        // Cancellation counts as success and ends the loop.
        if (ArchiveCancellation::isCancelled())
            return true;
        ZipEntryReader reader;
        const int opened = reader.open(zip, withPassword ? *password : std::string());
        // A wrong password skips only that entry but makes the final result false; other open
        // errors abort at once.
        if (opened == ZipEntryReader::BadPassword) {
            allGood = false;
            continue;
        }
        if (opened != UNZ_OK)
            return false;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        std::string raw(info.size_filename + 1, '\0');
        unzGetCurrentFileInfo64(zip, nullptr, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0, nullptr,
                                0);
        raw.resize(info.size_filename);
        const auto name = EntryName::decode(raw);
        // Names that fail to decode or decode to empty are skipped, as are entries that
        // isSpecialEntry picks out.
        if (!name || name->empty() || ZipEntryWriter::isSpecialEntry(info.version, info.external_fa))
            continue;
        ZipEntryWriter::Request request;
        request.reader = &reader;
        request.destination = target.get();
        request.name = *name;
        request.overwrite = overwrite;
        // A zero DOS date leaves the request's default time.
        if (info.dosDate != 0)
            request.modificationTime =
                ZipClock::to_time_t(ZipDate::fromDosDate(static_cast<std::uint32_t>(info.dosDate)));
        request.delegate = delegate;
        // The sizes from the directory go to ZipEntryWriter along with the delegate.
        request.compressedSize = info.compressed_size;
        request.uncompressedSize = info.uncompressed_size;
        const auto outcome = ZipEntryWriter::write(request);
        // Cancellation inside an entry also returns true.
        if (outcome == ZipEntryWriter::Outcome::Cancelled)
            return true;
        if (outcome == ZipEntryWriter::Outcome::Failed)
            allGood = false;
    }
    // Running into damage between entries is a failure too, not the end of the list.
    return allGood && step == UNZ_END_OF_LIST_OF_FILE;
}

} // namespace vx
