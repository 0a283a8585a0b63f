/*
 * Keeps the item lock passwords as one user-defaults dictionary from documents-relative key to
 * password record, and maps items to their cache folders in the local thumbnail tree. Every
 * password change reads the whole dictionary, edits the copy and writes it back while holding the
 * one mutex from storeLock, while getFilePassword, isPasswordFile and getAllPasswordFileList read
 * without it. lockedUnder finds the entries at or under a path and feeds the listing, the bulk
 * removal and the carrying of locks on copy or move. Cache paths come from hashedMirror, and
 * removePath deletes an item's caches, then the item, then its lock entries.
 */
#include "common/FileManagerUtil.hpp"

#include "common/CommonUtil.hpp"

#include "common/FileOpertion.hpp"
#include "common/PasswordHash.hpp"
#include "common/PathPrimitives.hpp"
#include "common/PathSafety.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "common/StagingFile.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

using namespace settings;
namespace fs = std::filesystem;

// Each component of a cache path is the hash of the documents-relative key up to that component:
// the tree keeps the shape of the documents folder (a folder's mirror holds its children's caches)
// while no item name, however long or strange, ever becomes a file name in the cache.
std::string hashedComponent(std::string_view prefix) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(prefix.data(), prefix.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Only the first 16 digest bytes are kept, giving 32 hex characters with the high nibble
    // first: a byte 0xa3 becomes "a3".
    for (unsigned int i = 0; i < 16 && i < size; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

// root/h(/a)/h(/a/b)...; "" for a key that is empty or steps through "." or "..".
std::string hashedMirror(const std::string& root, std::string_view relative) {
    // A key must begin with "/"; without it there is no cache path at all.
    if (root.empty() || relative.empty() || relative.front() != '/')
        return {};
    std::string out = root;
    std::size_t start = 1;
    bool any = false;
    // Using <= lets the last component be handled when the key has no trailing slash: for "/a/b"
    // the passes end at 2, then at npos, which becomes 4.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        std::string_view component = relative.substr(start, end - start);
        // A "." or ".." anywhere empties the whole answer rather than skipping that component.
        if (component == "." || component == "..")
            return {};
        // Empty components from a doubled or trailing slash add no level, but the prefix is hashed
        // as written, so "/a//b" and "/a/b" reach different digests.
        if (!component.empty()) {
            out += "/" + hashedComponent(relative.substr(0, end));
            any = true;
        }
        start = end + 1;
    }
    // A key of only slashes, such as "/", has no component and gives "" rather than the root
    // itself.
    return any ? out : std::string();
}

// The item's cache folder in the local tree and the file `name` in it.
std::string cacheFile(std::string_view path, std::string_view name, bool create) {
    // An empty key, as the header gives for items outside the documents folder, means no cache
    // path.
    std::string relative = relativeKey(path);
    if (relative.empty())
        return {};
    std::string folder =
        FileManagerUtil::thumbnailCacheFolder(FileOpertion::getLocalThumbnailDirectory(), relative);
    if (folder.empty())
        return {};
    // Only the folder is made here; the named file itself is not created.
    if (create)
        FileOpertion::createDirectory(folder);
    return folder + "/" + std::string(name);
}

// A function-local static is built once even under concurrent first calls, so every caller shares
// the same mutex.
std::mutex& storeLock() {
    static std::mutex lock;
    return lock;
}

std::optional<Value::Dictionary> stored() {
    return dictionary(keys::SYSTEM_FILE_PASSWORD);
}

void storePasswords(Value::Dictionary all) {
    write(keys::SYSTEM_FILE_PASSWORD, Value(std::move(all)));
}

// A missing entry and a non-text value both read as "", which callers treat as no record.
std::string storedText(const Value::Dictionary& all, const std::string& key) {
    auto found = all.find(key);
    return found != all.end() && found->second.isString() ? found->second.asString() : std::string();
}

// `base` with `rest` appended as a path component (a leading "/" of `rest` is absorbed).
std::string appendComponent(std::string_view base, std::string_view rest) {
    // Example: base "/D" with "//x" gives "/D/x", base "/D/" with "x" also gives "/D/x", and an
    // empty rest returns the base unchanged.
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    std::string out(base);
    if (rest.empty())
        return out;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += rest;
    return out;
}

// One entry found by lockedUnder: full is the documents folder joined with the stored key, and key
// is the dictionary key itself.
struct Locked {
    std::string full;
    std::string key;
};

std::vector<Locked> lockedUnder(const Value::Dictionary& all, std::string_view path) {
    std::vector<Locked> found;
    // Both sides lose their outer slashes and gain one trailing slash, so "/D/a" probes "D/a/":
    // the entry "/D/a/b" tests as "D/a/b/" and matches, the item itself tests as "D/a/" and
    // matches, while "/D/ab" tests as "D/ab/" and does not.
    std::string probe = std::string(platform::foundation::trimAscii(path, "/")) + "/";
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    for (const auto& [key, value] : all) {
        std::string full = appendComponent(documents, key);
        std::string test = std::string(platform::foundation::trimAscii(full, "/")) + "/";
        if (test.find(probe) != std::string::npos)
            found.push_back({std::move(full), key});
    }
    return found;
}

} // namespace

