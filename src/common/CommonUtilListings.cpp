/*
 * Walks folders through FolderReader, opening each sub-folder through its parent's reader, and
 * turns the entries into full paths, bare names, counts or date maps appended to the caller's
 * containers. File kinds are filtered by lower-cased extension against a FileKindTable, and most
 * walks also drop the StagingFile entries of each folder. The file also maps a name's first
 * character to an index section, trying ASCII letters, then the user's collation and then a pinyin
 * initial, and maps an extension to an icon name.
 */
#include "common/CommonUtil.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/FolderReader.hpp"
#include "common/PinyinInitials.hpp"
#include "common/StagingFile.hpp"
#include "common/USupportFile.hpp"
#include "platform/foundation/IcuUtf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace vx {
namespace {

using Entry = FolderReader::Entry;
using Date = CommonUtil::Date;

// Skipped as a file by most walks.
constexpr std::string_view kFinderInfo = ".DS_Store";
// Skipped only by the walks that use isSkippedByWalks.
constexpr std::string_view kArchiveMetadata = "__MACOSX";

// A null table passes every file. The extension is lower-cased first, so "SONG.MP3" matches an
// "mp3" entry. Folders never reach this test.
bool passes(const Entry& entry, const FileKindTable* filters) {
    return filters == nullptr || filters->contains(lowerAscii(FileUtil::getFileExtension(entry.name)));
}

bool isFinderInfo(const Entry& entry) {
    return equalsIgnoringCase(entry.name, kFinderInfo);
}

// Used only by filesFoldersWalk and searchWalk. These drop files and folders of these names alike,
// while the other walks drop only staging entries, and filesInFolderWalk also drops ".DS_Store"
// files.
bool isSkippedByWalks(const FolderReader& folder, const Entry& entry) {
    return equalsIgnoringCase(entry.name, kFinderInfo) || equalsIgnoringCase(entry.name, kArchiveMetadata) ||
           StagingFile::isOwn(folder.fd(), entry.name);
}

bool isLockedFolder(const std::string& path) {
    return FileManagerUtil::isPasswordFile(path);
}

std::vector<Entry> entriesOf(const FolderReader& folder, bool& readable) {
    std::vector<Entry> entries;
    readable = folder.entries(entries);
    return entries;
}

void filesInFolderWalk(const FolderReader& folder, const std::string& path, std::vector<std::string>& out,
                       bool containsFolder, const FileKindTable* filters) {
    bool readable;
    // Entries come in reader order. Only staging entries are skipped before the folder test, so a
    // folder named ".DS_Store" is still listed and walked.
    for (const auto& entry : entriesOf(folder, readable)) {
        if (StagingFile::isOwn(folder.fd(), entry.name)) {
            continue;
        }
        if (entry.isFolder()) {
            std::string full = appendPathComponent(path, entry.name);
            if (containsFolder) {
                out.push_back(full);
            }
            filesInFolderWalk(FolderReader(folder, entry.name), full, out, containsFolder, filters);
        } else if (!isFinderInfo(entry) && passes(entry, filters)) {
            out.push_back(appendPathComponent(path, entry.name));
        }
    }
}

void filesFoldersWalk(const FolderReader& folder, const std::string& path, std::vector<std::string>& files,
                      std::vector<std::string>& folders, const FileKindTable* filters, bool containsChild) {
    bool readable;
    for (const auto& entry : entriesOf(folder, readable)) {
        // Both names are matched in any letter case.
        if (isSkippedByWalks(folder, entry)) {
            continue;
        }
        std::string full = appendPathComponent(path, entry.name);
        if (entry.isFolder()) {
            folders.push_back(full);
            // Without containsChild the walk stays at one level but still reports that level's
            // folders.
            if (containsChild) {
                filesFoldersWalk(FolderReader(folder, entry.name), full, files, folders, filters,
                                 containsChild);
            }
        } else if (passes(entry, filters)) {
            files.push_back(std::move(full));
        }
    }
}

// False once the thread is cancelled, which ends the walk at every depth.
bool searchWalk(const FolderReader& folder, const std::string& path, std::vector<std::string>& out,
                bool containsFolder, const CommonUtil::NamePredicate& matches, bool containsChild) {
    bool readable;
    for (const auto& entry : entriesOf(folder, readable)) {
        // Cancellation is checked before each entry, so even one large folder stops partway. The
        // false result then unwinds every caller through the check at the recursive call below.
        if (currentThreadIsCancelled()) {
            return false;
        }
        if (isSkippedByWalks(folder, entry)) {
            continue;
        }
        // The predicate sees the bare name. A folder whose name does not match is still searched,
        // so matches inside it are found.
        const bool match = !matches || matches(entry.name);
        if (entry.isFolder()) {
            std::string full = appendPathComponent(path, entry.name);
            if (containsFolder && match) {
                out.push_back(full);
            }
            // A password-locked folder can itself be listed when its name matches, but its
            // contents are never searched.
            if (containsChild && !isLockedFolder(full) &&
                !searchWalk(FolderReader(folder, entry.name), full, out, containsFolder, matches,
                            containsChild)) {
                return false;
            }
        } else if (match) {
            out.push_back(appendPathComponent(path, entry.name));
        }
    }
    return true;
}

// Counts without building paths. A folder adds 1 when containsFolder, whatever the filters. Unlike
// filesInFolderWalk, a ".DS_Store" file is counted when it passes the filters.
std::uint64_t countWalk(const FolderReader& folder, bool containsFolder, const FileKindTable* filters,
                        bool containsChild) {
    bool readable;
    std::uint64_t count = 0;
    for (const auto& entry : entriesOf(folder, readable)) {
        if (StagingFile::isOwn(folder.fd(), entry.name)) {
            continue;
        }
        if (entry.isFolder()) {
            count += containsFolder ? 1 : 0;
            if (containsChild) {
                count += countWalk(FolderReader(folder, entry.name), containsFolder, filters, containsChild);
            }
        } else if (passes(entry, filters)) {
            ++count;
        }
    }
    return count;
}

// AT_SYMLINK_NOFOLLOW reads a link's own times. Birth time is used when the file system reports
// it, else modification time, and the current time when statx fails.
Date creationDate(const FolderReader& folder, const std::string& name) {
    struct statx st;
    if (::statx(folder.fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) {
        return std::chrono::system_clock::now();
    }
    const statx_timestamp& time = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // Seconds plus nanoseconds since the epoch become a system_clock time point.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                           std::chrono::nanoseconds(time.tv_nsec)));
}

void datesWalk(const FolderReader& folder, const std::string& path, std::map<std::string, Date>& out) {
    bool readable;
    // Nothing is skipped here, not even staging entries or ".DS_Store".
    for (const auto& entry : entriesOf(folder, readable)) {
        std::string full = appendPathComponent(path, entry.name);
        if (entry.isFolder()) {
            datesWalk(FolderReader(folder, entry.name), full, out);
        } else {
            out[std::move(full)] = creationDate(folder, entry.name);
        }
    }
}

std::string uppercase(const std::string& text) {
    // Full Unicode upper-casing with root rules, so "straße" becomes "STRASSE". Paths that differ
    // only in case share a key, and the later entry overwrites the earlier one.
    return platform::foundation::utf8Of(icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()));
}

void allFilesWalk(const FolderReader& folder, const std::string& path,
                  std::map<std::string, std::string>& out) {
    bool readable;
    for (const auto& entry : entriesOf(folder, readable)) {
        std::string full = appendPathComponent(path, entry.name);
        if (entry.isFolder()) {
            // Case-sensitive names are checked at every depth. The folder itself is not recorded,
            // and neither are its files.
            if (entry.name != "DownloadTemp" && entry.name != "LrcFiles") {
                allFilesWalk(FolderReader(folder, entry.name), full, out);
            }
        } else {
            out[uppercase(full)] = full;
        }
    }
}

void foldersWalk(const FolderReader& folder, const std::string& path, std::vector<std::string>& out) {
    bool readable;
    for (const auto& entry : entriesOf(folder, readable)) {
        // Only folders are recorded, each before its contents, which is the order
        // removeNullFolders walks backwards.
        if (entry.isFolder() && !StagingFile::isOwn(folder.fd(), entry.name)) {
            std::string full = appendPathComponent(path, entry.name);
            out.push_back(full);
            foldersWalk(FolderReader(folder, entry.name), full, out);
        }
    }
}

// The first UTF-16 unit of a UTF-8 text (a lead surrogate for characters beyond the first plane).
char32_t firstUnit(std::string_view name) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
    return unicode.isEmpty() ? 0 : unicode.charAt(0);
}

