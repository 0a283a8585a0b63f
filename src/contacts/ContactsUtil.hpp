#pragma once

#include "common/IActionProgress.hpp"
#include "contacts/VcardToContact.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Persons to vCard files and vCard files to persons, one person a file, written and read by VCard
// and VcardToContact; and the two contact folders of the documents folder.
class ContactsUtil {
public:
    using RecordRef = ab::RecordRef;

    static constexpr std::string_view kReceivedContactsFolder = "Received Contacts";
    static constexpr std::string_view kBackupFolder = "Addressbook";
    static constexpr std::string_view kExtension = "vcf";

    static ab::Bytes personToData(const RecordRef& person);
    // Replaces whatever is at `filepath` (a link there is replaced, never followed) in one step.
    static bool personToVCF(const RecordRef& person, const std::string& filepath);
    // A new file named after the person in the temporary "addressBook" folder; none on failure.
    static std::optional<std::string> personToTempVCF(const RecordRef& person);
    // A new file named after the person inside `folder` ("Ann Lee.vcf", then "Ann Lee 2.vcf", ...),
    // never replacing anything already there; none when the folder is unusable or writing fails.
    static std::optional<std::string> personToVCFInFolder(const RecordRef& person, const std::string& folder);
    static std::vector<std::string> personToFiles(const std::vector<RecordRef>& persons,
                                                  IActionProgress* delegate);

    static std::string getPersonName(const RecordRef& person) {
        return VcardToContact::getPersonName(person);
    }
    static std::vector<RecordRef> allPeople(const VcardToContact::Book& book) {
        return VcardToContact::allPeople(book);
    }
    // One safe file-name component from a person's name: no "/", "\", NUL or other control
    // characters, never "", "." or "..", at most kMaxNameBytes bytes of UTF-8.
    static std::string safeFileName(std::string_view name);
    static constexpr std::size_t kMaxNameBytes = 200;

    static std::string getContactsRoot();
    static std::string getContactsBakDirectory();

    // With the check, a file holding a person already in the address book imports nothing and sets
    // *isExistsRecord. False when nothing was imported.
    static bool vcfFileIntoAddressBook(const std::string& path, bool isCheckExists, bool* isExistsRecord);
    // The paths that failed; stops (answering what failed so far) when the calling worker is cancelled.
    static std::vector<std::string> vcfFilesIntoAddressBook(const std::vector<std::string>& paths,
                                                            IActionProgress* delegate);
};

} // namespace vx