bool FileManagerUtil::saveFilePassword(std::string_view path, std::optional<std::string_view> password) {
    // removeFilePassword takes storeLock itself, so it has to run before this method takes the
    // lock, because the mutex is not recursive. The answer is false even when an entry was
    // removed.
    if (!password || password->empty()) {
        removeFilePassword(path);
        return false;
    }
    std::string key = relativeKey(path);
    if (key.empty())
        return false; // the documents folder itself and outside paths cannot be locked
    // The record is built before the lock is taken, so the lock covers only the read-modify-write.
    std::string record = PasswordHash::makeRecord(*password);
    if (record.empty())
        return false;
    std::lock_guard lock(storeLock());
    // A missing dictionary starts empty, and an existing entry for the key is overwritten.
    Value::Dictionary all = stored().value_or(Value::Dictionary{});
    all[key] = Value(std::move(record));
    storePasswords(std::move(all));
    return true;
}

bool FileManagerUtil::removeFilePassword(std::string_view path) {
    std::lock_guard lock(storeLock());
    auto all = stored();
    // Nothing is written when there is no dictionary or the key had no entry.
    if (!all || all->erase(relativeKey(path)) == 0)
        return false;
    storePasswords(std::move(*all));
    return true;
}

std::optional<std::string> FileManagerUtil::getFilePassword(std::string_view path) {
    auto entry = entryForPath(stored(), path);
    if (!entry || !entry->isString())
        return std::nullopt;
    return entry->asString();
}

bool FileManagerUtil::checkFilePassword(std::string_view path, std::string_view typed) {
    auto record = getFilePassword(path);
    if (!record || !PasswordHash::verify(*record, typed))
        return false;
    // A value that verifies but is not a record is a legacy text, and it is rewritten as a record
    // made from the correct typed password.
    if (!PasswordHash::isRecord(*record)) {
        // The new record is made before the lock is taken, and the dictionary is read again under
        // the lock because getFilePassword read it unlocked.
        std::string upgraded = PasswordHash::makeRecord(typed);
        std::lock_guard lock(storeLock());
        auto all = stored();
        std::string key = relativeKey(path);
        // Only when no one changed the entry meanwhile.
        if (!upgraded.empty() && all && storedText(*all, key) == *record) {
            (*all)[key] = Value(std::move(upgraded));
            storePasswords(std::move(*all));
        }
    }
    // True even when the upgrade was skipped or failed, since the password matched.
    return true;
}

bool FileManagerUtil::isPasswordFile(std::string_view path) {
    auto record = getFilePassword(path);
    return record && !record->empty();
}

std::vector<std::string> FileManagerUtil::getAllPasswordFileList(std::string_view path) {
    std::vector<std::string> paths;
    // No lock is taken, so the list reflects a single read of the dictionary.
    if (auto all = stored())
        for (Locked& item : lockedUnder(*all, path))
            paths.push_back(std::move(item.full));
    return paths;
}

bool FileManagerUtil::removeFileAndChildrenPassword(std::string_view path) {
    std::lock_guard lock(storeLock());
    auto all = stored();
    if (!all)
        return false;
    std::vector<Locked> locked = lockedUnder(*all, path);
    // With no match nothing is written and the stored dictionary is left as it was.
    if (locked.empty())
        return false;
    for (const Locked& item : locked)
        all->erase(item.key);
    storePasswords(std::move(*all));
    return true;
}

void FileManagerUtil::copyFileAndPassword(std::string_view source, std::string_view destination) {
    dealwithFileAndPassword(source, destination, true);
}

void FileManagerUtil::cutFileAndPassword(std::string_view source, std::string_view destination) {
    dealwithFileAndPassword(source, destination, false);
}

void FileManagerUtil::dealwithFileAndPassword(std::string_view source, std::string_view destination,
                                              bool isCopy) {
    std::lock_guard lock(storeLock());
    auto all = stored();
    if (!all)
        return;
    // Work from one snapshot: the old entries go first and the new ones are set after, so a move
    // onto itself or into an overlapping place keeps every lock.
    std::vector<std::pair<std::string, std::string>> carried;
    std::vector<std::string> oldKeys;
    // Example: with source "/D/a", destination "/D/c" and an entry at "/D/a/x", getRelativeTo
    // gives "/x", appendComponent gives "/D/c/x", and relativeKey turns that into its
    // documents-relative key.
    for (const Locked& item : lockedUnder(*all, source)) {
        std::string record = storedText(*all, item.key);
        // Entries without a text record are neither carried nor dropped.
        if (record.empty())
            continue;
        std::string newKey = relativeKey(appendComponent(destination, getRelativeTo(source, item.full)));
        // A destination with no key carries no lock, yet a cut still drops the old entry.
        if (!newKey.empty())
            carried.emplace_back(std::move(newKey), std::move(record));
        oldKeys.push_back(item.key);
    }
    // There is nothing to write when a copy carries nothing or a cut finds nothing.
    if (carried.empty() && (isCopy || oldKeys.empty()))
        return;
    if (!isCopy)
        for (const std::string& key : oldKeys)
            all->erase(key);
    for (auto& [key, record] : carried)
        (*all)[key] = Value(std::move(record));
    storePasswords(std::move(*all));
}

