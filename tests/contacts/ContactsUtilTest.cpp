/*
 * Checks ContactsUtil. It writes persons to vCard files with unique, sanitized names, never writes
 * through links or into missing or linked folders, and imports one or several vCard files with an
 * optional check for a person the book already holds. It also stops when the worker is cancelled
 * and places the contact folders in the documents folder. SetUp and TearDown clear the shared
 * VcardToContact persons. CountingProgress logs each progress step and can run a hook, which the
 * cancellation test uses to stop mid-import.
 */
#include "ContactFixtures.hpp"

#include "common/TempDirectoryUtil.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/VCard.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <fstream>
#include <functional>
#include <sstream>

namespace vx::tests {
namespace {

namespace fs = std::filesystem;

class CountingProgress : public IActionProgress {
public:
    void progressFinished(std::uint32_t n) override {
        calls.push_back(n);
        if (onProgress)
            onProgress();
    }
    std::vector<std::uint32_t> calls;
    std::function<void()> onProgress;
};

// Reads the whole file in binary so its bytes compare exactly.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ContactsUtilTest : public ContactsTest {
protected:
    void SetUp() override { VcardToContact::shareContact()->cleanAllPersons(); }
    void TearDown() override { VcardToContact::shareContact()->cleanAllPersons(); }
    // Writes the text unchanged, so tests can make files with bytes that are not valid text.
    std::string write(const std::string& name, std::string_view text) {
        const auto path = (home.root() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A fresh book handle counts the people saved so far.
    static std::size_t people() { return ab::AddressBook::create()->peopleCount(); }
};

TEST_F(ContactsUtilTest, PersonsBecomeUniquelyNamedFilesInTheTemporaryFolder) {
    const auto first = annLee().phone("1", std::string(abl::Mobile)).build();
    const auto second = annLee().build();
    const auto nameless = PersonBuilder().build();
    CountingProgress progress;
    const auto paths = ContactsUtil::personToFiles({first, second, nameless}, &progress);
    const fs::path folder = TempDirectoryUtil::addressBookDirectory(false);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(fs::path(paths[0]), folder / "Ann Lee.vcf");
    // A second person with the same name gets " 2", and a person with no name becomes "No Name".
    EXPECT_EQ(fs::path(paths[1]), folder / "Ann Lee 2.vcf");
    EXPECT_EQ(fs::path(paths[2]), folder / "No Name.vcf");
    EXPECT_EQ(contents(paths[0]), VCard::generateVCardStringWithRec(first));
    // One progress step of 1 per person written.
    EXPECT_EQ(progress.calls, (std::vector<std::uint32_t>{1, 1, 1}));
    // Nothing but the three cards is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(ContactsUtilTest, NamesAreCutToOneSafeComponent) {
    struct Case {
        std::string name;
        std::string file;
    } cases[] = {
        {"a/b", "a_b"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "No Name"},
        {".", "No Name"},
        {"  ", "No Name"},
        {std::string("a\0b\n", 4), "a_b_"},
        {"back\\slash", "back_slash"},
    };
    // Path separators, NUL and newline become "_". Names made only of dots or blanks become "No
    // Name", and "../../etc/passwd" keeps its dots as one component once the slashes are gone.
    for (const auto& c : cases)
        EXPECT_EQ(ContactsUtil::safeFileName(c.name), c.file) << c.name;
    std::string longName;
    // 300 "é" letters make 600 UTF-8 bytes, enough to force a cut.
    for (int i = 0; i < 300; ++i)
        longName += "é";
    const auto cut = ContactsUtil::safeFileName(longName);
    EXPECT_LE(cut.size(), ContactsUtil::kMaxNameBytes);
    // Each "é" is 2 bytes, so an even length shows the cut fell between letters.
    EXPECT_EQ(cut.size() % 2, 0u); // never half of a two-byte letter

    const auto folder = home.root() / "out";
    fs::create_directory(folder);
    // Every name above, including the dot-only ones, yields a file inside the folder.
    for (const auto& c : cases) {
        const auto path =
            ContactsUtil::personToVCFInFolder(PersonBuilder().text(abp::FirstName, c.name), folder);
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(fs::path(*path).parent_path(), folder);
    }
    EXPECT_TRUE(ContactsUtil::personToVCFInFolder(PersonBuilder().text(abp::FirstName, longName), folder));
}

TEST_F(ContactsUtilTest, ExistingItemsAndLinksAtTheNameAreNeverReplacedOrFollowed) {
    const auto folder = home.root() / "out";
    const auto outside = home.root() / "outside.txt";
    fs::create_directory(folder);
    fs::create_symlink(outside,
                       folder / "Ann Lee.vcf"); // dangling: writing through it would create outside.txt
    std::ofstream(folder / "Ann Lee 2.vcf") << "keep";
    const auto path = ContactsUtil::personToVCFInFolder(annLee(), folder);
    ASSERT_TRUE(path);
    // Both the link at "Ann Lee.vcf" and the kept file at " 2" are skipped, so the next free name
    // " 3" is used.
    EXPECT_EQ(fs::path(*path), folder / "Ann Lee 3.vcf");
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(contents(folder / "Ann Lee 2.vcf"), "keep");

    // Writing to a named path replaces a link there instead of writing through it.
    std::ofstream(outside) << "outside";
    // Writing to an explicit path puts a real file where the link was and leaves the link's target
    // untouched.
    ContactsUtil::personToVCF(annLee(), (folder / "Ann Lee.vcf").string());
    EXPECT_EQ(contents(outside), "outside");
    EXPECT_FALSE(fs::is_symlink(folder / "Ann Lee.vcf"));

    // A folder that is missing, or a link to one, is not written into.
    fs::create_directory_symlink(folder, home.root() / "linked");
    EXPECT_FALSE(ContactsUtil::personToVCFInFolder(annLee(), (home.root() / "linked").string()));
    EXPECT_FALSE(ContactsUtil::personToVCFInFolder(annLee(), (home.root() / "missing").string()));
}

TEST_F(ContactsUtilTest, ImportWithTheCheckSkipsAFileHoldingAKnownPerson) {
    const auto written = ContactsUtil::personToTempVCF(annLee().phone("1", std::string(abl::Mobile)));
    ASSERT_TRUE(written);
    bool exists = false;
    // With the check on, a person the book lacks is imported and exists stays false.
    EXPECT_TRUE(ContactsUtil::vcfFileIntoAddressBook(*written, true, &exists));
    EXPECT_FALSE(exists);
    ASSERT_EQ(people(), 1u);

    // Clears only the converter's persons; the book still holds Ann, as the count below shows.
    VcardToContact::shareContact()->cleanAllPersons();
    const auto both = write(
        "both.vcf", "BEGIN:VCARD\nN:New;;;;\nEND:VCARD\n" +
                        VCard::generateVCardStringWithRec(annLee().phone("1", std::string(abl::Mobile))));
    // Ann is already in the book, so the whole file is refused, including the new person before
    // her.
    EXPECT_FALSE(ContactsUtil::vcfFileIntoAddressBook(both, true, &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(people(), 1u);
    // Without the check the same file is imported whole.
    EXPECT_TRUE(ContactsUtil::vcfFileIntoAddressBook(both, false, nullptr));
    // Without the check both cards are added: 1 + 2 = 3.
    EXPECT_EQ(people(), 3u);
    const auto imported = ab::AddressBook::create()->people();
    // The first person is the earlier Ann, whose Mobile label survived the round trip through a
    // file.
    EXPECT_EQ(imported[0]->value(abp::FirstName)->asString(), "Ann");
    EXPECT_EQ(ABContact(imported[0]).phoneLabels(), std::vector<std::string>{std::string(abl::Mobile)});
}

TEST_F(ContactsUtilTest, ImportOfSeveralFilesAnswersTheOnesThatFailed) {
    const auto good1 = write("a.vcf", "BEGIN:VCARD\nN:A;;;;\nEND:VCARD");
    const auto bad = write("b.vcf", "\xff\xfe not a card");
    const auto good2 = write("c.vcf", "BEGIN:VCARD\nN:C;;;;\nEND:VCARD");
    CountingProgress progress;
    EXPECT_EQ(ContactsUtil::vcfFilesIntoAddressBook({good1, bad, good2}, &progress),
              std::vector<std::string>{bad});
    // A progress step comes for each file, including the one that failed.
    EXPECT_EQ(progress.calls.size(), 3u);
    EXPECT_EQ(people(), 2u);
}

TEST_F(ContactsUtilTest, ACancelledWorkerStopsBetweenFilesAndSavesNothingOfAFileInProgress) {
    const auto a = write("a.vcf", "BEGIN:VCARD\nN:A;;;;\nEND:VCARD");
    const auto b = write("b.vcf", "BEGIN:VCARD\nN:B;;;;\nEND:VCARD");
    std::vector<std::string> failures{"not run"};
    CountingProgress progress;
    auto worker = platform::foundation::WorkerThread::start([&](platform::foundation::WorkerThread& self) {
        // Cancels right after the first file's progress, so b is never started. failures ends
        // empty, not "not run".
        progress.onProgress = [&] { self.cancel(); };
        failures = ContactsUtil::vcfFilesIntoAddressBook({a, b}, &progress);
    });
    worker->join();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(people(), 1u);

    bool imported = true;
    auto cancelled = platform::foundation::WorkerThread::start([&](platform::foundation::WorkerThread& self) {
        // Cancelled before the call: the single-file import returns false and adds nobody.
        self.cancel();
        imported = ContactsUtil::vcfFileIntoAddressBook(b, false, nullptr);
    });
    cancelled->join();
    EXPECT_FALSE(imported);
    EXPECT_EQ(people(), 1u);
}

TEST_F(ContactsUtilTest, ContactFoldersLieInTheDocumentsFolder) {
    // Both folders sit in the documents folder, and the checks after the getters show they exist
    // once the getters have run.
    EXPECT_EQ(fs::path(ContactsUtil::getContactsRoot()), home.documents() / "Received Contacts");
    EXPECT_EQ(fs::path(ContactsUtil::getContactsBakDirectory()), home.documents() / "Addressbook");
    EXPECT_TRUE(fs::is_directory(home.documents() / "Received Contacts"));
    EXPECT_TRUE(fs::is_directory(home.documents() / "Addressbook"));
}

} // namespace
} // namespace vx::tests
