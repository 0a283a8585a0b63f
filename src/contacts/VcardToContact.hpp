#pragma once

#include "contacts/ABContact.hpp"
#include "platform/addressbook/PersonKeyCache.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Reads vCard files line by line into new address-book persons and adds them to its own book; also
// answers whether a person is already in the address book, and names persons for display and files.
// Lines are recognised by their beginnings (the shapes VCard writes); anything else is ignored.
// Input comes from other devices: sizes are bounded and malformed text only drops what it spoils.
class VcardToContact {
public:
    using RecordRef = ab::RecordRef;
    using Book = std::shared_ptr<ab::AddressBook>;

    static constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;
    static constexpr std::size_t kMaxPhotoBytes = ab::Record::kMaxImageBytes;
    static constexpr std::size_t kMaxCards = 50000;
    static constexpr std::size_t kMaxEntriesPerProperty = 10000;

    // Opens its own address book (none when the store cannot be opened: reads still work, adds fail).
    VcardToContact();
    explicit VcardToContact(Book book);

    static std::shared_ptr<VcardToContact> shareContact();
    static bool isShareContact();
    static void cleanup();

    void generateAllPersons(const Book& book);
    void cleanAllPersons();

    // Reads the file into personList(); true when any of its persons is already in the book.
    bool isExists(const std::string& path);
    // Adds the file's persons (read first when personList() is empty) and saves. False when the
    // file gives no card, the save fails, or the calling worker is cancelled (nothing is saved then).
    bool parseVCF(const std::string& path);
    // Reads cards from text into personList(); the number of cards read, or nullopt (with
    // lastError()) when the text is refused.
    std::optional<std::size_t> readCards(std::string_view text);

    static bool isRecordInAddressBookWithList(const std::vector<RecordRef>& persons, const Book& book);
    static bool isRecordInAddressBook(const RecordRef& person, const Book& book);
    static std::string getPersonString(const RecordRef& person);
    static std::string getPersonName(const RecordRef& person);
    static std::vector<RecordRef> allPeople(const Book& book);
    static bool deletePerson(const std::vector<RecordRef>& persons, const Book& book);
    void emptyAddressBook();
    void releaseRecord();

    const std::vector<RecordRef>& personList() const { return personList_; }
    const Book& addressBook() const { return addressBook_; }
    const std::string& lastError() const { return lastError_; }

    // Value operations, public for the import of other callers and for tests.
    static std::vector<std::string> nameParse(std::string_view text);
    static std::optional<ABContact::Value::Date> getDateFromValue(std::string_view text);
    static std::string trimPropertyValue(std::string_view text);

private:
    struct Card;
    void readCard(std::string_view piece);
    bool readFile(const std::string& path);
    void parseName(Card& card, std::string_view line);
    void parseNickName(Card& card, std::string_view line);
    void parsePhoneTic(Card& card, std::string_view line);
    void parseEmail(Card& card, std::string_view line);
    bool parsePhone(Card& card, std::string_view line);
    bool parseItem(Card& card, const std::vector<std::string_view>& lines, std::size_t i,
                   std::size_t& jumpCount);
    void parseURL(Card& card, std::string_view line);
    void parseCompany(Card& card, std::string_view line);
    void parseTitle(Card& card, std::string_view line);
    void parseDate(Card& card, std::string_view line);
    void parseMessage(Card& card, std::string_view line, std::string_view service);
    void parseIMPP(Card& card, std::string_view line);
    void parseMessage(Card& card, std::string_view user, std::string_view service, std::string_view type);
    void parseImage(Card& card, std::string_view base64);
    static std::vector<std::string> personKeys(const Book& book);
    void addMuitiValue(Card& card, ab::PropertyID property, ABContact::Value value, std::string_view label);

    Book addressBook_;
    std::vector<RecordRef> personList_;
    RecordRef personRecord_;
    std::string base64image_;
    bool isHomeIM_ = false;
    bool isWorkIM_ = false;
    std::string lastError_;

    // Only on the shared instance: the book's persons and their keys, for the duplicate check.
    ab::PersonKeyCache allPersons_;
};

} // namespace vx
