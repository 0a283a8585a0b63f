/*
 * Tests how the shell's mailer turns a list of paths into a mail composer, a size alert or a
 * mailto address. Each test builds files under the home's documents folder and hands the paths to
 * a UEmail whose parent view controller is the window's root. It then reads the composer that
 * UEmail presented modally on that parent, or the front alert, or the application's opened URLs.
 * The composer's own finishing calls are also tested, along with what happens when the mailer is
 * destroyed before the composer. Outbox's account flag is process-wide state, so TearDown restores
 * it for every test.
 */
#include "shell/UEmail.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"

#include "ShellTestSupport.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/mail/MimeParse.hpp"
#include "platform/mail/Outbox.hpp"

#include <sys/stat.h>

#include <fstream>

namespace vx::tests {
namespace {

namespace fs = std::filesystem;
using platform::mail::MailComposeViewController;
using platform::mail::Outbox;
using platform::ui::AlertView;
using shell::UEmail;

constexpr std::string_view kMailto = "mailto:?cc=&subject=%20&body=";

class UEmailTest : public ShellTest {
protected:
    // The parent is made the window's root so that a modal presentation on it takes effect and
    // shownComposer can read it back.
    void SetUp() override {
        ShellTest::SetUp();
        parent = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(parent);
        docs = home.documents();
    }
    void TearDown() override {
        // One test turns the account off; restoring it here keeps later tests on the composer
        // path.
        Outbox::setAccountConfigured(true);
        ShellTest::TearDown();
    }
    // Creates any missing folders, writes the content in binary so bytes are kept exactly, and
    // returns the full path as the mailer expects it.
    std::string write(const std::string& relative, const std::string& content) {
        const fs::path path = docs / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    // Grows an empty file to the wanted size without writing its bytes, so sizes near the
    // attachment limit and far beyond it cost no real data.
    std::string sized(const std::string& relative, std::uint64_t size) {
        const std::string path = write(relative, "");
        fs::resize_file(path, size);
        return path;
    }
    std::shared_ptr<MailComposeViewController> shownComposer() const {
        // Null when nothing, or something other than a composer, is presented on the parent.
        return std::dynamic_pointer_cast<MailComposeViewController>(parent->modalViewController());
    }
    // Attachment file names in the message's order, for comparison with an expected list.
    static std::vector<std::string> names(const platform::mail::MailMessage& message) {
        std::vector<std::string> out;
        for (const auto& a : message.attachments)
            out.push_back(a.fileName);
        return out;
    }

    std::shared_ptr<platform::ui::ViewController> parent;
    fs::path docs;
};

TEST_F(UEmailTest, AFolderIsMailedAsTheFilesBeneathItAndTheMessageReadsBackByteEqual) {
    write("Trip/a.txt", "first");
    // The explicit length keeps the embedded zero byte, which a plain literal would cut off, so
    // the binary content must round-trip intact.
    write("Trip/inner/b.png", std::string("\x89PNG\r\n\x1A\n\0\xff", 10));
    write("Trip/c.pdf", "%PDF-1.4 c");
    write("Trip/.DS_Store", "finder");
    const std::string loose = write("note.txt", "loose file");
    std::vector<std::string> expectedOrder;
    // The mailer's folder expansion order is taken from the same helper, and the count of three
    // shows that the hidden .DS_Store entry is left out.
    CommonUtil::filesInFolder((docs / "Trip").string(), expectedOrder);
    ASSERT_EQ(expectedOrder.size(), 3u);

    UEmail email(parent.get());
    email.emailFile({(docs / "Trip").string(), loose});
    auto composer = shownComposer();
    ASSERT_TRUE(composer);
    const auto& message = composer->message();
    // The subject is the first expanded file's name, not the folder's name.
    EXPECT_EQ(message.subject, FileUtil::getFileName(expectedOrder.front()));
    EXPECT_EQ(message.body, "");
    EXPECT_TRUE(message.toRecipients.empty());
    std::vector<std::string> expectedNames;
    for (const auto& path : expectedOrder)
        expectedNames.push_back(FileUtil::getFileName(path));
    // The loose file comes after all files from the folder, following the order of the input list.
    expectedNames.push_back("note.txt");
    EXPECT_EQ(names(message), expectedNames);

    // Sending removes the composer and stores the mail, which is then parsed back to check each
    // part's name, MIME type and bytes against the file on disk.
    composer->send();
    EXPECT_EQ(parent->modalViewController(), nullptr);
    EXPECT_EQ(AlertView::frontAlert(), nullptr);
    ASSERT_TRUE(composer->storedPath());
    std::ifstream in(*composer->storedPath(), std::ios::binary);
    const auto mail = parseMail({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    ASSERT_TRUE(mail.ok);
    ASSERT_EQ(mail.attachments.size(), expectedNames.size());
    expectedOrder.push_back(loose);
    for (std::size_t i = 0; i < expectedOrder.size(); ++i) {
        SCOPED_TRACE(expectedOrder[i]);
        EXPECT_EQ(mail.attachments[i].fileName, expectedNames[i]);
        EXPECT_EQ(mail.attachments[i].mimeType, *FileUtil::getMimeType(expectedOrder[i]));
        std::ifstream file(expectedOrder[i], std::ios::binary);
        EXPECT_EQ(mail.attachments[i].content,
                  std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
}

TEST_F(UEmailTest, SelectionsOfFortyMebibytesOrMoreGetTheAlertInsteadOfAComposer) {
    // Each case pairs a loose file with a file inside a folder, so the folder's contents count
    // toward the total. Worked sums: limit minus 11 plus 10 is one byte under the limit and gets a
    // composer; limit minus 10 plus 10 equals the limit and gets the alert. The fourth case is 5
    // shifted left by 32, which is 21474836480 bytes; cut to 32 bits it would read as 0.
    const struct {
        std::uint64_t big;
        std::uint64_t small;
        bool composer;
    } cases[] = {
        {UEmail::kMaxAttachmentBytes - 11, 10, true},
        {UEmail::kMaxAttachmentBytes - 10, 10, false},
        {UEmail::kMaxAttachmentBytes, 0, false},
        {std::uint64_t{5} << 32, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.big + c.small);
        // Clears any alert from the previous case so frontAlert reflects only this one.
        AlertView::dismissAll();
        const std::string big = sized("big.bin", c.big);
        const std::string small = sized("Folder/small.bin", c.small);
        UEmail email(parent.get());
        email.emailFile({big, (docs / "Folder").string()});
        auto composer = shownComposer();
        EXPECT_EQ(static_cast<bool>(composer), c.composer);
        auto alert = AlertView::frontAlert();
        if (c.composer) {
            EXPECT_EQ(alert, nullptr);
            std::uint64_t attached = 0;
            for (const auto& a : composer->message().attachments)
                attached += a.data.size();
            EXPECT_EQ(attached, c.big + c.small);
            // Dismissed so the next case's presentation starts from an empty parent.
            parent->dismissModalViewControllerAnimated(false);
        } else {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->message(), platform::foundation::localizedString("EmailMaxFilesize"));
            // Shows that the key was resolved to localized text rather than shown raw.
            EXPECT_NE(alert->message(), "EmailMaxFilesize");
        }
        // Removed so the next case's sizes start from new files.
        fs::remove(big);
        fs::remove(small);
    }
}

TEST_F(UEmailTest, AnEmptyListStillOpensAComposerWithABlankSubject) {
    UEmail email(parent.get());
    // Recipients set on the mailer are not used for file mail, as the empty toRecipients below
    // shows.
    email.setRecipients(std::vector<std::string>{"ignored@example.org"});
    email.emailFile({});
    auto composer = shownComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().subject, " ");
    EXPECT_EQ(composer->message().body, "");
    EXPECT_TRUE(composer->message().attachments.empty());
    EXPECT_TRUE(composer->message().toRecipients.empty());
}

TEST_F(UEmailTest, OnlyTheDocumentsFolderGoesOutAndNoLinkLeadsOutOfIt) {
    const fs::path outside = home.root() / "outside";
    fs::create_directories(outside / "tree");
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(outside / "tree/deep.txt") << "deep";
    const std::string kept = write("kept.txt", "kept");
    // alias.txt links to a file inside documents and is expected to be attached. The other links
    // lead outside documents, and their contents must not appear.
    fs::create_symlink(kept, docs / "alias.txt");
    fs::create_symlink(outside / "secret.txt", docs / "leak.txt");
    fs::create_directory_symlink(outside / "tree", docs / "tree-link");
    fs::create_directories(docs / "Mixed");
    fs::create_symlink(outside / "secret.txt", docs / "Mixed/leak.txt");
    write("Mixed/fine.txt", "fine");
    // A named pipe: opening it for reading would block until a writer comes, and it is expected to
    // be left out.
    ASSERT_EQ(::mkfifo((docs / "pipe.txt").c_str(), 0600), 0);

    UEmail email(parent.get());
    email.emailFile({(outside / "secret.txt").string(), (docs / "../outside/secret.txt").string(),
                     (docs / "leak.txt").string(), (docs / "tree-link").string(),
                     (docs / "tree-link/deep.txt").string(), docs.string(), (docs / "Mixed").string(),
                     (docs / "pipe.txt").string(), (docs / "alias.txt").string()});
    auto composer = shownComposer();
    ASSERT_TRUE(composer);
    for (const auto& a : composer->message().attachments) {
        EXPECT_NE(std::string(a.data.begin(), a.data.end()), "secret");
        EXPECT_NE(std::string(a.data.begin(), a.data.end()), "deep");
    }
    std::vector<std::string> attached = names(composer->message());
    EXPECT_NE(std::find(attached.begin(), attached.end(), "fine.txt"), attached.end());
    EXPECT_NE(std::find(attached.begin(), attached.end(), "alias.txt"), attached.end());
    EXPECT_EQ(std::find(attached.begin(), attached.end(), "pipe.txt"), attached.end());
    // Refused items do not name the mail either.
    EXPECT_EQ(composer->message().subject, "fine.txt");
}

TEST_F(UEmailTest, WithoutMailBothRoadsOpenTheSameMailtoAddressAndShowNothing) {
    Outbox::setAccountConfigured(false);
    const std::string file = write("report.pdf", "%PDF");
    UEmail email(parent.get());
    email.setRecipients(std::vector<std::string>{"ana@example.org"});
    email.emailFile({file});
    email.emailMessage("body text", "Subject & more");
    // Both the file mail and the message give the same fixed address, without the recipient,
    // subject or body that were set.
    EXPECT_EQ(app().openedURLs(), (std::vector<std::string>{std::string(kMailto), std::string(kMailto)}));
    EXPECT_EQ(parent->modalViewController(), nullptr);
    EXPECT_EQ(AlertView::frontAlert(), nullptr);
}

TEST_F(UEmailTest, AMessageCarriesItsRecipientsSubjectAndBodyButNoAttachment) {
    for (const bool withRecipients : {true, false}) {
        SCOPED_TRACE(withRecipients);
        UEmail email(parent.get());
        // The HTML flag is tied to the loop value only so that both settings are covered across
        // the two passes.
        email.setIsHtml(withRecipients);
        if (withRecipients)
            email.setRecipients(std::vector<std::string>{"support@example.org"});
        email.emailMessage("Device: test\nApp 1.0", "Vantorilex");
        auto composer = shownComposer();
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->message().subject, "Vantorilex");
        EXPECT_EQ(composer->message().body, "Device: test\nApp 1.0");
        EXPECT_EQ(composer->message().bodyIsHTML, withRecipients);
        EXPECT_EQ(composer->message().toRecipients, withRecipients
                                                        ? std::vector<std::string>{"support@example.org"}
                                                        : std::vector<std::string>{});
        EXPECT_TRUE(composer->message().attachments.empty());
        composer->cancel();
        EXPECT_EQ(parent->modalViewController(), nullptr);
    }
    EXPECT_TRUE(app().openedURLs().empty());
}

TEST_F(UEmailTest, EveryResultTakesTheComposerAwayWithoutAMessage) {
    using Finish = void (MailComposeViewController::*)();
    for (Finish finish : {&MailComposeViewController::send, &MailComposeViewController::saveDraft,
                          &MailComposeViewController::cancel}) {
        UEmail email(parent.get());
        email.emailMessage("b", "s");
        auto composer = shownComposer();
        ASSERT_TRUE(composer);
        ((*composer).*finish)();
        EXPECT_EQ(parent->modalViewController(), nullptr);
        EXPECT_EQ(AlertView::frontAlert(), nullptr);
    }
}

TEST_F(UEmailTest, AComposerOutlivingItsMailerNoLongerCallsIt) {
    auto email = std::make_unique<UEmail>(parent.get());
    email->emailMessage("b", "s");
    auto composer = shownComposer();
    ASSERT_TRUE(composer);
    email.reset();
    // Destroying the mailer clears the composer's delegate, so the cancel below has no mailer to
    // call back into.
    EXPECT_EQ(composer->mailComposeDelegate(), nullptr);
    composer->cancel();
    EXPECT_TRUE(composer->isFinished());
}

TEST_F(UEmailTest, TheSubjectIsTheFirstItemsName) {
    // A default-constructed mailer has no parent; getEmailSubject only needs the paths.
    UEmail email;
    const std::vector<std::string> none;
    const std::vector<std::string> two{"/d/Documents/first file.pdf", "/d/Documents/second.txt"};
    const std::vector<std::string> folder{"/d/Documents/Folder"};
    // Null and empty lists both give a single space. A folder path gives its last component,
    // because the subject is taken from the name without looking at the disk.
    EXPECT_EQ(email.getEmailSubject(nullptr), " ");
    EXPECT_EQ(email.getEmailSubject(&none), " ");
    EXPECT_EQ(email.getEmailSubject(&two), "first file.pdf");
    EXPECT_EQ(email.getEmailSubject(&folder), "Folder");
}

} // namespace
} // namespace vx::tests
