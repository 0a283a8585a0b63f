/*
 * Connects the ad code to the shell. install registers the network banner maker and a consent
 * observer, uninstall clears both, and clearAdState wipes ad state when consent is withdrawn.
 * openWithDesktop launches the desktop opener for a URL and reaps it on a background job.
 */
#include "ads/ADNSetup.hpp"

#include "ads/ADNCachedFile.hpp"
#include "ads/ADNClickTracker.hpp"
#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNObjectPrivate.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "shell/AdDisplayerController.hpp"
#include "shell/AdSettings.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

extern char** environ;

namespace vx {

namespace {
// Holds the one consent observer; assigning a new one in install replaces the previous one.
std::unique_ptr<platform::foundation::ScopedObserver>& consentObserver() {
    static std::unique_ptr<platform::foundation::ScopedObserver> observer;
    return observer;
}
} // namespace

void ADNSetup::install() {
    shell::AdDisplayerController::setNetworkBannerMaker(
        [](platform::ui::Rect frame) { return std::make_shared<ADNBannerView>(frame); });
    consentObserver() = std::make_unique<platform::foundation::ScopedObserver>(
        std::string(shell::AdSettings::AdConsentChangeNotification), nullptr, [](const auto&) {
            // The notification alone clears nothing; state is cleared only when ads are no longer
            // allowed.
            if (!shell::AdSettings::showAds())
                clearAdState();
        });
}

void ADNSetup::uninstall() {
    shell::AdDisplayerController::setNetworkBannerMaker({});
    consentObserver().reset();
}

void ADNSetup::clearAdState() {
    ADNClickTrackerCollection::sharedInstance().cancelAll();
    AdCookieJar::shared().clear();
    ADNCachedFile::removeAllCachedFiles();
    ADNNetworkChecker::shared().stopNetworkChecking();
}

bool ADNSetup::openWithDesktop(const std::string& url) {
    const std::string scheme = AdURL::parse(url).scheme;
    // Refuses a URL with no scheme, or one starting with '-', which the opener could read as an
    // option.
    if (scheme.empty() || url.front() == '-')
        return false;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // The opener gets the address and standard streams, nothing else of the program's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes every descriptor from 3 upward, in the spawned process only.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // posix_spawnp searches PATH for the program, and the opener inherits this program's
    // environment.
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    // Reaped aside so that no zombie stays behind.
    platform::dispatch::startJob(platform::dispatch::unowned(), "xdg-open",
                                 [pid](platform::dispatch::JobContext<>&) {
                                     int status = 0;
                                     ::waitpid(pid, &status, 0);
                                 });
    return true;
}

} // namespace vx
