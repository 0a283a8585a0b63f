#pragma once

#include <cstdint>
#include <string>

namespace vx {
class IActionProgress;
}

namespace vx::browser {

// The file steps every browser job shares. Nothing outside the documents folder is ever touched.
namespace item_files {

// A folder itself, not a link to one.
bool isFolder(const std::string& path);
// `inner` is `outer` itself or lies below it, compared by whole components.
bool isSameOrInside(const std::string& inner, const std::string& outer);
bool insideDocuments(const std::string& path);

// Removes the item (a link itself, never what it points at) with its locks and thumbnails.
bool removeItem(const std::string& path);
// Copies (with progress through `progress`) or moves `source` to `newPath`, taking its locks along.
// A move replaces what stands at `newPath`. Refused for an item into itself or outside the documents.
bool copyOrMoveItem(const std::string& source, const std::string& newPath, bool isCopy,
                    IActionProgress* progress);
// Copies (with progress) or moves `source` to a new item at `newPath`, or under the next free name
// beside it when that is taken by the time the item lands, taking its locks along. Nothing standing
// there, or appearing meanwhile, is replaced, and a copy that fails or is cancelled leaves nothing.
// The path taken, or "".
std::string copyOrMoveItemAsNew(const std::string& source, const std::string& newPath, bool isCopy,
                                IActionProgress* progress);

} // namespace item_files
} // namespace vx::browser
