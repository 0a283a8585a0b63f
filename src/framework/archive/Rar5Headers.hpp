#pragma once

#include <set>
#include <string>

namespace vx::unrar {

// Names of the RAR 5 archive's file entries that carry an encryption record. libarchive reads such
// entries as damaged data without saying why; this tells a wrong password from damage. Empty for
// other formats or when the headers cannot be read.
std::set<std::string> rar5EncryptedNames(const std::string& path);

} // namespace vx::unrar
