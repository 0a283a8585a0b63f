#pragma once

#include "common/IActionProgress.hpp"
#include "framework/archive/ExtractDestination.hpp"
#include "framework/archive/ZipCrypto.hpp"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vx {

// Unpacks the current entry of an open minizip archive into a destination, safely. Shared by the
// unzip and the zip helper, which differ in how they decode names and date files.
class ZipEntryWriter {
public:
    enum class Outcome { Written, Folder, Skipped, Failed, Cancelled };

    struct Request {
        ZipEntryReader* reader = nullptr; // the entry, opened
        ExtractDestination* destination = nullptr;
        std::string name; // decoded entry name
        bool overwrite = true;
        std::optional<std::time_t> modificationTime;
        IActionProgress* delegate = nullptr;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        // Asked before an existing file is replaced when `overwrite` is off; none means keep it.
        bool (*askOverwrite)(void* context, const std::string& path) = nullptr;
        void* askContext = nullptr;
    };

    // Reads the entry to its end and closes it. A file that fails (CRC mismatch, read or write
    // error) is removed, and so is one whose writing was cancelled.
    static Outcome write(const Request& request);
    // Whether the current entry is a link or a device (Unix attributes of its maker).
    static bool isSpecialEntry(unsigned long versionMadeBy, unsigned long externalAttributes);
};

} // namespace vx
