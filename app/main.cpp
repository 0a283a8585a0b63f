#include "CommandLine.hpp"
#include "Launcher.hpp"
#include "platform/net/OpenSsl.hpp"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    // We publish through Avahi's DNS-SD compatibility library on purpose; its banner only alarms users.
    // Set before any thread starts, since setenv is not thread-safe.
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    vx::platform::net::keepOpenSslUntilProcessEnd();
    vx::app::holdTerminationSignals();
    std::string error;
    auto options = vx::app::CommandLine::parse(argc, argv, &error);
    if (!options) {
        std::cerr << "vantorilex: " << error << "\n" << vx::app::CommandLine::usage();
        return 2;
    }
    if (options->help) {
        std::cout << vx::app::CommandLine::usage();
        return 0;
    }
    if (options->version) {
        std::cout << vx::app::CommandLine::versionText();
        return 0;
    }
    return vx::app::Launcher::run(*options);
}
