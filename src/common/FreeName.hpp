#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vx {

// The one rule for the name an item takes when its own is taken, wherever it lands (a paste, an
// import, a zip or unzip, a received item, a share's upload or new folder, a photo written out):
// "name.ext", then "name 2.ext", "name 3.ext", ...; "folder", "folder 2", .... A name is cut
// (between characters) where it would pass 255 bytes. The first for which `taken` says no is
// returned; `taken` may claim the name as it answers.
using NameTaken = std::function<bool(const std::string& name)>;
// `stem` and `extension` (without its dot; none when empty) apart.
std::string freeName(std::string_view stem, std::string_view extension, const NameTaken& taken);
// A file's name, its extension after its last dot (a leading or trailing dot makes none).
std::string freeFileName(std::string_view name, const NameTaken& taken);
// A folder's name: numbered at its end.
std::string freeFolderName(std::string_view name, const NameTaken& taken);

} // namespace vx
