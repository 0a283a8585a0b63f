/*
 * Runs the service publisher against a private D-Bus system bus and Avahi daemon bound to
 * loopback. It checks the published name and port, the browse listing with its TXT record, a TXT
 * change, and withdrawal on stop. A second test points the bus address at a missing socket and
 * expects a failure callback in the publisher's error domain. spawn starts each daemon with a log
 * file as output and the private bus address in its environment, and pollUntil waits for the files
 * and log lines they write. The first test is skipped when the tools are missing or another Avahi
 * daemon already runs.
 */
#include "platform/net/ServicePublisher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so spawn can copy the current environment into the child's.
extern char** environ;

using namespace vx::platform::net;
using vx::platform::foundation::Error;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, since its unopened buffer supplies no
// characters.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls a condition that another process makes true, until a deadline.
template <class Pred>
bool pollUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& log, const std::string& busAddress) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log becomes the child's standard output, and the dup2 that follows copies it onto
    // standard error, so both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env;
    // Every existing DBUS_SYSTEM_BUS_ADDRESS entry is dropped before the private one is appended,
    // so the child sees exactly one value.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + busAddress);
    std::vector<char*> argv, envp;
    // argv and envp point into args and env, which stay alive until posix_spawnp has returned.
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]. On failure the pid is -1, and callers treat pid <= 0
    // as not started.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A D-Bus system bus and an Avahi daemon of our own, both private to this test and bound to the
// loopback interface only: no test traffic leaves the machine.
class PrivateAvahi {
public:
    // Avahi is signalled and reaped before D-Bus, the reverse of the start order. Entries still at
    // -1 were never started and are skipped.
    ~PrivateAvahi() {
        for (pid_t pid : {avahi_, dbus_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Empty when running, else why not.
    std::string start() {
        if (std::system("command -v avahi-daemon >/dev/null && command -v dbus-daemon >/dev/null && "
                        "command -v avahi-browse >/dev/null") != 0)
            return "avahi-daemon, dbus-daemon or avahi-browse is not installed";
        // avahi-daemon -c succeeds only when a daemon is already running, and a second one would
        // fail to start.
        if (std::system("avahi-daemon -c >/dev/null 2>&1") == 0)
            return "an Avahi daemon already runs on this machine; a second one cannot start";
        // mkdtemp replaces the X characters in place, so pattern holds the created folder's path
        // afterwards.
        char pattern[] = "/tmp/vx-avahi-XXXXXX";
        if (!mkdtemp(pattern))
            return "no temporary folder";
        dir_ = pattern;
        busAddress_ = "unix:path=" + (dir_ / "bus").string();
        // The bus listens on a socket inside the private folder, authenticates with EXTERNAL, and
        // lets any user own names and exchange messages.
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>"
            << busAddress_
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        // Avahi runs IPv4-only on lo, with wide-area lookup, host info and workstation records
        // off, so it announces nothing beyond the machine.
        std::ofstream(dir_ / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                              "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                              "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        dbus_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + (dir_ / "bus.conf").string()},
                      dir_ / "dbus.log", busAddress_);
        // The bus socket file appears once dbus-daemon listens. On failure, its log is returned as
        // the reason.
        if (dbus_ <= 0 || !pollUntil([&] { return fs::exists(dir_ / "bus"); }))
            return "the private D-Bus daemon did not start: " + readFile(dir_ / "dbus.log");
        // These options keep avahi-daemon from dropping privileges, chrooting or setting resource
        // limits, so it can run as the current user from the private folder.
        avahi_ = spawn({"avahi-daemon", "-f", (dir_ / "avahi.conf").string(), "--no-drop-root", "--no-chroot",
                        "--no-rlimits", "--no-proc-title"},
                       dir_ / "avahi.log", busAddress_);
        // "Server startup complete" in the log marks the point from which the daemon can publish.
        if (avahi_ <= 0 || !pollUntil([&] {
                return readFile(dir_ / "avahi.log").find("Server startup complete") != std::string::npos;
            }))
            return "avahi-daemon did not start: " + readFile(dir_ / "avahi.log");
        return {};
    }

    const std::string& busAddress() const { return busAddress_; }

    // avahi-browse's parsable, resolved, one-shot listing of a service type.
    std::string browse(const std::string& type) const {
        // The bus address is set only for the child shell, and timeout caps a hung browse at 20
        // seconds. A failed popen yields an empty listing.
        std::string command = "DBUS_SYSTEM_BUS_ADDRESS='" + busAddress_ + "' timeout 20 avahi-browse -rpt " + type +
                              " 2>/dev/null";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            ::pclose(pipe);
        }
        return output;
    }

private:
    fs::path dir_;
    std::string busAddress_;
    pid_t dbus_ = -1;
    pid_t avahi_ = -1;
};

} // namespace

