#pragma once

#include "platform/mail/compose/MailComposeViewController.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::ui {
class ViewController;
}

namespace vx::shell {

// The one way screens send mail: items of the documents folder as attachments, or a text. The
// composed message goes to the desktop's mail program where a hand-off is set (the program), else
// the composer is shown over `parentController` and taken away when the user is done; where mail
// cannot be sent it opens a "mailto:" address instead. The caller keeps the object while the
// composer is up. Main thread.
class UEmail : public platform::mail::MailComposeViewControllerDelegate {
public:
    // Takes a message to the desktop's mail program and answers, on the main loop, whether one took
    // it and if not why.
    using MailHandoff = std::function<void(platform::mail::MailMessage message,
                                           std::function<void(bool taken, std::string reason)> done)>;
    // Set once by the program; none (tests) shows the composer.
    static void setMailHandoff(MailHandoff handoff);

    // Attachments must add up to less than this.
    static constexpr std::uint64_t kMaxAttachmentBytes = 41943040;

    UEmail() = default;
    explicit UEmail(platform::ui::ViewController* parentController);
    ~UEmail() override;
    UEmail(const UEmail&) = delete;
    UEmail& operator=(const UEmail&) = delete;

    platform::ui::ViewController* parentController() const { return parentController_; }
    void setParentController(platform::ui::ViewController* controller) { parentController_ = controller; }
    bool isHtml() const { return isHtml_; }
    void setIsHtml(bool html) { isHtml_ = html; }
    // The "To" list of emailMessage; none leaves the composer's list alone.
    const std::optional<std::vector<std::string>>& recipients() const { return recipients_; }
    void setRecipients(std::optional<std::vector<std::string>> recipients) {
        recipients_ = std::move(recipients);
    }

    // Files and folders (expanded to the files beneath them) as attachments.
    void emailFile(const std::vector<std::string>& files);
    void emailMessage(const std::string& body, const std::string& subject);
    // The name of the first item; " " for none.
    std::string getEmailSubject(const std::vector<std::string>* files) const;
    void displayComposerSheet(const std::vector<std::string>& files);
    void launchMailAppOnDevice();

    void mailComposeController(platform::mail::MailComposeViewController& controller,
                               platform::mail::MailComposeResult result,
                               const platform::foundation::Error* error) override;

    // The composer last shown, while it is alive.
    std::shared_ptr<platform::mail::MailComposeViewController> composer() const { return composer_.lock(); }

private:
    std::shared_ptr<platform::mail::MailComposeViewController> newComposer();
    void present(const std::shared_ptr<platform::mail::MailComposeViewController>& composer);

    platform::ui::ViewController* parentController_ = nullptr;
    bool isHtml_ = false;
    std::optional<std::vector<std::string>> recipients_;
    std::weak_ptr<platform::mail::MailComposeViewController> composer_;
};

} // namespace vx::shell
