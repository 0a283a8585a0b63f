#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The unrar library's archive interface, served by our own small layer over libarchive (which reads
// RAR 4 and RAR 5 but cannot decrypt them). Extraction writes through ExtractDestination, so no entry
// lands outside the destination and no link or device is ever made.
namespace vx::unrar {

enum OpenMode : std::uint32_t { RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1 };
enum Operation : int { RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2 };
enum Result : int {
    ERAR_SUCCESS = 0,
    ERAR_END_ARCHIVE = 10,
    ERAR_NO_MEMORY = 11,
    ERAR_BAD_DATA = 12,
    ERAR_BAD_ARCHIVE = 13,
    ERAR_UNKNOWN_FORMAT = 14,
    ERAR_EOPEN = 15,
    ERAR_ECREATE = 16, // also: an entry whose name would leave the destination
    ERAR_EREAD = 18,
    ERAR_EWRITE = 19,
    ERAR_UNKNOWN = 21,
    ERAR_MISSING_PASSWORD = 22,
    ERAR_EREFERENCE = 23, // a link or device entry, never created
    ERAR_BAD_PASSWORD = 24,
};
enum CallbackMessage : unsigned { UCM_PROCESSDATA = 1 };

struct RAROpenArchiveDataEx {
    std::string ArcName;
    std::uint32_t OpenMode = RAR_OM_LIST;
    int OpenResult = ERAR_SUCCESS;
};

struct RARHeaderDataEx {
    std::string FileName; // UTF-8 (GB 18030 names converted)
    bool FileNameDecoded = false;
    std::string RawFileName;
    std::uint32_t UnpSize = 0;
    std::uint64_t UnpSize64 = 0;
    bool IsFolder = false;
    bool IsLink = false; // symbolic or hard link, device, FIFO
    bool IsEncrypted = false;
};

// Return 0 to go on, -1 to stop.
using UNRARCALLBACK = int (*)(unsigned message, void* userData, const std::uint8_t* block,
                              std::size_t length);

struct RarHandle;

RarHandle* RAROpenArchiveEx(RAROpenArchiveDataEx* data);
int RARReadHeaderEx(RarHandle* handle, RARHeaderDataEx* header);
int RARProcessFile(RarHandle* handle, int operation, const char* destPath, const char* destName);
void RARSetPassword(RarHandle* handle, const char* password);
void RARSetCallback(RarHandle* handle, UNRARCALLBACK callback, void* userData);
int RARCloseArchive(RarHandle* handle);
// Bytes of the archive file read so far.
std::uint64_t RARArchiveBytesRead(RarHandle* handle);

} // namespace vx::unrar
