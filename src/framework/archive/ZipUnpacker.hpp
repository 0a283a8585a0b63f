#pragma once

#include "common/IActionProgress.hpp"
#include "framework/archive/ZipDate.hpp"
#include "platform/foundation/Error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Unpacks zip archives into a folder. Entries that would land outside the folder, links and devices
// are never written.
class ZipUnpacker {
public:
    static constexpr std::string_view ErrorDomain = "ZipUnpackerErrorDomain";
    static constexpr std::string_view OpenFailedMessage = "failed to open zip file";
    static constexpr std::string_view FirstFileFailedMessage = "failed to open first file in zip file";

    static bool unzipFileAtPath(const std::string& path, const std::string& destination);
    static bool unzipFileAtPath(const std::string& path, const std::string& destination,
                                IActionProgress* delegate);
    // True when every entry was unpacked, or the job was cancelled (the entry being written then is
    // removed). False when the archive cannot be read, or an entry failed: unsafe name, CRC mismatch
    // (a wrong password included), read or write error; such an entry leaves no file, the others
    // are still unpacked. An empty password counts as none.
    static bool unzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                const std::optional<std::string>& password,
                                platform::foundation::Error* error, IActionProgress* delegate);

    // Some entry of the archive is encrypted (its bytes need a password).
    static bool hasEncryptedEntries(const std::string& path);

    static ZipClock::time_point _dateFor1980() { return ZipDate::date1980(); }
};

} // namespace vx