std::string FileManagerUtil::getRelativeTo(std::string_view sourcePath, std::string_view path) {
    // An empty source would match at position 0 and return the whole path, so it answers ""
    // instead.
    if (sourcePath.empty())
        return {};
    // Example: source "/D/a" in "/D/a/x/y" gives "/x/y", and a path equal to the source gives "".
    auto at = path.find(sourcePath);
    if (at == std::string_view::npos)
        return {};
    return std::string(path.substr(at + sourcePath.size()));
}

void FileManagerUtil::checkPasswordFileIsExists() {
    if (!documentsReadable())
        return;
    std::lock_guard lock(storeLock());
    auto all = stored();
    if (!all)
        return;
    bool dropped = false;
    // erase returns the following iterator, so the loop advances by hand only when the entry
    // stays.
    for (auto it = all->begin(); it != all->end();) {
        if (keyExists(it->first)) {
            ++it;
        } else {
            it = all->erase(it);
            dropped = true;
        }
    }
    if (!dropped)
        return;
    // An emptied dictionary removes the key itself rather than storing an empty dictionary.
    if (all->empty())
        remove(keys::SYSTEM_FILE_PASSWORD);
    else
        storePasswords(std::move(*all));
}

void FileManagerUtil::removePath(std::string_view path) {
    std::string full(path);
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    // Nothing outside the documents folder or already absent is touched, neither the item nor its
    // caches.
    if (documents.empty() || !liesInside(documents, full) || !somethingAt(full))
        return;
    // The caches go first because removeThumbAndScreenImage checks whether the item is a folder to
    // find its mirror, and that can no longer be told once the item is gone.
    removeThumbAndScreenImage(full);
    std::error_code ec;
    fs::remove_all(full, ec);
    // Lock entries stay when the removal reported an error.
    if (!ec)
        removeFileAndChildrenPassword(full);
}

void FileManagerUtil::removeThumbAndScreenImage(std::string_view path) {
    std::string relative = relativeKey(path);
    if (relative.empty())
        return;
    std::string thumbnails = FileOpertion::getLocalThumbnailDirectory();
    if (thumbnails.empty())
        return;
    std::error_code ec;
    // The cache folder is removed only when it lies inside the thumbnail root; the shared error
    // code is ignored.
    if (std::string cache = thumbnailCacheFolder(thumbnails, relative);
        !cache.empty() && liesInside(thumbnails, cache))
        fs::remove_all(cache, ec);
    // symlink_status does not follow a link, so a link to a folder has no mirror folder removed.
    if (fs::is_directory(fs::symlink_status(std::string(path), ec)))
        if (std::string mirror = thumbnailMirrorFolder(thumbnails, relative);
            !mirror.empty() && liesInside(thumbnails, mirror))
            fs::remove_all(mirror, ec);
}

std::string FileManagerUtil::thumbnailCacheFolder(const std::string& root, std::string_view relative) {
    std::string mirror = hashedMirror(root, relative);
    // An empty mirror stays empty, so "_thumb" is never appended to nothing.
    return mirror.empty() ? mirror : mirror + "_thumb";
}

std::string FileManagerUtil::thumbnailMirrorFolder(const std::string& root, std::string_view relative) {
    return hashedMirror(root, relative);
}

void FileManagerUtil::ignoreFile(int folderFd, std::vector<std::string>& names) {
    std::erase_if(names, [folderFd](const std::string& name) {
        return name == ".DS_Store" || name == "__MACOSX" || StagingFile::isOwn(folderFd, name);
    });
}

void FileManagerUtil::ignoreFile(const std::string& folder, std::vector<std::string>& names) {
    // O_PATH opens the folder only as a handle for name look-ups, without needing read permission
    // on it.
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened proves nothing ours: only the fixed names go.
    ignoreFile(fd, names);
    if (fd >= 0)
        ::close(fd);
}

void FileManagerUtil::removeFileImageLocalCache() {
    // getLocalThumbnailDirectory creates the folder if it is missing, and deleteFile then removes
    // it whole; the next getter call makes it again.
    FileOpertion::deleteFile(FileOpertion::getLocalThumbnailDirectory());
}

std::string FileManagerUtil::localThumbnailPath(std::string_view path, bool create) {
    // The thumbnail and the screen image share one cache folder and differ only in the file name.
    return cacheFile(path, thumbnailFileName, create);
}

std::string FileManagerUtil::localScreenImagePath(std::string_view path, bool create) {
    return cacheFile(path, screenFileName, create);
}

} // namespace vx
