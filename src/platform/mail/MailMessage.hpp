#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::mail {

struct MailAttachment {
    std::vector<std::uint8_t> data;
    std::string mimeType;
    std::string fileName;
};

// What a composer holds: the envelope, the body and the attachments in the order they were added.
struct MailMessage {
    std::string subject;
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MailAttachment> attachments;
};

// The message as MIME bytes: a text part alone, or a "multipart/mixed" of the text and one
// base64 part per attachment. Header texts lose their line breaks and other control characters
// (no header can be smuggled in through a subject or an address); addresses that do not parse
// are left out; a media type that does not parse becomes "application/octet-stream".
std::string buildMimeMessage(const MailMessage& message);

// An attachment's file name as it goes into the message: one path component with no control
// characters ("/" and "\" become "_"), never "", "." or ".." ("attachment" then).
std::string sanitizeAttachmentName(std::string_view name);

} // namespace vx::platform::mail
