#pragma once

#include "common/IActionProgress.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

// The browser's "Import into address book": the chosen vCard files enter the address book one after
// the other on the browser's worker, and a notice names the files that failed.
class AddressBookImport {
public:
    // What the browser screen lends the import; every hook may be empty.
    struct Host {
        IActionProgress* progress = nullptr;                    // told once per file
        std::function<void(std::uint64_t total)> resetProgress; // current = 0, total = files
        std::function<void()> leaveEditMode;                    // marshals itself to the main thread
        std::function<void(const std::string&)> showMessage;
        std::function<void()> stopAnimating;
    };

    // Runs on the browser's worker; stops between files when that worker is cancelled (edit mode is
    // then kept). Answers the files whose import failed.
    static std::vector<std::string> startImportIntoAddressBook(const std::vector<std::string>& selectedRows,
                                                               const Host& host);
    // "Successfully", or "Failure" and a line break followed by "<name>; " per failed file.
    static std::string importMessage(const std::vector<std::string>& failures);
};

} // namespace vx