// D-Bus reads the system bus address once per process, so the test with a daemon comes first; the
// one without then finds that daemon gone (or, run alone, a bus that never existed).
TEST(ServicePublisher, PublishesOnTheLoopbackDaemonUntilStopped) {
    PrivateAvahi avahi;
    // A skip leaves the test here, before the process-wide bus address is changed.
    if (std::string reason = avahi.start(); !reason.empty())
        GTEST_SKIP() << "cannot run a private Avahi daemon: " << reason;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().c_str(), 1);

    const std::string name = "Vantorilex-test-" + std::to_string(::getpid());
    ServicePublisher publisher;
    // The promise carries the published Service from the success callback to the wait below. A
    // failure callback only records a test failure, so the wait then runs out.
    std::promise<ServicePublisher::Service> published;
    publisher.publish(
        "_http._tcp.", "local.", name, 41498, ServicePublisher::TXTRecord{{"path", "/"}},
        [&](const ServicePublisher::Service& s) { published.set_value(s); },
        [&](const Error& e) { ADD_FAILURE() << "publishing failed: " << e.localizedDescription(); });
    auto result = published.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto service = result.get();
    EXPECT_EQ(service.name, name);
    EXPECT_EQ(service.port, 41498);
    EXPECT_EQ(publisher.publishedName(), name);

    std::string line;
    // A resolved IPv4 entry on lo begins "=;lo;IPv4;" and the name. line keeps that entry for the
    // port and TXT checks below.
    ASSERT_TRUE(pollUntil([&] {
        std::istringstream listing(avahi.browse("_http._tcp"));
        while (std::getline(listing, line))
            if (line.rfind("=;lo;IPv4;" + name + ";", 0) == 0)
                return true;
        return false;
    })) << avahi.browse("_http._tcp");
    EXPECT_NE(line.find(";41498;"), std::string::npos) << line;
    EXPECT_NE(line.find("\"path=/\""), std::string::npos) << line;

    // A changed TXT record reaches the running service.
    publisher.setTXTRecord(ServicePublisher::TXTRecord{{"path", "/share"}});
    // Polled, because the listing may show the old record for a while after the change.
    EXPECT_TRUE(pollUntil([&] { return avahi.browse("_http._tcp").find("\"path=/share\"") != std::string::npos; }));

    publisher.stop();
    // stop clears the published name at once, while its removal from the daemon's listing is
    // polled for.
    EXPECT_FALSE(publisher.publishedName().has_value());
    EXPECT_TRUE(pollUntil([&] { return avahi.browse("_http._tcp").find(";" + name + ";") == std::string::npos; }));
}

TEST(ServicePublisher, WithoutADaemonPublishingFailsAndSaysSo) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vx-no-bus", 1);
    // The bus address just set names a socket that cannot exist, so publishing must report an
    // error instead of a service.
    ServicePublisher publisher;
    std::promise<Error> failed;
    bool published = false;
    publisher.publish("_http._tcp.", "local.", "", 41498, std::nullopt, [&](const auto&) { published = true; },
                      [&](const Error& e) { failed.set_value(e); });
    auto result = failed.get_future();
    // Waits up to 20 seconds for the failure callback; the success callback only sets a flag,
    // checked below.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    Error error = result.get();
    EXPECT_EQ(error.domain, ServicePublisher::errorDomain);
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_FALSE(published);
    EXPECT_FALSE(publisher.isPublishing());
    publisher.stop(); // harmless after a failure
}
