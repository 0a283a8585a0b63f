/*
 * Drives the unrar layer for RarArchive. Each operation opens a fresh handle through
 * _unrarOpenFile in list or extract mode, walks the headers with RARReadHeaderEx and
 * RARProcessFile, and closes the handle, so only the file name, password and delegate persist
 * between calls. Listing skips every entry. Extraction unpacks every entry into a folder and sorts
 * the outcomes into a RarExtractResult. extractStream captures one entry's bytes through a data
 * callback. UUnRarUtil runs one extraction of a path, with an optional password and progress
 * delegate.
 */
#include "framework/archive/RarArchive.hpp"

#include "framework/archive/ArchiveCancellation.hpp"
#include "framework/archive/UUnRarUtil.hpp"
#include "framework/archive/UnrarLayer.hpp"

#include <algorithm>
#include <cstring>

namespace vx {

using namespace unrar;

// For Failed, the text counts the entries: two failures read "2 entries could not be unpacked".
std::string RarExtractResult::message() const {
    switch (status) {
    case Status::Success:
        return "success";
    case Status::CannotOpen:
        return "cannot open archive";
    case Status::Failed:
        return std::to_string(failedEntries.size()) + " entries could not be unpacked";
    case Status::WrongPasswordOrUnsupportedEncryption:
        return std::string(EncryptionMessage);
    case Status::Cancelled:
        return "cancelled";
    }
    return {};
}

RarArchive::~RarArchive() {
    _unrarCloseFile();
    // The password characters are overwritten with zeros before the string releases its storage.
    std::fill(password_.begin(), password_.end(), '\0');
}

bool RarArchive::unrarOpenFile(const std::string& rarFile) {
    filename_ = rarFile;
    return true;
}

// The archive is only remembered here. Each operation opens it later.
bool RarArchive::unrarOpenFile(const std::string& rarFile, const std::string& password) {
    filename_ = rarFile;
    password_ = password;
    return true;
}

bool RarArchive::_unrarOpenFile(const std::string& rarFile, std::uint32_t mode) {
    // Any handle left open from earlier is closed first.
    _unrarCloseFile();
    RAROpenArchiveDataEx flags;
    flags.ArcName = rarFile;
    flags.OpenMode = mode;
    rarFile_ = RAROpenArchiveEx(&flags);
    // The handle is closed on failure, so rarFile_ is null afterwards.
    if (!rarFile_ || flags.OpenResult != ERAR_SUCCESS) {
        _unrarCloseFile();
        return false;
    }
    // The handle is new on each open, so the password is set again every time. An empty password
    // means none is set.
    if (!password_.empty())
        RARSetPassword(rarFile_, password_.c_str());
    return true;
}

bool RarArchive::_unrarCloseFile() {
    if (rarFile_)
        RARCloseArchive(rarFile_);
    rarFile_ = nullptr;
    return true;
}

bool RarArchive::unrarCloseFile() {
    return true;
}

bool RarArchive::unrarFileTo(const std::string&, bool) {
    return false;
}

std::vector<std::string> RarArchive::unrarListFiles() {
    std::vector<std::string> names;
    if (!_unrarOpenFile(filename_, RAR_OM_LIST))
        return names;
    RARHeaderDataEx header;
    // Cancellation is checked after each header is read. A cancelled listing returns the names
    // collected before it, without that header's name.
    while (RARReadHeaderEx(rarFile_, &header) == ERAR_SUCCESS && !ArchiveCancellation::isCancelled()) {
        // The decoded name is used when there is one, otherwise the raw name.
        names.push_back(header.FileNameDecoded ? header.FileName : header.RawFileName);
        // A failed skip discards everything, so the caller gets an empty list rather than a
        // partial one.
        if (RARProcessFile(rarFile_, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS) {
            names.clear();
            break;
        }
    }
    _unrarCloseFile();
    return names;
}

RarExtractResult RarArchive::extractFileFrom(const std::string& /*unused*/, const std::string& desFile) {
    RarExtractResult result;
    if (!_unrarOpenFile(filename_, RAR_OM_EXTRACT)) {
        result.status = RarExtractResult::Status::CannotOpen;
        return result;
    }
    bool encrypted = false;
    RARHeaderDataEx header;
    for (;;) {
        // Cancelled is kept as the final status even when entries failed, because the status is
        // rewritten below only while it is still Success.
        if (ArchiveCancellation::isCancelled()) {
            result.status = RarExtractResult::Status::Cancelled;
            break;
        }
        const int step = RARReadHeaderEx(rarFile_, &header);
        if (step == ERAR_END_ARCHIVE)
            break;
        if (step != ERAR_SUCCESS) {
            // A damaged or header-encrypted archive stops the walk; what came before stays.
            result.failedEntries.push_back(filename_);
            encrypted = encrypted || step == ERAR_MISSING_PASSWORD || step == ERAR_BAD_PASSWORD;
            break;
        }
        // The difference between the bytes read before and after processing is reported as this
        // entry's progress, narrowed to 32 bits.
        const std::uint64_t before = RARArchiveBytesRead(rarFile_);
        const int processed = RARProcessFile(rarFile_, RAR_EXTRACT, desFile.c_str(), nullptr);
        const std::string shown = header.FileNameDecoded ? header.FileName : header.RawFileName;
        if (processed == ERAR_SUCCESS) {
            ++result.extracted;
        } else if (processed == ERAR_EREFERENCE) {
            result.skippedLinks.push_back(shown);
        } else {
            result.failedEntries.push_back(shown);
            encrypted = encrypted || processed == ERAR_BAD_PASSWORD || processed == ERAR_MISSING_PASSWORD;
        }
        if (delegate_ && delegate_->answers(IActionProgress::ProgressFinished))
            delegate_->progressFinished(static_cast<std::uint32_t>(RARArchiveBytesRead(rarFile_) - before));
    }
    _unrarCloseFile();
    // Example: with three entries, one failing with ERAR_BAD_PASSWORD gives
    // WrongPasswordOrUnsupportedEncryption, while failures with only other codes give Failed.
    if (result.status == RarExtractResult::Status::Success && !result.failedEntries.empty())
        result.status = encrypted ? RarExtractResult::Status::WrongPasswordOrUnsupportedEncryption
                                  : RarExtractResult::Status::Failed;
    return result;
}

namespace {

// Where the data callback appends, and the entry size it may not exceed.
struct UnpackTarget {
    std::vector<std::uint8_t>* buffer;
    std::size_t limit;
};

int unrarDataCallback(unsigned message, void* userData, const std::uint8_t* block, std::size_t length) {
    if (message != UCM_PROCESSDATA)
        return 0;
    auto* cursor = static_cast<UnpackTarget*>(userData);
    // Grows with the data that really arrive, never past the size the header announced.
    const std::size_t room = cursor->limit - cursor->buffer->size();
    cursor->buffer->insert(cursor->buffer->end(), block, block + std::min(room, length));
    return 0;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::optional<std::vector<std::uint8_t>> RarArchive::extractStream(const std::string& aFile) {
    if (!_unrarOpenFile(filename_, RAR_OM_EXTRACT))
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> found;
    RARHeaderDataEx header;
    while (RARReadHeaderEx(rarFile_, &header) == ERAR_SUCCESS) {
        // Only raw names made of ASCII bytes are compared, byte for byte, with aFile.
        if (isAscii(header.RawFileName) && header.RawFileName == aFile) {
            // An empty entry yields nothing, not an empty vector.
            if (header.UnpSize64 == 0)
                break;
            std::vector<std::uint8_t> bytes;
            UnpackTarget cursor{&bytes, static_cast<std::size_t>(header.UnpSize64)};
            RARSetCallback(rarFile_, &unrarDataCallback, &cursor);
            // RAR_TEST unpacks without writing files, and the data arrive only through the
            // callback.
            const int processed = RARProcessFile(rarFile_, RAR_TEST, nullptr, nullptr);
            // The callback is removed before `bytes` and `cursor` go out of scope.
            RARSetCallback(rarFile_, nullptr, nullptr);
            if (processed == ERAR_SUCCESS)
                found = std::move(bytes);
            // The first matching entry ends the search, whether it unpacked or not.
            break;
        }
        if (RARProcessFile(rarFile_, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS)
            break;
    }
    _unrarCloseFile();
    return found;
}

RarExtractResult UUnRarUtil::unRarFile(const std::string& path, const std::string& desPath,
                                       const std::string& password, IActionProgress* delegate) {
    RarArchive archive;
    archive.setDelegate(delegate);
    archive.unrarOpenFile(path, password);
    // The archive unpacks its stored file name into desPath, so the first argument has no effect.
    auto result = archive.extractFileFrom(path, desPath);
    archive.unrarCloseFile();
    return result;
}

RarExtractResult UUnRarUtil::unRarFile(const std::string& path, const std::string& desPath) {
    return unRarFile(path, desPath, {}, nullptr);
}

} // namespace vx
