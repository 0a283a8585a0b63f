#include "framework/archive/ZipEntryWriter.hpp"

#include "platform/foundation/FileWrite.hpp"

#include "framework/archive/ArchiveCancellation.hpp"
#include "framework/archive/EntryName.hpp"
#include "platform/foundation/Log.hpp"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {
constexpr std::size_t ReadSize = 4096;

using platform::foundation::writeAll;
} // namespace

bool ZipEntryWriter::isSpecialEntry(unsigned long versionMadeBy, unsigned long externalAttributes) {
    const unsigned long host = (versionMadeBy >> 8) & 0xFF;
    if (host != 3 && host != 19) // Unix, OS X
        return false;
    const auto mode = static_cast<mode_t>((externalAttributes >> 16) & 0xFFFF);
    const auto type = mode & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

ZipEntryWriter::Outcome ZipEntryWriter::write(const Request& request) {
    const bool isFolder =
        !request.name.empty() && (request.name.back() == '/' || request.name.back() == '\\');
    const auto components = EntryName::safeComponents(request.name);
    if (!components)
        return Outcome::Failed;
    auto place = request.destination->prepare(*components, isFolder);
    if (!place)
        return Outcome::Failed;
    if (isFolder)
        return Outcome::Folder;

    if (!request.overwrite && ExtractDestination::exists(*place)) {
        const bool replace =
            request.askOverwrite &&
            request.askOverwrite(request.askContext, request.destination->path() + "/" + request.name);
        if (!replace)
            return Outcome::Skipped;
    }
    UniqueFd file = ExtractDestination::createFile(*place);
    if (!file)
        return Outcome::Failed;

    const bool reportProgress =
        request.delegate && request.delegate->answers(IActionProgress::ProgressFinished);
    // Progress follows the bytes written, told in the archive's bytes: each entry, packed, stored or
    // grown, adds up to its packed size, so a job whose total is the archive's size ends near it.
    std::uint64_t written = 0;
    std::uint64_t told = 0;
    const auto packedShare = [&request](std::uint64_t bytes) {
        if (request.uncompressedSize == 0)
            return std::uint64_t{0};
        const long double share = static_cast<long double>(request.compressedSize) * bytes /
                                  static_cast<long double>(request.uncompressedSize);
        return std::min(request.compressedSize, static_cast<std::uint64_t>(share));
    };
    char buffer[ReadSize];
    bool ok = true;
    bool cancelled = false;
    // Cancellation is looked at while data remain, so an entry read to its end is always finished.
    for (;;) {
        const int read = request.reader->read(buffer, ReadSize);
        if (read < 0) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        if (!writeAll(file.get(), buffer, static_cast<std::size_t>(read))) {
            ok = false;
            break;
        }
        written += static_cast<std::uint64_t>(read);
        if (const std::uint64_t due = packedShare(written); reportProgress && due > told) {
            request.delegate->progressFinished(static_cast<std::uint32_t>(due - told));
            told = due;
        }
        if (!request.reader->atEnd() && ArchiveCancellation::isCancelled()) {
            cancelled = true;
            break;
        }
    }
    if (ok && !cancelled) {
        // The CRC is checked when the entry is closed; a mismatch (wrong password, damage) fails it.
        ok = request.reader->close() == UNZ_OK;
    }
    if (ok && !cancelled && request.modificationTime &&
        !ExtractDestination::setModificationTime(file.get(), *request.modificationTime))
        platform::foundation::log(platform::foundation::LogLevel::Warning, "Failed to set attributes");
    if (!file.close())
        ok = false;
    if (!ok || cancelled) {
        ExtractDestination::removeFile(*place);
        return cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    return Outcome::Written;
}

} // namespace vx