// The letter A to Z (0 to 25) that the user's language files a character under, as its collation
// sees them equal at the base-letter level: "Å" under A in English, not in Swedish, where it is a
// letter of its own. -1 for none. One collator per thread: a collator is not to be shared.
int collatedLetter(char32_t c) {
    // Built on a thread's first call. PRIMARY strength ignores accents and case, so "é" equals
    // "E". A failed creation stays null for that thread, and later calls answer -1 without
    // retrying.
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status))
            return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::PRIMARY);
        return made;
    }();
    if (!collator)
        return -1;
    const icu::UnicodeString character(static_cast<UChar32>(c));
    // Up to 26 comparisons per call, and the first equal letter wins.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        UErrorCode status = U_ZERO_ERROR;
        if (collator->compare(character, icu::UnicodeString(static_cast<UChar32>(letter)), status) == UCOL_EQUAL &&
            U_SUCCESS(status))
            return letter - 'A';
    }
    return -1;
}

const FileKindTable& iconTable() {
    // Copied once on first call and reused for every lookup.
    static const FileKindTable table = USupportFile::directlyDisplayType();
    return table;
}

} // namespace

void CommonUtil::filesInFolder(const std::string& folder, std::vector<std::string>& tFiles,
                               bool containsFolder, const FileKindTable* filters) {
    // Paths are built on `folder` exactly as given, so a relative argument gives relative results.
    filesInFolderWalk(FolderReader(folder), folder, tFiles, containsFolder, filters);
}

