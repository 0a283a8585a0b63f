/*
 * Builds MailMessage values, turns them into MIME text with buildMimeMessage, and reads that text
 * back with parseMail to check what a mail reader would see. The tests cover non-ASCII subjects
 * and names, attachments that must come back byte for byte and in order, a body with no
 * attachments, header lines smuggled in through CR and LF, and the rules sanitizeAttachmentName
 * applies to file names.
 */
#include "platform/mail/MailMessage.hpp"

#include "MimeParse.hpp"

#include <gtest/gtest.h>

namespace vx::platform::mail {
namespace {

using tests::parseMail;

// Returns 768 bytes, each value from 0 to 255 three times, so every byte value appears in the
// attachment.
std::vector<std::uint8_t> everyByte() {
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

TEST(MailMessage, ParsesBackWithEveryAttachmentByteEqualAndInOrder) {
    MailMessage message;
    // The umlauts must survive the encoding of the header.
    message.subject = "Bericht über Ärger";
    message.toRecipients = {"ana@example.org", "Bo <bo@example.org>"};
    message.ccRecipients = {"cy@example.org"};
    message.body = "Hello,\nsee the files.\n";
    const std::vector<std::uint8_t> binary = everyByte();
    // A CR LF pair, a bare LF and a line holding a single dot, which must all come back unchanged.
    const std::vector<std::uint8_t> crlfText = {'a', '\r', '\n', 'b', '\n', '.', '\n'};
    // Each attachment is data, MIME type and file name, in that order; they include an empty one
    // and one with a non-ASCII name containing a space.
    message.attachments = {{binary, "image/png", "photo.png"},
                           {crlfText, "text/plain", "notes.txt"},
                           {{}, "application/pdf", "empty.pdf"},
                           {{'x'}, "application/octet-stream", "Übersicht 2.bin"}};

    const auto mail = parseMail(buildMimeMessage(message));
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.subject, "Bericht über Ärger");
    EXPECT_NE(mail.to.find("ana@example.org"), std::string::npos);
    EXPECT_NE(mail.to.find("bo@example.org"), std::string::npos);
    EXPECT_EQ(mail.cc, "cy@example.org");
    EXPECT_EQ(mail.textType, "text/plain");
    EXPECT_EQ(mail.text, "Hello,\nsee the files.\n");

    // Attachments must come back in the order they were added, so index i is compared with index
    // i.
    ASSERT_EQ(mail.attachments.size(), message.attachments.size());
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
        SCOPED_TRACE(message.attachments[i].fileName);
        const auto& sent = message.attachments[i];
        EXPECT_EQ(mail.attachments[i].fileName, sent.fileName);
        EXPECT_EQ(mail.attachments[i].mimeType, sent.mimeType);
        EXPECT_EQ(mail.attachments[i].disposition, "attachment");
        // Content is compared as raw bytes held in a string.
        EXPECT_EQ(mail.attachments[i].content, std::string(sent.data.begin(), sent.data.end()));
    }
}

TEST(MailMessage, WithoutAttachmentsTheBodyIsTheWholeMessageAndHtmlIsKept) {
    for (const bool html : {false, true}) {
        MailMessage message;
        // Each run checks that a body with no attachments is sent as plain text or HTML according
        // to bodyIsHTML.
        message.body = html ? "<p>Hi</p>" : "Hi";
        message.bodyIsHTML = html;
        const auto mail = parseMail(buildMimeMessage(message));
        ASSERT_TRUE(mail.ok);
        EXPECT_EQ(mail.textType, html ? "text/html" : "text/plain");
        // The part's text ends with the line break that closes it.
        EXPECT_EQ(mail.text, message.body + "\n");
        EXPECT_TRUE(mail.attachments.empty());
    }
}

TEST(MailMessage, NoHeaderCanBeSmuggledInThroughSubjectAddressOrAttachment) {
    MailMessage message;
    // CR LF inside the subject and a recipient would start Bcc and X-Injected header lines if
    // written out unchanged.
    message.subject = "Hi\r\nBcc: thief@example.net\r\nX-Injected: 1";
    // The second recipient cannot be parsed as an address.
    message.toRecipients = {"ana@example.org\r\nBcc: thief@example.net", "not an address <"};
    // The first attachment puts CR LF into its MIME type and its file name; the second has a type
    // that is not valid and is expected to come out as application/octet-stream.
    message.attachments = {{{'a'}, "text/plain\r\nX-Injected: 2", "a\r\nX-Injected: 3.txt"},
                           {{'b'}, "nonsense", "b.txt"}};

    const std::string bytes = buildMimeMessage(message);
    const auto mail = parseMail(bytes);
    ASSERT_TRUE(mail.ok);
    EXPECT_EQ(mail.bcc.find("thief"), std::string::npos) << mail.bcc;
    for (const auto& name : mail.headerNames) {
        EXPECT_NE(name, "X-Injected");
        EXPECT_NE(name, "Bcc");
    }
    // The raw text is checked too: no line may begin with either of the smuggled header names.
    EXPECT_EQ(bytes.find("\nX-Injected"), std::string::npos);
    EXPECT_EQ(bytes.find("\nBcc:"), std::string::npos);
    EXPECT_EQ(mail.subject.find('\n'), std::string::npos);
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(mail.attachments[0].fileName.find('\n'), std::string::npos);
    EXPECT_EQ(mail.attachments[1].mimeType, "application/octet-stream");
    EXPECT_EQ(mail.attachments[1].content, "b");
}

// Path separators become underscores, control characters are dropped, and a name that ends up
// empty, "." or ".." becomes "attachment"; UTF-8 passes through unchanged.
TEST(MailMessage, AttachmentNamesAreOneSafeComponent) {
    const struct {
        std::string_view given;
        std::string_view expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/abs/name.txt", "_abs_name.txt"},
        {"dir\\name.txt", "dir_name.txt"},
        {std::string_view("a\0b\x01\x1f\x7f.txt", 10), "ab.txt"},
        {"line\r\nbreak", "linebreak"},
        {"", "attachment"},
        {".", "attachment"},
        {"..", "attachment"},
        {"\n\t", "attachment"},
        {"Übersicht.txt", "Übersicht.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.given));
        EXPECT_EQ(sanitizeAttachmentName(c.given), c.expected);
    }
    // A name that is not UTF-8 still yields valid UTF-8 the message can carry.
    const std::string mangled = sanitizeAttachmentName("caf\xe9.txt");
    EXPECT_TRUE(g_utf8_validate(mangled.data(), static_cast<gssize>(mangled.size()), nullptr));
    EXPECT_EQ(mangled.find('/'), std::string::npos);
}

} // namespace
} // namespace vx::platform::mail
