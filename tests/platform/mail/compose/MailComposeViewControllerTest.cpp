/*
 * Runs MailComposeViewController through send, saveDraft and cancel, with a Recorder as its
 * delegate, inside a temporary home folder. The tests check that a send writes one message file
 * with private permissions into the outbox and reports once, that every send gets its own file,
 * that drafts go elsewhere and a cancel writes nothing, and that an outbox that cannot be used
 * ends in a Failed result. Outbox settings are process-wide, so TearDown restores them after every
 * test.
 */
#include "platform/mail/compose/MailComposeViewController.hpp"

#include "platform/mail/MimeParse.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace vx::platform::mail {
namespace {

namespace fs = std::filesystem;

// Stores each result the delegate receives, and the error as "domain:code", or an empty string
// when there is none.
struct Recorder : MailComposeViewControllerDelegate {
    void mailComposeController(MailComposeViewController&, MailComposeResult result,
                               const foundation::Error* error) override {
        results.push_back(result);
        errors.push_back(error ? error->domain + ":" + std::to_string(error->code) : "");
    }
    std::vector<MailComposeResult> results;
    std::vector<std::string> errors;
};

class MailComposeTest : public ::testing::Test {
protected:
    // The cases below change Outbox's shared account flag and folders, so they are put back before
    // the next test runs.
    void TearDown() override {
        Outbox::setAccountConfigured(true);
        Outbox::useFolders({}, {});
    }
    // Each composer has the same subject, recipient, body and a four-byte binary attachment
    // holding 0 and 255.
    std::shared_ptr<MailComposeViewController> composer() {
        auto sheet = std::make_shared<MailComposeViewController>();
        sheet->setMailComposeDelegate(&recorder);
        sheet->setSubject("Files");
        sheet->setToRecipients({"ana@example.org"});
        sheet->setMessageBody("see attached", false);
        sheet->addAttachmentData({0, 1, 2, 255}, "application/octet-stream", "data.bin");
        return sheet;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static unsigned mode(const fs::path& path) {
        // lstat reports a symlink itself rather than its target; the mode is masked to the
        // permission bits, and st stays zero if the call fails.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    static std::size_t entries(const fs::path& folder) {
        std::error_code ec;
        std::size_t n = 0;
        // With an error_code, a missing folder counts as 0 entries instead of throwing.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }

    tests::TempHome home;
    Recorder recorder;
};

TEST_F(MailComposeTest, SendWritesOnePrivateMessageToTheOutboxAndTellsTheDelegateOnce) {
    ASSERT_TRUE(MailComposeViewController::canSendMail());
    auto sheet = composer();
    // A second send and a cancel after a send must not reach the delegate again.
    sheet->send();
    sheet->send();
    sheet->cancel();

    ASSERT_EQ(recorder.results, std::vector{MailComposeResult::Sent});
    ASSERT_TRUE(sheet->storedPath());
    const fs::path stored = *sheet->storedPath();
    EXPECT_EQ(stored.parent_path(), home.root() / "Library/Outbox");
    EXPECT_EQ(stored.extension(), ".eml");
    // The message file is readable by its owner only, and the outbox folder is open to its owner
    // only.
    EXPECT_EQ(mode(stored), 0600u);
    EXPECT_EQ(mode(stored.parent_path()), 0700u);
    // Exactly one entry, so no extra files are left beside the message.
    EXPECT_EQ(entries(stored.parent_path()), 1u);

    const auto mail = tests::parseMail(read(stored));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.subject, "Files");
    EXPECT_EQ(mail.to, "ana@example.org");
    ASSERT_EQ(mail.attachments.size(), 1u);
    // The four attachment bytes, including the NUL, must come back exactly.
    EXPECT_EQ(mail.attachments[0].content, std::string("\0\1\2\xff", 4));
}

TEST_F(MailComposeTest, EverySendIsItsOwnFile) {
    auto first = composer();
    // The two composers hold identical content, yet each send must produce a different file.
    auto second = composer();
    first->send();
    second->send();
    ASSERT_TRUE(first->storedPath() && second->storedPath());
    EXPECT_NE(*first->storedPath(), *second->storedPath());
    EXPECT_EQ(entries(home.root() / "Library/Outbox"), 2u);
}

TEST_F(MailComposeTest, SaveGoesToDraftsAndCancelWritesNothing) {
    auto saved = composer();
    saved->saveDraft();
    auto cancelled = composer();
    cancelled->cancel();

    // Results arrive in call order: the save first, then the cancel.
    EXPECT_EQ(recorder.results, (std::vector{MailComposeResult::Saved, MailComposeResult::Cancelled}));
    ASSERT_TRUE(saved->storedPath());
    EXPECT_EQ(saved->storedPath()->parent_path(), home.root() / "Library/Drafts");
    EXPECT_FALSE(cancelled->storedPath());
    EXPECT_EQ(entries(home.root() / "Library/Outbox"), 0u);
}

TEST_F(MailComposeTest, AnUnusableOutboxMeansNoSendingAndAFailedResult) {
    const fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    const struct {
        const char* name;
        std::function<void(const fs::path& outbox)> prepare;
        bool configured;
    } cases[] = {
        {"no mail set-up", [](const fs::path&) {}, false},
        {"outbox is a link", [&](const fs::path& outbox) { fs::create_directory_symlink(elsewhere, outbox); },
         true},
        {"outbox is a file", [](const fs::path& outbox) { std::ofstream(outbox) << "x"; }, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own outbox name, so the link or file left by an earlier case cannot
        // affect it.
        const fs::path outbox = home.root() / ("outbox" + std::to_string(n++));
        c.prepare(outbox);
        Outbox::useFolders(outbox, home.root() / "drafts");
        Outbox::setAccountConfigured(c.configured);
        // The recorder is reset so each case sees only its own results.
        recorder = {};

        EXPECT_FALSE(MailComposeViewController::canSendMail());
        auto sheet = composer();
        sheet->send();
        EXPECT_EQ(recorder.results, std::vector{MailComposeResult::Failed});
        // rfind from position 0 checks that the error text starts with the domain.
        EXPECT_EQ(recorder.errors.at(0).rfind("VXMailErrorDomain:", 0), 0u);
        EXPECT_FALSE(sheet->storedPath());
        // Nothing may be written through the symlink into the folder it points to.
        EXPECT_EQ(entries(elsewhere), 0u);
    }
}

} // namespace
} // namespace vx::platform::mail
