#pragma once

#include "wifishare/SharePath.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One uploaded file on its way into a folder of the documents folder: its bytes go to a staging
// file made exclusively, under a unique name, in the private (0700) staging folder; finish() moves
// it to the first free name in the target folder (see freeName), claimed atomically so that two
// uploads of one name both arrive. Across file systems the move copies and then unlinks;
// any failure removes the staging file and answers false, so the client learns that nothing was stored.
class ShareUpload {
public:
    // Null when the staging file cannot be made or `name` is no valid name.
    static std::unique_ptr<ShareUpload> begin(std::vector<std::string> folderSegments, std::string name);
    ~ShareUpload();
    ShareUpload(const ShareUpload&) = delete;
    ShareUpload& operator=(const ShareUpload&) = delete;

    bool write(std::span<const std::uint8_t> bytes);
    // The final full path, or nullopt when the file could not be placed.
    std::optional<std::string> finish();
    // Drops the staging file (a request that was refused or broken off).
    void discard();

    const std::string& stagingPath() const { return stagingPath_; }
    const std::string& name() const { return name_; }

    // The staging folder, made private (0700, owned by us, not a link); "" when unusable.
    static std::string stagingDirectory();
    // Moves `stagingPath` into the open folder `dirfd` under the first free name; with
    // `forceCopy` the copy path is taken as if the folders were on different file systems.
    static std::optional<std::string> placeFile(const std::string& stagingPath, int dirfd,
                                                std::string_view name, bool forceCopy = false);

private:
    ShareUpload(std::vector<std::string> folderSegments, std::string name, std::string stagingPath, int fd);

    std::vector<std::string> folderSegments_;
    std::string name_;
    std::string stagingPath_;
    UniqueFd fd_;
    bool failed_ = false;
};

} // namespace vx
