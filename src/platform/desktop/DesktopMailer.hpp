#pragma once

#include "platform/mail/MailMessage.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace vx::platform::desktop {

// Hands a message with its attachments to the desktop's mail program: the e-mail portal
// (org.freedesktop.portal.Email, attachments as descriptors of sealed memory files), else
// `xdg-email` run with an argument vector (attachments as private copies in `scratch`). Nothing
// goes through a shell; addresses that could read as options are left out.
class DesktopMailer {
public:
    enum class Taker { None, Portal, XdgEmail };
    struct Outcome {
        Taker taker = Taker::None;
        // Why nothing took it (each way tried, in order).
        std::string reason;
    };

    // Blocks until a mail program took the message or every way failed: call it off the main thread.
    static Outcome handOff(const mail::MailMessage& message, const std::filesystem::path& scratch);

    // The same on a worker thread; `done` runs on the main loop.
    static void handOffAsync(mail::MailMessage message, std::filesystem::path scratch,
                             std::function<void(Outcome)> done);
};

} // namespace vx::platform::desktop
