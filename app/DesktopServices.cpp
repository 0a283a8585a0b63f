/*
 * Connects three platform hooks to desktop implementations, once at start. Mail from the shell
 * goes to the desktop mailer, the application's wish to keep the machine awake holds or releases
 * an idle inhibitor, and without a window the shared print controller is told to send jobs at
 * once.
 */
#include "DesktopServices.hpp"

#include "platform/desktop/DesktopMailer.hpp"
#include "platform/desktop/IdleInhibitor.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/print/PrintInteractionController.hpp"
#include "platform/ui/Application.hpp"
#include "shell/UEmail.hpp"

namespace vx::app {

using platform::desktop::DesktopMailer;

void installDesktopServices(bool inWindow) {
    if (!inWindow) {
        auto* printer = platform::print::PrintInteractionController::sharedPrintController();
        printer->setPanel(platform::print::PrintInteractionController::sendAtOnce());
    }
    shell::UEmail::setMailHandoff([](platform::mail::MailMessage message,
                                     std::function<void(bool, std::string)> done) {
        DesktopMailer::handOffAsync(std::move(message), platform::foundation::ApplicationHome::tmp(),
                                    [done = std::move(done)](const DesktopMailer::Outcome& outcome) {
                                        // The hand-off counts as a success when any program took
                                        // the mail, that is, when taker is not None; the mailer's
                                        // reason is passed on either way.
                                        done(outcome.taker != DesktopMailer::Taker::None, outcome.reason);
                                    });
    });
    platform::ui::Application::sharedApplication().setIdleTimerObserver([](bool keepAwake) {
        // The same reason text is used whether the hold is being taken or released; keepAwake
        // alone decides which.
        platform::desktop::IdleInhibitor::shared().setHeld(keepAwake, "Playing or transferring");
    });
}

} // namespace vx::app
