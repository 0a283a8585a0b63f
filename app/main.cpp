#include "CommandLine.hpp"
#include "Launcher.hpp"

#include <iostream>

int main(int argc, char** argv) {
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
