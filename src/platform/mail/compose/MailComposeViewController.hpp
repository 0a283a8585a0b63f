#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/mail/MailMessage.hpp"
#include "platform/mail/Outbox.hpp"
#include "platform/ui/ViewController.hpp"

#include <filesystem>
#include <optional>

namespace vx::platform::mail {

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The user is done with the sheet; the delegate dismisses it. `error` only with Failed.
    virtual void mailComposeController(MailComposeViewController& controller, MailComposeResult result,
                                       const foundation::Error* error) = 0;
};

// The mail sheet: filled in code, then finished by the user with send, save or cancel. Sending
// writes the message into the outbox, saving into the drafts (see Outbox). Main thread.
class MailComposeViewController : public ui::ViewController {
public:
    MailComposeViewController();

    static bool canSendMail() { return Outbox::canSendMail(); }

    MailComposeViewControllerDelegate* mailComposeDelegate() const { return delegate_; }
    void setMailComposeDelegate(MailComposeViewControllerDelegate* delegate) { delegate_ = delegate; }

    void setSubject(std::string subject) { message_.subject = std::move(subject); }
    void setToRecipients(std::vector<std::string> recipients) {
        message_.toRecipients = std::move(recipients);
    }
    void setCcRecipients(std::vector<std::string> recipients) {
        message_.ccRecipients = std::move(recipients);
    }
    void setBccRecipients(std::vector<std::string> recipients) {
        message_.bccRecipients = std::move(recipients);
    }
    void setMessageBody(std::string body, bool isHTML);
    void addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType, std::string fileName);

    const MailMessage& message() const { return message_; }

    // The user's choices. Each tells the delegate once; later choices are ignored.
    void send();
    void saveDraft();
    void cancel();
    bool isFinished() const { return finished_; }
    // Where send or save wrote the message.
    const std::optional<std::filesystem::path>& storedPath() const { return storedPath_; }

private:
    void finish(MailComposeResult result, const foundation::Error* error);

    MailComposeViewControllerDelegate* delegate_ = nullptr;
    MailMessage message_;
    bool finished_ = false;
    std::optional<std::filesystem::path> storedPath_;
};

} // namespace vx::platform::mail
