/*
 * Converts address-book persons to vCard bytes and writes them out, either replacing a given path
 * atomically or creating a new, uniquely named file in a folder. It also imports vCard files back
 * through VcardToContact. A folder write goes to a private mkostemp file first and is published
 * with link(), so a name is claimed only while nothing holds it. The batch helpers go through
 * their lists one item at a time and report one finished unit per item to the optional delegate,
 * whether that item succeeded or not.
 */
#include "contacts/ContactsUtil.hpp"

#include "platform/foundation/FileWrite.hpp"

#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/TempDirectoryUtil.hpp"
#include "contacts/VCard.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vx {

namespace {

void reportOne(IActionProgress* delegate) {
    // Only delegates that answer ProgressFinished are told; a null delegate is skipped.
    if (delegate && delegate->answers(IActionProgress::ProgressFinished))
        delegate->progressFinished(1);
}

using platform::foundation::writeAll;

bool isRealFolder(const std::string& folder) {
    struct stat st;
    // Uses lstat, not stat, so a symbolic link to a folder is refused rather than followed.
    return !folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands on a character start.
    // Example: limit 2 on "aé" (61 C3 A9) finds A9 at index 2, moves end to 1 and leaves "a".
    // Indexing text[limit] is valid because size is greater than limit here.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string folderInDocuments(std::string_view name) {
    const auto documents = FileOpertion::applicationDocumentsDirectory();
    // Without a documents folder, callers get an empty path. Otherwise creation of the folder is
    // requested on every call.
    if (documents.empty())
        return {};
    const auto path = (std::filesystem::path(documents) / std::string(name)).string();
    FileOpertion::createDirectory(path);
    return path;
}

} // namespace

ab::Bytes ContactsUtil::personToData(const RecordRef& person) {
    const auto text = VCard::generateVCardStringWithRec(person);
    return ab::Bytes(text.begin(), text.end());
}

bool ContactsUtil::personToVCF(const RecordRef& person, const std::string& filepath) {
    if (!person)
        return false;
    const auto bytes = personToData(person);
    std::string error;
    // The file is written with mode 0644. A failure is logged and returned as false; the reason
    // text is not given to the caller.
    if (!platform::foundation::writeFileAtomically(
            filepath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error,
            0644)) {
        platform::foundation::log(platform::foundation::LogLevel::Warning, "vCard not written: " + error);
        return false;
    }
    return true;
}

std::string ContactsUtil::safeFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Path separators, control bytes and DEL become '_', so "A/B" gives "A_B". Bytes at 0x80
        // and above pass through, so UTF-8 letters are kept.
        out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // Trimming happens before the cut, so the byte limit applies to the trimmed text.
    out = cutUtf8(VcardToContact::trimPropertyValue(out), kMaxNameBytes);
    if (out.empty() || out == "." || out == "..")
        out = VcardToContact::trimPropertyValue(platform::foundation::localizedString("No Name"));
    if (out.empty() || out == "." || out == "..")
        out = "No Name";
    return out;
}

std::optional<std::string> ContactsUtil::personToVCFInFolder(const RecordRef& person,
                                                             const std::string& folder) {
    if (!person || !isRealFolder(folder))
        return std::nullopt;
    const auto name = safeFileName(getPersonName(person));
    const auto bytes = personToData(person);
    // The card goes into a private file first; link() then gives it its name only when nothing at
    // all (not even a dangling link) has that name, so no existing item is replaced or followed.
    std::string temporary = (std::filesystem::path(folder) / ".vcard-XXXXXX").string();
    // mkostemp fills in the XXXXXX inside `temporary` and creates the file exclusively, so the
    // string becomes the temporary's path. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Short-circuits, so a failed write skips chmod and fsync. The mode is set explicitly because
    // mkostemp creates the file owner-only. fsync runs before link so the data is on disk before
    // the name appears.
    const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    std::optional<std::string> result;
    if (written)
        for (int attempt = 0; attempt < 1000 && !result; ++attempt) {
            const auto candidate = FileUtil::getCreateFileName(folder, name, kExtension);
            if (::link(temporary.c_str(), candidate.c_str()) == 0)
                result = candidate;
            else if (errno != EEXIST)
                break;
        }
    ::unlink(temporary.c_str());
    return result;
}

std::optional<std::string> ContactsUtil::personToTempVCF(const RecordRef& person) {
    return personToVCFInFolder(person, TempDirectoryUtil::addressBookDirectory(true));
}

std::vector<std::string> ContactsUtil::personToFiles(const std::vector<RecordRef>& persons,
                                                     IActionProgress* delegate) {
    std::vector<std::string> paths;
    for (const auto& person : persons) {
        // A person that fails is left out, so the result can be shorter than `persons` and its
        // positions need not line up with it. Progress is still reported for that person.
        if (auto path = personToTempVCF(person))
            paths.push_back(std::move(*path));
        reportOne(delegate);
    }
    return paths;
}

std::string ContactsUtil::getContactsRoot() {
    return folderInDocuments(kReceivedContactsFolder);
}
std::string ContactsUtil::getContactsBakDirectory() {
    return folderInDocuments(kBackupFolder);
}

bool ContactsUtil::vcfFileIntoAddressBook(const std::string& path, bool isCheckExists, bool* isExistsRecord) {
    VcardToContact reader;
    // *isExistsRecord is only ever set to true, never to false, so callers must initialise it
    // themselves.
    if (isCheckExists && reader.isExists(path)) {
        if (isExistsRecord)
            *isExistsRecord = true;
        return false;
    }
    return reader.parseVCF(path);
}

std::vector<std::string> ContactsUtil::vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                               IActionProgress* delegate) {
    std::vector<std::string> failures;
    auto* worker = platform::foundation::WorkerThread::current();
    for (const auto& path : paths) {
        // Cancellation is checked before each file, so a file already being imported finishes.
        // Without a current worker the loop never stops early.
        if (worker && worker->isCancelled())
            return failures;
        if (!vcfFileIntoAddressBook(path, false, nullptr))
            failures.push_back(path);
        reportOne(delegate);
    }
    return failures;
}

} // namespace vx
