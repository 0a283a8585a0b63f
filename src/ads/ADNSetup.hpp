#pragma once

#include <string>

namespace vx {

// Wires advertising into the application: the banner host makes the network banner from here, and
// withdrawing consent stops every ad request and ping and clears the ad cookies and cache at once.
class ADNSetup {
public:
    static void install();
    static void uninstall();
    // Drops everything ads keep on this machine: cookies, cached pages and scripts, running pings.
    static void clearAdState();
    // Hands a URL to the desktop's handler (xdg-open) with an argument vector, no shell.
    static bool openWithDesktop(const std::string& url);
};

} // namespace vx
