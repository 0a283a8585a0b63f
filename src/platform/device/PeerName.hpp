#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vx::platform::device {

// The name other devices see for this program: the desktop's pretty host name (else the host name),
// with the user's name where several people have accounts on the machine, and a short number for a
// second (third, ...) copy run by the same user at once.
class PeerName {
public:
    struct Facts {
        std::string prettyHostName; // PRETTY_HOSTNAME of /etc/machine-info, may be empty
        std::string hostName;
        std::string userName;       // the full name of the account, else its login
        bool severalUsers = false;  // more than one person could run the program here
        int instance = 1;           // 1 for the first copy of this user's, 2 for the next, ...
    };

    // "Workstation", "Workstation (Ann Smith)", "Workstation (Ann Smith) 2".
    static std::string compose(const Facts& facts);
    // PRETTY_HOSTNAME of a machine-info file's text (shell quoting undone); empty when not set.
    static std::string prettyHostNameIn(std::string_view machineInfo);
    // Whether a passwd file's text holds more than one account of a person: an id from `firstUserId`
    // below 65534 and a shell one can log in with.
    static bool severalUsersIn(std::string_view passwd, unsigned firstUserId);

    // This process's name, worked out once from the system. Its copy number is claimed under the
    // user's runtime folder (a lock per copy, given back when the process ends), and kept in the
    // file `remembered` of the device's home: later starts claim that number first, so that a device
    // keeps its name whichever copy starts first, and devices run together keep apart ones.
    static const std::string& forThisProcess(const std::filesystem::path& remembered = {});
    // The lowest copy number whose lock under `folder` is free (`preferred` first, when its lock is
    // free), claimed for the life of the process; 1 when the folder cannot be used.
    static int claimInstance(const std::filesystem::path& folder, int preferred = 0);
    // The copy number kept in `file` (0 when none), and keeping one there (only where the file's
    // folder exists).
    static int rememberedInstance(const std::filesystem::path& file);
    static void rememberInstance(const std::filesystem::path& file, int number);
};

} // namespace vx::platform::device
