/*
 * Carries out the sheet's three endings. The message built from the fields set so far is written
 * through Outbox into the outbox or drafts folder. The delegate then hears the result once through
 * finish, which marks the controller finished before calling out.
 */
#include "platform/mail/compose/MailComposeViewController.hpp"

#include "platform/mail/Outbox.hpp"

namespace vx::platform::mail {

MailComposeViewController::MailComposeViewController() : ViewController("MFMailComposeViewController") {}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    message_.body = std::move(body);
    message_.bodyIsHTML = isHTML;
}

void MailComposeViewController::addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType,
                                                  std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

void MailComposeViewController::send() {
    if (finished_)
        return;
    foundation::Error error;
    // When sending is not possible, store is never called and the error stays empty, so the next
    // step gives it the FolderUnusable code.
    storedPath_ = Outbox::canSendMail()
                      ? Outbox::store(Outbox::outboxFolder(), buildMimeMessage(message_), &error)
                      : std::nullopt;
    if (!storedPath_ && error.domain.empty())
        error = foundation::Error::make(std::string(Outbox::errorDomain), Outbox::FolderUnusable,
                                        "mail cannot be sent on this system");
    if (storedPath_)
        finish(MailComposeResult::Sent, nullptr);
    else
        finish(MailComposeResult::Failed, &error);
}

void MailComposeViewController::saveDraft() {
    if (finished_)
        return;
    foundation::Error error;
    // Saving does not consult canSendMail, so drafts are written even where sending is off.
    storedPath_ = Outbox::store(Outbox::draftsFolder(), buildMimeMessage(message_), &error);
    if (storedPath_)
        finish(MailComposeResult::Saved, nullptr);
    else
        finish(MailComposeResult::Failed, &error);
}

void MailComposeViewController::cancel() {
    if (!finished_)
        finish(MailComposeResult::Cancelled, nullptr);
}

void MailComposeViewController::finish(MailComposeResult result, const foundation::Error* error) {
    // Marked first, so a send, save or cancel made from inside the delegate's call returns at
    // once.
    finished_ = true;
    // The delegate usually dismisses the sheet, which may drop the last owner of this object.
    const auto keepAlive = weak_from_this().lock();
    if (delegate_)
        delegate_->mailComposeController(*this, result, error);
}

} // namespace vx::platform::mail
