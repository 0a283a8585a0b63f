/*
 * Runs an import of chosen vCard files and reports on it. The copied selection goes to
 * ContactsUtil::vcfFilesIntoAddressBook with the host's progress, and the failures it returns both
 * build the notice and are handed back. Any hook the host left empty is skipped.
 */
#include "contacts/AddressBookImport.hpp"

#include "contacts/ContactsUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <filesystem>

namespace vx {

using platform::foundation::localizedString;

std::string AddressBookImport::importMessage(const std::vector<std::string>& failures) {
    if (failures.empty())
        return localizedString("Successfully");
    // For example, failures {"/a/b/x.vcf"} give the localized "Failure", then "\r\n", then "x.vcf;
    // ".
    std::string message = localizedString("Failure") + "\r\n";
    for (const auto& path : failures)
        message += std::filesystem::path(path).filename().string() + "; ";
    return message;
}

std::vector<std::string>
AddressBookImport::startImportIntoAddressBook(const std::vector<std::string>& selectedRows,
                                              const Host& host) {
    if (host.resetProgress)
        host.resetProgress(selectedRows.size());
    const std::vector<std::string> selection = selectedRows; // the browser may change its own meanwhile
    auto failures = ContactsUtil::vcfFilesIntoAddressBook(selection, host.progress);
    const auto* worker = platform::foundation::WorkerThread::current();
    // Edit mode is also left when the calling thread has no worker, since only a cancelled worker
    // keeps it.
    if (!(worker && worker->isCancelled()) && host.leaveEditMode)
        host.leaveEditMode();
    if (host.showMessage)
        host.showMessage(importMessage(failures));
    if (host.stopAnimating)
        host.stopAnimating();
    return failures;
}

} // namespace vx
