#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vx {

// Fixed sub-folders of the platform temporary folder: "addressBook" (vCard export), "wifishare"
// (upload staging of the Wi-Fi share), "webdrive" and "clouddrive". The platform temporary folder is
// the application's own <home>/tmp, never the shared /tmp; every operation here acts only inside it.
class TempDirectoryUtil {
public:
    // <home>/tmp when it is a real folder (not a link) owned by this user, made private (0700) when it
    // is not; "" when there is no home or the folder fails those checks.
    static std::string systemTempDirectory();

    // The folder's path; with `create` the folder is made when missing. "" when the temporary
    // folder is not usable.
    static std::string addressBookDirectory(bool create);
    static std::string httpServerDirectory();
    static std::string httpServerDirectory(bool create);
    static std::string webdriveDirectory();
    static std::string webdriveDirectory(bool create);
    static std::string clouddriveDirectory();
    static std::string clouddriveDirectory(bool create);

    // Remove the folder with its content; always true.
    static bool deleteHttpAddressBook();
    static bool deleteHttpServerDirectory();
    static bool deleteWebDriveDirectory();
    static bool deleteCloudDriveDirectory();

    // Names of the entries of the temporary folder, or nullopt when it cannot be listed.
    static std::optional<std::vector<std::string>> tempFiles();
};

} // namespace vx
