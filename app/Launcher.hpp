#pragma once

#include "CommandLine.hpp"

namespace vx::app {

// Starts the application from its parsed options: makes the home, reads the settings, runs the
// main loop until SIGINT or SIGTERM. Answers the process's exit status: 0 after a signal, 1 when
// the home cannot be made, 2 when the resources folder is not a folder or the automation socket
// cannot be had.
class Launcher {
public:
    static int run(const CommandLineOptions& options);

    // The options the running application was started with (the share reads its port here).
    static const CommandLineOptions& options();
};

// Blocks SIGINT and SIGTERM for the calling thread (and threads it starts later) until the
// launcher's signal handling is in place, so an early signal is handled rather than killing the
// process. Call first thing in main().
void holdTerminationSignals();

} // namespace vx::app