void CommonUtil::filesInFolder(const std::string& folder, std::vector<std::string>& tFiles) {
    filesInFolder(folder, tFiles, false, nullptr);
}

void CommonUtil::filesInCurrentFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                      bool containsFolder, const FileKindTable* filters) {
    bool readable;
    const FolderReader reader(folder);
    for (const auto& entry : entriesOf(reader, readable)) {
        if (StagingFile::isOwn(reader.fd(), entry.name)) {
            continue;
        }
        // Folders follow containsFolder alone, and files follow the filters alone.
        if (entry.isFolder() ? containsFolder : passes(entry, filters)) {
            tFiles.push_back(appendPathComponent(folder, entry.name));
        }
    }
}

void CommonUtil::filesnameInCurrentFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                          bool containsFolder, const FileKindTable* filters) {
    bool readable;
    const FolderReader reader(folder);
    for (auto& entry : entriesOf(reader, readable)) {
        if (StagingFile::isOwn(reader.fd(), entry.name)) {
            continue;
        }
        if (entry.isFolder() ? containsFolder : passes(entry, filters)) {
            tFiles.push_back(std::move(entry.name));
        }
    }
}

void CommonUtil::foldersnameOfCurrentDirectory(const std::string& folder, std::vector<std::string>& pfiles) {
    bool readable;
    const FolderReader reader(folder);
    for (auto& entry : entriesOf(reader, readable)) {
        if (StagingFile::isOwn(reader.fd(), entry.name)) {
            continue;
        }
        if (entry.isFolder()) {
            pfiles.push_back(std::move(entry.name));
        }
    }
}

void CommonUtil::foldersOfCurrentDirectory(const std::string& folder, std::vector<std::string>& pfiles) {
    bool readable;
    const FolderReader reader(folder);
    for (const auto& entry : entriesOf(reader, readable)) {
        if (StagingFile::isOwn(reader.fd(), entry.name)) {
            continue;
        }
        if (entry.isFolder()) {
            pfiles.push_back(appendPathComponent(folder, entry.name));
        }
    }
}

void CommonUtil::filesFoldersInFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                      std::vector<std::string>& tFolders, const FileKindTable* filters,
                                      bool containsChild) {
    filesFoldersWalk(FolderReader(folder), folder, tFiles, tFolders, filters, containsChild);
}

void CommonUtil::filesMatchInFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                    bool containsFolder, const NamePredicate& matchPre, bool containsChild) {
    searchWalk(FolderReader(folder), folder, tFiles, containsFolder, matchPre, containsChild);
}

void CommonUtil::filesInMusicFolder(const std::string& folder, std::vector<std::string>& tFiles,
                                    bool containsFolder, const FileKindTable* filters) {
    FolderReader reader(folder);
    bool readable;
    // At this top level nothing is skipped but ".DS_Store" files. Every sub-folder, "Lyrics"
    // included, is listed when containsFolder is set.
    for (const auto& entry : entriesOf(reader, readable)) {
        std::string full = appendPathComponent(folder, entry.name);
        if (entry.isFolder()) {
            if (containsFolder) {
                tFiles.push_back(full);
            }
            // The exact name is tested here only. A deeper "Lyrics" folder is walked by
            // filesInFolderWalk like any other.
            if (entry.name != "Lyrics") {
                filesInFolderWalk(FolderReader(reader, entry.name), full, tFiles, containsFolder, filters);
            }
        } else if (!isFinderInfo(entry) && passes(entry, filters)) {
            tFiles.push_back(std::move(full));
        }
    }
}

