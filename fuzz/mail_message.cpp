#include "../tests/platform/mail/MimeParse.hpp"
#include "platform/mail/MailMessage.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Fields separated by a NUL: subject, address, media type, file name, body, then attachment bytes.
// Whatever they hold, the message must read back with the same attachment bytes and a safe name,
// and no field may add a header of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view fields[6];
    for (int i = 0; i < 5; ++i) {
        const auto cut = input.find('\0');
        fields[i] = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
    fields[5] = input;

    vx::platform::mail::MailMessage message;
    message.subject = fields[0];
    message.toRecipients = {std::string(fields[1])};
    message.body = fields[4];
    message.attachments.push_back({std::vector<std::uint8_t>(fields[5].begin(), fields[5].end()),
                                   std::string(fields[2]), std::string(fields[3])});
    const auto mail = vx::tests::parseMail(vx::platform::mail::buildMimeMessage(message));
    if (!mail.ok || mail.attachments.size() != 1 || mail.attachments[0].content != std::string(fields[5]) ||
        mail.attachments[0].fileName != vx::platform::mail::sanitizeAttachmentName(fields[3]))
        std::abort();
    for (const auto& name : mail.headerNames)
        if (name != "From" && name != "Date" && name != "Subject" && name != "Message-Id" && name != "To" &&
            name != "MIME-Version" && name != "Content-Type")
            std::abort();
    return 0;
}
