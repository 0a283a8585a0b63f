#include "CommandLine.hpp"
#include "Launcher.hpp"
#include "hosts/gtk/DrawingSetup.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/net/OpenSsl.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// A descriptor the parent let slip to this program (beyond the standard streams) is not passed on to
// the processes it starts: they get nothing of the program's but what is handed to them.
void keepInheritedDescriptorsHere() {
    DIR* open = ::opendir("/proc/self/fd");
    if (!open)
        return;
    while (const dirent* entry = ::readdir(open)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != ::dirfd(open))
            if (const int flags = ::fcntl(fd, F_GETFD); flags >= 0)
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(open);
}

} // namespace

int main(int argc, char** argv) {
    // We publish through Avahi's DNS-SD compatibility library on purpose; its banner only alarms users.
    // Set before any thread starts, since setenv is not thread-safe.
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    keepInheritedDescriptorsHere();
    vx::app::holdTerminationSignals();
    std::string error;
    auto options = vx::app::CommandLine::parse(argc, argv, &error);
    if (!options) {
        std::cerr << "vantorilex: " << error << "\n" << vx::app::CommandLine::usage();
        return 2;
    }
    if (options->help || options->version) {
        std::cout << (options->help ? vx::app::CommandLine::usage() : vx::app::CommandLine::versionText());
        std::cout.flush();
        // Without the exit clean-ups: Asio's for OpenSSL would load OpenSSL only to unload it.
        std::_Exit(std::cout ? 0 : 1);
    }
    // After the answers above, which need no library loaded; still before any thread starts.
    vx::platform::net::keepOpenSslUntilProcessEnd();
    if (!options->headless)
        vx::hosts::gtk::DrawingSetup::chooseBeforeThreads();
    const int status = vx::app::Launcher::run(*options);
    // Exit runs the libraries' destructors; a library opened after that (a thumbnail still loading
    // image decoders) runs the constructors of those it depends on a second time, and OpenMP's
    // runtime aborts on that. Work on the dispatch queues (a PDF tile, a picture being decoded) is
    // stopped and awaited here too: it must not still run, or close the document it drew from,
    // while exit tears down the libraries it uses. Workers first: one may wait for a queue. What
    // does not stop in time is left to the end of the process.
    using vx::platform::dispatch::DispatchQueue;
    using vx::platform::foundation::WorkerThread;
    if (!WorkerThread::cancelAllAndWait(std::chrono::seconds(2)) ||
        !DispatchQueue::stopAllAndWait(std::chrono::seconds(2))) {
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
