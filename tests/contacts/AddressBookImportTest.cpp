/*
 * Checks AddressBookImport's bulk import of vCard files on a worker thread, and the notices it
 * sends to the browser host. The host gets a progress reset with the file count, one progress step
 * per file, an exit from edit mode, a result message and a stop to the animation. The tests also
 * check the message text for failures and how cancelling the worker cuts the import short. The
 * Browser double logs each host callback as a string so whole sequences can be compared.
 */
#include "ContactFixtures.hpp"

#include "contacts/AddressBookImport.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/VCard.hpp"
#include "platform/addressbook/AddressBook.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <fstream>

namespace vx::tests {
namespace {

using platform::foundation::localizedString;
using platform::foundation::WorkerThread;

// Records what the import tells the browser, in order.
struct Browser : IActionProgress {
    // Logs the step with its count, then runs the optional hook, which lets a test cancel the
    // worker right after a file.
    void progressFinished(std::uint32_t count) override {
        events.push_back("progress " + std::to_string(count));
        if (onProgress)
            onProgress();
    }
    // The callbacks capture this Browser, so it must outlive the import that uses the Host.
    AddressBookImport::Host host() {
        AddressBookImport::Host h;
        h.progress = this;
        h.resetProgress = [this](std::uint64_t total) { events.push_back("reset " + std::to_string(total)); };
        h.leaveEditMode = [this] { events.push_back("leave edit"); };
        h.showMessage = [this](const std::string& text) { events.push_back("message " + text); };
        h.stopAnimating = [this] { events.push_back("stop"); };
        return h;
    }
    std::vector<std::string> events;
    std::function<void()> onProgress;
};

class AddressBookImportTest : public ContactsTest {
protected:
    // Writes a one-person card through personToData, so the import has a readable card to take in.
    std::string card(const std::string& name, const std::string& first) {
        const auto path = (home.root() / name).string();
        const auto bytes = ContactsUtil::personToData(PersonBuilder().text(abp::FirstName, first));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string junk(const std::string& name) {
        const auto path = (home.root() / name).string();
        std::ofstream(path) << "not a card at all";
        return path;
    }
    // Runs the import on a worker of its own, as the browser does; `cancelFirst` flags it at once.
    std::vector<std::string> runImport(const std::vector<std::string>& files, Browser& browser,
                                       bool cancelFirst = false) {
        std::vector<std::string> failures;
        // The import runs on a WorkerThread of its own because cancellation is read from the
        // current worker. failures is written inside the worker and read only after join.
        auto worker = WorkerThread::start([&](WorkerThread& self) {
            if (cancelFirst)
                self.cancel();
            failures = AddressBookImport::startImportIntoAddressBook(files, browser.host());
        });
        worker->join();
        return failures;
    }
    static std::vector<std::string> people() {
        std::vector<std::string> names;
        // A fresh book handle lists what was saved, in stored order.
        for (const auto& person : ab::AddressBook::create()->people())
            names.push_back(ContactsUtil::getPersonName(person));
        return names;
    }
};

TEST_F(AddressBookImportTest, AnUnreadableFileIsNamedAndTheOthersAreStillImported) {
    const std::vector<std::string> files{card("a.vcf", "Al"), junk("b.vcf"), card("c.vcf", "Cy")};
    Browser browser;
    // Only the junk path comes back as a failure; the cards before and after it are still
    // imported.
    EXPECT_EQ(runImport(files, browser), std::vector<std::string>{files[1]});
    EXPECT_EQ(people(), (std::vector<std::string>{"Al", "Cy"}));
    // A failed file still gets its progress step; leaving edit mode comes before the message, and
    // stop comes last.
    EXPECT_EQ(browser.events,
              (std::vector<std::string>{"reset 3", "progress 1", "progress 1", "progress 1", "leave edit",
                                        "message " + localizedString("Failure") + "\r\nb.vcf; ", "stop"}));
}

TEST_F(AddressBookImportTest, MessagesNameEveryFailedFileInOrder) {
    const auto failure = localizedString("Failure");
    struct Case {
        std::vector<std::string> failures;
        std::string expected;
    } cases[] = {
        {{}, localizedString("Successfully")},
        {{"/d/x.vcf"}, failure + "\r\nx.vcf; "},
        {{"/d/x.vcf", "/e/Ann Lee.vcf"}, failure + "\r\nx.vcf; Ann Lee.vcf; "},
    };
    // With no failures the text is "Successfully". Otherwise it is "Failure", CRLF, then each
    // file's base name followed by "; " in input order, with the folders dropped.
    for (const auto& c : cases)
        EXPECT_EQ(AddressBookImport::importMessage(c.failures), c.expected);
}

TEST_F(AddressBookImportTest, ACancelledImportStopsBetweenFilesAndKeepsEditMode) {
    const std::vector<std::string> files{card("a.vcf", "Al"), junk("b.vcf"), card("c.vcf", "Cy")};
    {
        Browser browser;
        // Cancelled before the first file: no progress and no exit from edit mode, yet the success
        // message and the stop still come.
        EXPECT_TRUE(runImport(files, browser, true).empty());
        EXPECT_TRUE(people().empty());
        EXPECT_EQ(browser.events, (std::vector<std::string>{
                                      "reset 3", "message " + localizedString("Successfully"), "stop"}));
    }
    {
        // Cancelled after the first file: only that one entered, and the notice still says success.
        Browser browser;
        // Cancels from inside the progress callback, so the import stops before the second file,
        // which is the junk one.
        browser.onProgress = [] { WorkerThread::current()->cancel(); };
        EXPECT_TRUE(runImport(files, browser).empty());
        EXPECT_EQ(people(), std::vector<std::string>{"Al"});
        EXPECT_EQ(browser.events,
                  (std::vector<std::string>{"reset 3", "progress 1",
                                            "message " + localizedString("Successfully"), "stop"}));
    }
}

} // namespace
} // namespace vx::tests
