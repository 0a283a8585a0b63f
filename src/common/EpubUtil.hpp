#pragma once

#include "platform/foundation/Value.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Which folder under Documents/System/Epub holds the unpacked copy of which book
// ("SYSTEM_EPUB_DIRECTORY": book's documents-relative path to {NSFileModificationDate, NSFileSize,
// EPUB_RELATIVEPATH, EPUB_SAVE_DATE}), so that an unchanged book is not unpacked twice, and the
// purges of unpacked folders whose book is gone or whose record has aged.
class EpubUtil {
public:
    using Value = platform::foundation::Value;
    using Date = std::chrono::system_clock::time_point;

    // Records the book; false, with nothing stored, when the book's attributes cannot be read or
    // either path lies outside the documents folder.
    static bool saveEpubDirectory(std::string_view bookPath, std::string_view desFolder);
    // The documents-relative folder of an earlier unpacking when the book's size is unchanged and
    // the folder still exists; otherwise the record and its folder are dropped and nullopt answered.
    static std::optional<std::string> getEpubDirectory(std::string_view bookPath);
    static std::optional<Value::Dictionary> getAllEpubDictionary();
    // Deletes the book's unpacked folder (only ever inside the e-book working folder) and its record.
    static void removeEpubItem(std::string_view bookPath);
    // Forgets every record; the unpacked folders stay.
    static void removeAllEpub();
    // Drops the records and folders of books that no longer exist, then prunes the bookmarks.
    static void removeCacheEpubFolders();
    // Every 15 days: drops records (and folders) older than 15 days.
    static void removeMoreTimeCache();
    static Date getRemoveEpubDate();
    static void saveRemoveEpubDate(Date date);
};

} // namespace vx