std::uint64_t CommonUtil::getFilesNumberInFolder(const std::string& folder, bool containsFolder,
                                                 const FileKindTable* filters, bool containsChild) {
    return countWalk(FolderReader(folder), containsFolder, filters, containsChild);
}

std::uint64_t CommonUtil::getFilesNumberInFolder(const std::string& folder, bool containsFolder,
                                                 const FileKindTable* filters) {
    // Counts one level only.
    return getFilesNumberInFolder(folder, containsFolder, filters, false);
}

void CommonUtil::filesOfDirectoryDate(const std::string& folder, std::map<std::string, Date>& resultDict) {
    datesWalk(FolderReader(folder), folder, resultDict);
}

void CommonUtil::filesOfAllDirectoryDate(const std::string& folder,
                                         std::map<std::string, std::string>& resultDict) {
    allFilesWalk(FolderReader(folder), folder, resultDict);
}

void CommonUtil::foldersOfDirectoryDate(const std::string& folder, std::vector<std::string>& resultDict) {
    foldersWalk(FolderReader(folder), folder, resultDict);
}

void CommonUtil::filesByModDate(const std::string& folder, std::vector<DatedName>& tFiles) {
    FolderReader reader(folder);
    bool readable;
    for (auto& entry : entriesOf(reader, readable)) {
        // The test is on bytes, and files and folders qualify alike. A 36-byte name with no "." is
        // taken, while one with an extension is not.
        if (entry.name.size() == 36 && entry.name.find('.') == std::string::npos) {
            // Falls back to the current time when the entry cannot be read.
            const Date date = creationDate(reader, entry.name);
            tFiles.push_back(DatedName{std::move(entry.name), date});
        }
    }
}

void CommonUtil::removeNullFolders(const std::vector<std::string>& folders) {
    // Backwards order removes children before parents. With ["/a", "/a/b"] and both empty, "/a/b"
    // goes first, so "/a" is empty in time to go in the same pass.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        struct stat st;
        // lstat keeps a link to a folder from being treated as a folder. An rmdir failure is
        // ignored.
        if (::lstat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ::rmdir(it->c_str()); // refuses a folder that is not empty
        }
    }
}

int CommonUtil::getSectionNumber(std::string_view name, bool isChina) {
    if (name.empty()) {
        return kOtherSection;
    }
    // A character beyond the first plane gives only its lead surrogate here.
    const char32_t c = firstUnit(name);
    if (c >= 'A' && c <= 'Z') {
        return static_cast<int>(c - 'A');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<int>(c - 'a');
    }
    // The collation test runs whether or not isChina is set, so "Émile" files under E (4) in
    // either case.
    if (const int letter = collatedLetter(c); letter >= 0) {
        return letter;
    }
    if (!isChina) {
        return kOtherSection;
    }
    const char letter = pinyinInitial(c);
    // An answer outside 'a'..'z' files the name under "#" (26). An answer of 'z' gives 25.
    return letter >= 'a' && letter <= 'z' ? letter - 'a' : kOtherSection;
}

int CommonUtil::getSectionNumber(std::string_view name) {
    // Chinese readings are used by default.
    return getSectionNumber(name, true);
}

std::string CommonUtil::getFileTypeImageByExtension(std::optional<std::string_view> extension) {
    if (!extension) {
        // The same icon as an unknown extension.
        return "unknow.png";
    }
    // Lower-cased first, so "PDF" and "pdf" get the same icon. The icon table is tried first, then
    // the text and executable sets.
    const std::string key = lowerAscii(*extension);
    if (const auto found = iconTable().find(key); found != iconTable().end()) {
        return found->second;
    }
    if (USupportFile::textExtension().contains(key)) {
        return "text.png";
    }
    if (USupportFile::execType().contains(key)) {
        return "exec.png";
    }
    return "unknow.png";
}

std::string CommonUtil::getFileTypeImageByName(std::string_view name) {
    return getFileTypeImageByExtension(FileUtil::getFileExtension(name));
}

} // namespace vx
