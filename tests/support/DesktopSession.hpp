#pragma once

// What a test that starts GTK or WebKit needs, the same for every such test and for the desktop
// window's end-to-end tests (which get it from CTest): a display (the session's own, else an Xvfb
// started for this process), a session bus (the session's own, else a private dbus-daemon), and the
// renderer settings of a machine without a GPU.

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::tests {

class DesktopSession {
public:
    // True when a display is available (already set, or Xvfb started); sets $DISPLAY, the session
    // bus and the renderer settings. Call before anything starts GTK, and before any thread starts.
    bool start() {
        applyEnvironment();
        startSessionBus();
        if (const char* display = std::getenv("DISPLAY"); display && *display)
            return true;
        const std::string number = startAndRead(display_, [](const std::string& fd) {
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     "1024x768x24", static_cast<char*>(nullptr));
        });
        if (number.empty())
            return false;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    ~DesktopSession() {
        for (pid_t pid : {display_, bus_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
    }

private:
    // Xvfb's software GL keeps allocations in a driver that is unloaded before exit, where the leak
    // checker can neither free nor name them; the window draws with cairo and needs no GL.
    static void applyEnvironment() {
        std::istringstream settings(VX_DESKTOP_TEST_ENVIRONMENT);
        std::string setting;
        while (settings >> setting)
            if (const auto equals = setting.find('='); equals != std::string::npos)
                ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }

    // Without a bus GIO tries to start one through dbus-launch, which a desktop session never needs.
    void startSessionBus() {
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus)
            return;
        const std::string address = startAndRead(bus_, [](const std::string& fd) {
            const std::string print = "--print-address=" + fd;
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nosyslog", print.c_str(),
                     static_cast<char*>(nullptr));
        });
        if (!address.empty())
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // Starts a server that writes one line to the descriptor it is given once it accepts clients
    // (nothing when it fails) and answers that line.
    template <typename Exec>
    static std::string startAndRead(pid_t& pid, Exec exec) {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        pid = ::fork();
        if (pid < 0)
            return {};
        if (pid == 0) {
            ::close(fds[0]);
            exec(std::to_string(fds[1]));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string line;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fds[0]);
        return line;
    }

    pid_t display_ = -1;
    pid_t bus_ = -1;
};

} // namespace vx::tests
