#pragma once

#include "common/IActionProgress.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

namespace unrar {
struct RarHandle;
}

// What one RAR extraction did.
struct RarExtractResult {
    enum class Status {
        Success,
        CannotOpen,
        Failed,                               // some entries could not be unpacked
        WrongPasswordOrUnsupportedEncryption, // encrypted entries cannot be unpacked
        Cancelled,
    };
    static constexpr std::string_view EncryptionMessage = "wrong password or unsupported encryption";

    Status status = Status::Success;
    std::uint32_t extracted = 0;            // files and folders made
    std::vector<std::string> failedEntries; // names that could not be unpacked
    std::vector<std::string> skippedLinks;  // link and device entries, never created

    bool succeeded() const { return status == Status::Success; }
    std::string message() const;
};

// A RAR archive: lists its names, unpacks it into a folder or one entry into memory. Each operation
// opens the archive anew and closes it at its end.
class RarArchive {
public:
    RarArchive() = default;
    RarArchive(const RarArchive&) = delete;
    RarArchive& operator=(const RarArchive&) = delete;
    ~RarArchive();

    bool unrarOpenFile(const std::string& rarFile);
    bool unrarOpenFile(const std::string& rarFile, const std::string& password);
    std::vector<std::string> unrarListFiles();
    // Unpacks every entry into `desFile` (a folder); the first argument is not used.
    RarExtractResult extractFileFrom(const std::string& unused, const std::string& desFile);
    // The unpacked bytes of the entry with that (ASCII) name, or nothing.
    std::optional<std::vector<std::uint8_t>> extractStream(const std::string& aFile);
    bool unrarFileTo(const std::string& path, bool overWrite);
    bool unrarCloseFile();

    const std::string& filename() const { return filename_; }
    void setFilename(const std::string& name) { filename_ = name; }
    const std::string& password() const { return password_; }
    void setPassword(const std::string& password) { password_ = password; }
    IActionProgress* delegate() const { return delegate_; }
    void setDelegate(IActionProgress* delegate) { delegate_ = delegate; }

private:
    bool _unrarOpenFile(const std::string& rarFile, std::uint32_t mode);
    bool _unrarCloseFile();

    unrar::RarHandle* rarFile_ = nullptr;
    std::string filename_;
    std::string password_;
    IActionProgress* delegate_ = nullptr;
};

} // namespace vx
