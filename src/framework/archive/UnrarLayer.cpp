/*
 * Provides the UnRAR-style open, read-header, process and close calls on top of libarchive's RAR 4
 * and RAR 5 readers. RAROpenArchiveEx opens the file and also loads its file records in archive
 * order. Each RARReadHeaderEx moves to the next entry, consuming one record by position to pick an
 * expected CRC and the encryption flag. RARProcessFile then skips, tests or extracts that entry's
 * data. The dataPending flag lets the next header read skip data never processed. The open,
 * header, process and close calls switch the thread to a UTF-8 locale for their duration.
 */
#include "framework/archive/UnrarLayer.hpp"

#include "framework/archive/EntryName.hpp"
#include "framework/archive/ExtractDestination.hpp"
#include "framework/archive/RarHeaders.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <memory>
#include <optional>
#include <set>
#include <unistd.h>

namespace vx::unrar {

// One open archive, owned by the caller from RAROpenArchiveEx until RARCloseArchive deletes it.
struct RarHandle {
    archive* reader = nullptr;
    archive_entry* entry = nullptr; // the current entry, owned by the reader
    // True from a header read until RARProcessFile consumes or skips that entry's data.
    bool dataPending = false;
    UNRARCALLBACK callback = nullptr;
    void* callbackData = nullptr;
    std::string name;
    // False when neither name form could be decoded; extraction then refuses with ERAR_ECREATE.
    bool nameDecoded = false;
    bool encrypted = false;                   // the current entry
    std::optional<std::uint32_t> expectedCrc; // the current entry's, where its header has one
    std::vector<RarFileRecord> records;       // the file headers, in the order of the entries
    // Advances once per header even when the record is not used, keeping records aligned with
    // entries by position.
    std::size_t nextRecord = 0;
    // Matched by UTF-8 name, so entries sharing a name share the flag.
    std::set<std::string> encryptedNames; // libarchive flags no RAR 5 ones itself
};

namespace {

// libarchive converts RAR names through the thread's locale; a UTF-8 one keeps every name.
class Utf8Locale {
public:
    Utf8Locale() {
        // Created once and kept for the process; if it cannot be made, the locale is left as it
        // was.
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8)
            previous_ = uselocale(utf8);
    }
    ~Utf8Locale() {
        if (previous_)
            uselocale(previous_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// Substrings without their first letter match both capitalisations, e.g. "Encrypted" and
// "encrypted".
bool encryptionFailure(archive* reader) {
    const char* text = archive_error_string(reader);
    return text &&
           (std::strstr(text, "ncrypt") || std::strstr(text, "assphrase") || std::strstr(text, "assword"));
}

// Anything other than a plain file or a folder counts, hard links included.
bool isLinkOrDevice(archive_entry* entry) {
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        return true;
    const auto type = archive_entry_filetype(entry);
    return type != AE_IFREG && type != AE_IFDIR;
}

// The unpacked data against the CRC its header recorded. libarchive checks compressed entries
// itself but lets a stored entry's damaged bytes through.
class DataCheck {
public:
    // With no expected CRC, checking starts off and passed() always answers true.
    explicit DataCheck(std::optional<std::uint32_t> expected)
        : checking_(expected.has_value()), expected_(expected.value_or(0)) {}

    void add(const void* block, size_t size, bool gap) {
        // A sparse gap is no part of what the CRC covered; such data go unchecked.
        checking_ = checking_ && !gap;
        if (checking_)
            crc_ = ::crc32_z(crc_, static_cast<const Bytef*>(block), size);
    }
    bool passed() const { return !checking_ || crc_ == expected_; }

private:
    bool checking_;
    std::uint32_t expected_;
    // crc32_z with no data gives the starting CRC value.
    uLong crc_ = ::crc32_z(0, nullptr, 0);
};

int writeData(RarHandle* handle, const char* destPath) {
    auto destination = ExtractDestination::open(destPath);
    if (!destination)
        return ERAR_ECREATE;
    const auto components = EntryName::safeComponents(handle->name);
    // Undecoded names and names that EntryName::safeComponents rejects are not written.
    if (!handle->nameDecoded || !components)
        return ERAR_ECREATE;
    const bool isFolder = archive_entry_filetype(handle->entry) == AE_IFDIR;
    auto place = destination->prepare(*components, isFolder);
    if (!place)
        return ERAR_ECREATE;
    if (isFolder)
        return ERAR_SUCCESS;
    UniqueFd file = ExtractDestination::createFile(*place);
    if (!file)
        return ERAR_ECREATE;
    int result = ERAR_SUCCESS;
    DataCheck check(handle->expectedCrc);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        const int step = archive_read_data_block(handle->reader, &block, &size, &offset);
        if (step == ARCHIVE_EOF) {
            if (!check.passed())
                result = ERAR_BAD_DATA;
            break;
        }
        // A warning still continues; only worse results end the entry.
        if (step < ARCHIVE_WARN) {
            result = encryptionFailure(handle->reader) ? ERAR_BAD_PASSWORD : ERAR_BAD_DATA;
            break;
        }
        // A gap shows as offset differing from written, e.g. a block of 4096 bytes at 0, then one
        // at 8192.
        check.add(block, size, offset != written);
        // Sparse gaps arrive as a jump of the offset; fill them so the file has its full length.
        if (offset > written && ::lseek(file.get(), offset, SEEK_SET) < 0) {
            result = ERAR_EWRITE;
            break;
        }
        const char* p = static_cast<const char*>(block);
        size_t left = size;
        // Loops over short writes until the whole block is on disk.
        while (left > 0) {
            const ssize_t n = ::write(file.get(), p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                result = ERAR_EWRITE;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        if (result != ERAR_SUCCESS)
            break;
        written = offset + static_cast<la_int64_t>(size);
    }
    if (result == ERAR_SUCCESS && archive_entry_mtime_is_set(handle->entry))
        ExtractDestination::setModificationTime(file.get(), archive_entry_mtime(handle->entry));
    // A failed close counts as a write error, and any failure removes the partial file.
    if (!file.close() && result == ERAR_SUCCESS)
        result = ERAR_EWRITE;
    if (result != ERAR_SUCCESS)
        ExtractDestination::removeFile(*place);
    return result;
}

// Reads the data as writeData does but writes nothing; each block goes to the callback, and a
// negative answer aborts with ERAR_UNKNOWN.
int testData(RarHandle* handle) {
    DataCheck check(handle->expectedCrc);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t read = 0;
    for (;;) {
        const int step = archive_read_data_block(handle->reader, &block, &size, &offset);
        if (step == ARCHIVE_EOF)
            return check.passed() ? ERAR_SUCCESS : ERAR_BAD_DATA;
        if (step < ARCHIVE_WARN)
            return encryptionFailure(handle->reader) ? ERAR_BAD_PASSWORD : ERAR_BAD_DATA;
        check.add(block, size, offset != read);
        read = offset + static_cast<la_int64_t>(size);
        if (handle->callback && handle->callback(UCM_PROCESSDATA, handle->callbackData,
                                                 static_cast<const std::uint8_t*>(block), size) < 0)
            return ERAR_UNKNOWN;
    }
}

} // namespace

RarHandle* RAROpenArchiveEx(RAROpenArchiveDataEx* data) {
    Utf8Locale locale;
    if (!data)
        return nullptr;
    auto handle = std::make_unique<RarHandle>();
    handle->reader = archive_read_new();
    if (!handle->reader) {
        data->OpenResult = ERAR_NO_MEMORY;
        return nullptr;
    }
    // Only the RAR formats are enabled, so any other file fails to open with ERAR_EOPEN.
    archive_read_support_format_rar(handle->reader);
    archive_read_support_format_rar5(handle->reader);
    if (archive_read_open_filename(handle->reader, data->ArcName.c_str(), 65536) != ARCHIVE_OK) {
        data->OpenResult = ERAR_EOPEN;
        archive_read_free(handle->reader);
        return nullptr;
    }
    // An empty list leaves every entry without an expected CRC and relies on libarchive's own
    // encryption flag.
    handle->records = rarFileRecords(data->ArcName);
    for (const auto& record : handle->records)
        if (record.encrypted)
            handle->encryptedNames.insert(record.name);
    data->OpenResult = ERAR_SUCCESS;
    return handle.release();
}

// libarchive decrypts no RAR data, so a password changes nothing: encrypted entries always fail,
// reported as such.
void RARSetPassword(RarHandle*, const char*) {}

// The callback is used only when testing entries.
void RARSetCallback(RarHandle* handle, UNRARCALLBACK callback, void* userData) {
    if (!handle)
        return;
    handle->callback = callback;
    handle->callbackData = userData;
}

int RARReadHeaderEx(RarHandle* handle, RARHeaderDataEx* header) {
    Utf8Locale locale;
    if (!handle || !header)
        return ERAR_UNKNOWN;
    // Skips the data of an entry whose header was read but never processed.
    if (handle->dataPending) {
        archive_read_data_skip(handle->reader);
        handle->dataPending = false;
    }
    const int step = archive_read_next_header(handle->reader, &handle->entry);
    if (step == ARCHIVE_EOF)
        return ERAR_END_ARCHIVE;
    if (step < ARCHIVE_WARN)
        return encryptionFailure(handle->reader) ? ERAR_MISSING_PASSWORD : ERAR_BAD_DATA;
    handle->dataPending = true;

    const char* utf8 = archive_entry_pathname_utf8(handle->entry);
    const char* raw = archive_entry_pathname(handle->entry);
    header->RawFileName = raw ? raw : (utf8 ? utf8 : "");
    std::optional<std::string> decoded;
    // The UTF-8 name is preferred; the raw name goes through EntryName::decode, which can fail.
    if (utf8)
        decoded = std::string(utf8);
    else if (raw)
        decoded = EntryName::decode(raw);
    handle->nameDecoded = decoded.has_value();
    handle->name = decoded.value_or(std::string());
    header->FileName = handle->name;
    header->FileNameDecoded = handle->nameDecoded;
    const auto size = archive_entry_size_is_set(handle->entry) ? archive_entry_size(handle->entry) : 0;
    // An unset or negative size becomes 0, and UnpSize keeps only the low 32 bits: 0x140000000
    // gives 0x40000000.
    header->UnpSize64 = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    header->UnpSize = static_cast<std::uint32_t>(header->UnpSize64);
    header->IsFolder = archive_entry_filetype(handle->entry) == AE_IFDIR;
    header->IsLink = isLinkOrDevice(handle->entry);
    // The entry's own header record, when it is plainly the one for this entry.
    handle->expectedCrc.reset();
    if (handle->nextRecord < handle->records.size()) {
        const auto& record = handle->records[handle->nextRecord];
        // The CRC is used only when the sizes agree: a record of 100 bytes against an entry of 120
        // gives no check, though the index still advances.
        if (record.crc && record.unpackedSize && archive_entry_size_is_set(handle->entry) &&
            static_cast<std::uint64_t>(size) == *record.unpackedSize)
            handle->expectedCrc = record.crc;
    }
    ++handle->nextRecord;
    handle->encrypted = archive_entry_is_data_encrypted(handle->entry) != 0 ||
                        (utf8 && handle->encryptedNames.count(utf8) != 0);
    header->IsEncrypted = handle->encrypted;
    return ERAR_SUCCESS;
}

int RARProcessFile(RarHandle* handle, int operation, const char* destPath, const char* /*destName*/) {
    Utf8Locale locale;
    if (!handle || !handle->entry)
        return ERAR_UNKNOWN;
    int result = ERAR_SUCCESS;
    // Skip is checked first, so links and encrypted entries can still be skipped; links are never
    // extracted.
    if (operation == RAR_SKIP) {
        result = archive_read_data_skip(handle->reader) < ARCHIVE_WARN ? ERAR_BAD_DATA : ERAR_SUCCESS;
    } else if (isLinkOrDevice(handle->entry)) {
        archive_read_data_skip(handle->reader);
        result = ERAR_EREFERENCE;
    } else if (handle->encrypted) {
        // Passed over by reading it to nowhere: libarchive's skip of such an entry can leave the
        // archive unreadable.
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Stops at end of data or at any result other than ARCHIVE_OK, warnings included.
        while (archive_read_data_block(handle->reader, &block, &size, &offset) == ARCHIVE_OK) {
        }
        result = ERAR_BAD_PASSWORD;
    } else if (operation == RAR_TEST) {
        result = testData(handle);
    } else if (operation == RAR_EXTRACT) {
        result = destPath ? writeData(handle, destPath) : ERAR_ECREATE;
        // ERAR_ECREATE only comes before any data is read, so the entry's data is skipped here.
        if (result == ERAR_ECREATE)
            archive_read_data_skip(handle->reader);
    } else {
        result = ERAR_UNKNOWN;
    }
    // The data counts as handled in every branch, so the next header read skips nothing more.
    handle->dataPending = false;
    return result;
}

std::uint64_t RARArchiveBytesRead(RarHandle* handle) {
    if (!handle || !handle->reader)
        return 0;
    const auto bytes = archive_filter_bytes(handle->reader, -1);
    // Negative counts are reported as 0.
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

int RARCloseArchive(RarHandle* handle) {
    Utf8Locale locale;
    if (!handle)
        return ERAR_UNKNOWN;
    // The handle is deleted even when freeing the reader fails, so it must not be used again.
    const int result = archive_read_free(handle->reader) == ARCHIVE_OK ? ERAR_SUCCESS : ERAR_UNKNOWN;
    delete handle;
    return result;
}

} // namespace vx::unrar
