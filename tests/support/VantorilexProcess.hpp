/*
 * Runs the built application binary with posix_spawn, inheriting this process's environment, with
 * its standard output and error sent to files in a scratch folder. The files are truncated at each
 * start, and out() and err() read them at any time. wait() turns the main loop until a
 * non-blocking waitpid reaps the child or 60 seconds pass, and keeps the status. The destructor
 * does nothing if the spawn failed or wait() already reaped the child. It prints the end of the
 * standard error if the child already ended by itself. Otherwise it kills the child with SIGKILL
 * and reaps it.
 */
#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "support/FreePort.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vx::tests {
namespace fs = std::filesystem;

// Runs the built executable with its output in files of a scratch folder ("out" and "err", after
// `prefix` when several run at once).
class Process {
public:
    Process(const fs::path& scratch, std::vector<std::string> args, const std::string& prefix = {})
        : out_(scratch / (prefix + "out")), err_(scratch / (prefix + "err")) {
        // The binary's path becomes argv[0]; args is taken by value, so the caller's vector is
        // left as it was.
        args.insert(args.begin(), VX_BINARY_DIR "/app/vantorilex");
        // The pointers point into the strings in args, so args must not change again before
        // posix_spawn has used them.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets descriptors 1 and 2 opened on these files before the program starts.
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // On failure pid_ is -1, so started() is false and the destructor does nothing.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ <= 0 || status_)
            return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // It ended while the test still counted on it: what it said is the only clue to why.
            const std::string said = err();
            std::fprintf(stderr, "vantorilex (pid %d) ended on its own (%s %d); the end of its standard error:\n%s\n",
                         pid_, WIFSIGNALED(status) ? "signal" : "exit status",
                         WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
                         said.substr(said.size() > 16384 ? said.size() - 16384 : 0).c_str());
            return;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) { ::kill(pid_, number); }

    // The wait status once the process ends within the deadline.
    std::optional<int> wait() {
        platform::foundation::MainLoop::main().runUntil(
            [this] {
                int status = 0;
                // WNOHANG keeps the loop turning. Once the child is reaped, status_ keeps the
                // status, so the destructor never waits on that pid again.
                if (::waitpid(pid_, &status, WNOHANG) == pid_)
                    status_ = status;
                return status_.has_value();
            },
            std::chrono::seconds(60));
        return status_;
    }

    std::string out() const { return read(out_); }
    std::string err() const { return read(err_); }

private:
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path out_, err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace vx::tests
