#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// What makes a file the partial copy of a received item, kept with the file itself (an extended
// attribute): which item of which sender it holds, of which version of the sender's file, and the
// name the item takes when whole. A file without it is never taken for a partial copy, whatever its
// name; a copy, a download or an upload of a partial carries no mark.
struct PartialMark {
    // A digest of the sender and the item (see identity()).
    std::string item;
    // The sender's file: its size and modification time (nanoseconds; 0 when the sender said none).
    std::uint64_t total = 0;
    std::int64_t modified = 0;
    // The name the item takes when whole, in the partial's own folder.
    std::string target;
    // Begun because its user chose to replace the file of that name: when whole, it takes that
    // file's place. Otherwise a file of the name stays, and the item takes a free name beside it.
    bool replaces = false;
    // The file the choice was made for, as it was then (its size, and its modification time in
    // nanoseconds): only while the file of the name is still that one does the copy replace it.
    std::uint64_t replacedSize = 0;
    std::int64_t replacedModified = 0;

    static std::string identity(std::string_view sender, std::string_view folder, std::string_view path,
                                std::string_view target);
    std::string text() const;
    static std::optional<PartialMark> parse(std::string_view text);
    bool operator==(const PartialMark&) const = default;
};

// The mark of the file open as `fd`; nothing for an unmarked file, or where marks cannot be kept.
std::optional<PartialMark> readPartialMark(int fd);
// False where the file system keeps no marks.
bool writePartialMark(int fd, const PartialMark& mark);
void removePartialMark(int fd);

// A partial copy as the browser and the share show it: how much of how much has arrived.
struct PartialState {
    std::uint64_t arrived = 0;
    std::uint64_t total = 0;
};
// The state of the plain file `name` in the folder open as `folder` (AT_FDCWD: a path); nothing
// for anything that is not a marked, unfinished partial copy. Only names ending in ".part" are
// opened to look.
std::optional<PartialState> partialStateAt(int folder, const std::string& name);
std::optional<PartialState> partialStateOf(const std::string& path);
// "This file is incomplete: 1.0K of 3.00M arrived. ..." for the user, in the browser's units.
std::string partialWords(const PartialState& state);
// A size in the words the user reads, in the browser's units: "0B", "31B", "1.5K", "50.00M".
std::string sizeInWords(std::uint64_t size);
// `format` with each "%@" in turn replaced by the next value.
std::string fillPlaces(std::string format, std::initializer_list<std::string_view> values);

} // namespace vx
