/*
 * End-to-end tests that start the built vantorilex program as a child process and check only what
 * it shows from outside: exit statuses, the files and modes of its home, its log on standard
 * error, its HTTP share, its automation socket and the shared libraries it loads. Each test gets a
 * fresh temporary directory that is removed when it ends. Most tests start the program through
 * Process and wait up to 60 seconds on MainLoop::main().runUntil for a sign of readiness: a file,
 * a socket, or the line "Wi-Fi share: open" on standard output. They then act on the program, send
 * it a signal and expect exit status 0. The helpers get and exchange reach the share over loopback
 * TCP.
 */
#include "support/VantorilexProcess.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/Value.hpp"
#include "support/AutomationClient.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;

// Needed so that VersionAndHelpLoadOnlyTheRuntime can copy the test's own environment into the
// child's.
extern char** environ;

namespace {
using vx::tests::freePort;
using vx::tests::Process;

// mkdtemp replaces the six X's of pattern in place, so after the call pattern holds the path of
// the directory it made.
struct VantorilexProcess : ::testing::Test {
    fs::path scratch;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vx-app-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
    }
    // remove_all takes with it every home, socket and copied file a test left in scratch.
    void TearDown() override { fs::remove_all(scratch); }
};

// status is a raw wait status: true only when the child ended through exit, not by a signal, with
// exactly code. An empty optional counts as false.
bool exitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A file that cannot be opened reads as nothing, so the result is an empty string rather than an
// error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One GET on the loopback; the whole answer, or nothing when nobody listens.
std::optional<std::string> get(int port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Generous: an instrumented program on a loaded machine can take seconds to answer.
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection means nothing listens yet.
    // TheShareAnswersWithoutLoadingTheHeavyLibraries polls get until the result is no longer
    // nullopt.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // "Connection: close" has the server close the connection after one answer, and that close is
    // what ends the receive loop below. MSG_NOSIGNAL keeps a peer that is already gone from
    // raising SIGPIPE in the test.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // The loop stops on close (0) or on an error, including the 60-second timeout (-1). Whatever
    // has arrived is returned, so a reply that timed out can be partial or empty and still not be
    // nullopt.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// Sends bytes to a loopback port and reads until the server closes.
void exchange(int port, const std::string& bytes) {
    // Whether connect succeeded is not reported. On failure the socket is simply closed, and the
    // caller's later checks on the log show that nothing arrived.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[512];
        // Draining until the server closes means its answer, and the warning it logs, are done
        // before the caller signals the program.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(fd);
}
} // namespace

TEST_F(VantorilexProcess, MakesThePrivateHomeAndQuitsCleanlyOnEachSignal) {
    for (int number : {SIGINT, SIGTERM}) {
        // Each signal gets its own home, for example "home 2" for SIGINT and "home 15" for SIGTERM
        // on Linux. The space in the name has to reach the program as part of one argument.
        fs::path home = scratch / ("home " + std::to_string(number));
        Process app(scratch, {"--home", home.string(), "--port", "50000"});
        ASSERT_TRUE(app.started());
        // The tmp folder appearing is taken as the sign that the home is built. Signalling any
        // earlier would stop a start that is still under way.
        ASSERT_TRUE(
            MainLoop::main().runUntil([&] { return fs::exists(home / "tmp"); }, std::chrono::seconds(60)));
        app.signal(number);
        auto status = app.wait();
        EXPECT_TRUE(exitedWith(status, 0)) << "signal " << number << ": " << app.err();
        struct stat st {};
        ASSERT_EQ(::stat(home.c_str(), &st), 0);
        // Only the permission bits are compared: the home must be open to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::is_directory(home / "Library/Preferences"));
    }
}

// Each list is wrong in a different way: an unknown option, a port that is not a number, an option
// without its value, an unknown level, and a resources folder that does not exist. Every one must
// end with status 2 and the usage on standard error.
TEST_F(VantorilexProcess, BadOptionsExitWithStatusTwoAndTheUsage) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"},
                                          {"--port", "none"},
                                          {"--home"},
                                          {"--log-level", "loud"},
                                          {"--resources", "/nonexistent/resources"}}) {
        Process app(scratch, args);
        ASSERT_TRUE(app.started());
        auto status = app.wait();
        EXPECT_TRUE(exitedWith(status, 2)) << args.front() << ": " << app.err();
        EXPECT_NE(app.err().find("Usage: vantorilex"), std::string::npos) << app.err();
    }
}

TEST_F(VantorilexProcess, HelpAndVersionPrintAndExit) {
    Process help(scratch, {"--help"});
    EXPECT_TRUE(exitedWith(help.wait(), 0));
    EXPECT_NE(help.out().find("port of the Wi-Fi share (default 41498)"), std::string::npos) << help.out();

    Process version(scratch, {"--version"});
    EXPECT_TRUE(exitedWith(version.wait(), 0));
    // The comparison is exact, so the output is the name, VX_VERSION and a newline, with nothing
    // else.
    EXPECT_EQ(version.out(), std::string("vantorilex ") + VX_VERSION + "\n");
}

// `--version` and `--help` need only the C and C++ runtime: a static initialiser or an exit clean-up
// that calls into another library would load it, and so would data of a library that the program
// refers to directly (an ICU class built inline), so that a start would cost as much as a full one.
TEST_F(VantorilexProcess, VersionAndHelpLoadOnlyTheRuntime) {
#ifndef VX_LAZY_LIBRARIES
    GTEST_SKIP() << "this build links every library at start";
#endif
    // The program is spawned directly rather than through Process, so the loader's trace lands in
    // a file of its own.
    for (const char* option : {"--version", "--help"}) {
        const fs::path said = scratch / "loader";
        // LD_DEBUG=libs comes first, and every variable starting with LD_DEBUG in the test's own
        // environment is dropped, so the child sees only this one setting.
        std::vector<std::string> environment{"LD_DEBUG=libs"};
        for (char** variable = environ; *variable; ++variable)
            if (std::string_view(*variable).rfind("LD_DEBUG", 0) != 0)
                environment.emplace_back(*variable);
        // posix_spawn takes a null-terminated array of char*. These pointers point into
        // environment, which has to outlive the spawn.
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = VX_BINARY_DIR "/app/vantorilex";
        std::string argument = option;
        char* argv[] = {program.data(), argument.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is thrown away. Standard error, where the loader writes its trace, goes
        // to said, which is truncated so that each option's trace starts empty.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(exitedWith(status, 0)) << option;

        std::istringstream lines(readFile(said));
        int initialised = 0;
        for (std::string line; std::getline(lines, line);) {
            // The loader prints one "calling init: PATH" line for each library whose initialisers
            // it runs, so these lines list the libraries that were brought in.
            const std::size_t at = line.find("calling init: ");
            if (at == std::string::npos)
                continue;
            ++initialised;
            // 14 is the length of "calling init: ". For "calling init:
            // /lib/x86_64-linux-gnu/libc.so.6" this yields "libc.so.6".
            const std::string library = fs::path(line.substr(at + 14)).filename().string();
            bool runtime = false;
            // A library counts as runtime when its name starts with one of these prefixes. Any
            // other library fails the check, and the message names it.
            for (const char* allowed : {"ld-linux", "libc.so", "libm.so", "libgcc_s.so", "libstdc++.so"})
                runtime = runtime || library.rfind(allowed, 0) == 0;
            EXPECT_TRUE(runtime) << option << " loads " << library;
        }
        // With no init lines at all the trace never reached the file, and a run that checked
        // nothing would otherwise pass.
        EXPECT_GT(initialised, 0) << "the loader said nothing: " << readFile(said).substr(0, 500);
    }
}

TEST_F(VantorilexProcess, ServerMessagesReachTheLogAtTheLevelAskedFor) {
    // level holds the extra arguments (none for the default). serverWarning says whether the
    // malformed-request warning must show, and infoLines whether any info line must.
    // "--log-level=warning" covers the form with the value joined to the option.
    struct Case {
        std::vector<std::string> level;
        bool serverWarning, infoLines;
    };
    for (const Case& c : std::vector<Case>{
             {{}, true, false},
             {{"--log-level", "error"}, false, false},
             {{"--log-level=warning"}, true, false},
             {{"--log-level", "info"}, true, true},
         }) {
        // Every case gets a free port of its own, while the home folder is shared by all cases.
        const int port = freePort();
        std::vector<std::string> args{"--home", (scratch / "home").string(), "--port", std::to_string(port)};
        args.insert(args.end(), c.level.begin(), c.level.end());
        Process app(scratch, args);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(MainLoop::main().runUntil(
            [&] { return app.out().find("Wi-Fi share: open") != std::string::npos; },
            std::chrono::seconds(60)))
            << app.err();
        // A request line the server cannot read: it answers 400 and warns.
        exchange(port, "GARBAGE\r\n\r\n");
        // The signal is sent only after exchange has returned, so the warning for the bad request
        // is already written.
        app.signal(SIGTERM);
        ASSERT_TRUE(exitedWith(app.wait(), 0)) << app.err();
        const std::string err = app.err();
        // Names the case in failure messages: "default", "error", "--log-level=warning" or "info".
        const std::string level = c.level.empty() ? "default" : c.level.back();
        EXPECT_EQ(err.find("vantorilex: warning: ") != std::string::npos &&
                      err.find("Malformed request") != std::string::npos,
                  c.serverWarning)
            << level << ": " << err;
        EXPECT_EQ(err.find("vantorilex: info: ") != std::string::npos, c.infoLines) << level << ": " << err;
    }
}

// The password is written in plain form beside an unrelated integer. A correct request makes the
// program rewrite the settings, and SIGTERM follows at once. Afterwards the file must still parse
// whole, with the password changed and "other" kept.
TEST_F(VantorilexProcess, ASettingChangedJustBeforeTerminationIsOnDiskWhole) {
    // A share password kept in the old plain form is stored again, hashed, the first time it is
    // typed correctly: a settings write the running program makes on request.
    fs::path home = scratch / "home";
    // The folder is made first, because ofstream does not create missing folders.
    fs::create_directories(home / "Library/Preferences");
    const fs::path prefs = home / "Library/Preferences/com.qorvel.vantorilex.plist";
    std::ofstream(prefs)
        << Value(Value::Dictionary{{"SYSTEM_WIFI_LOGIN_PASSWORD", "pw"}, {"other", 7}}).toXmlPlist();

    const int port = freePort();
    Process app(scratch, {"--home", home.string(), "--port", std::to_string(port)});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] { return app.out().find("Wi-Fi share: open") != std::string::npos; }, std::chrono::seconds(60)))
        << app.err();
    std::optional<std::string> answer = get(port, "/?type=list&password=pw");
    ASSERT_TRUE(answer) << app.err();
    // "200" is looked for anywhere in the reply, not only in the status line.
    ASSERT_NE(answer->find("200"), std::string::npos) << *answer;
    app.signal(SIGTERM);
    EXPECT_TRUE(exitedWith(app.wait(), 0)) << app.err();

    auto stored = Value::fromXmlPlist(readFile(prefs));
    ASSERT_TRUE(stored) << readFile(prefs);
    const Value* password = stored->find("SYSTEM_WIFI_LOGIN_PASSWORD");
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(password->isString());
    EXPECT_FALSE(password->asString().empty());
    EXPECT_NE(password->asString(), "pw");
    // The rewrite must keep keys it did not change, so "other" is still 7.
    EXPECT_EQ(stored->find("other")->asInteger(), 7);
}

TEST_F(VantorilexProcess, TheAutomationSocketDrivesTheRunningProgram) {
    const fs::path home = scratch / "home";
    const fs::path socket = scratch / "automation.sock";
    Process app(scratch, {"--headless", "--automation", socket.string(), "--home", home.string(), "--port",
                          std::to_string(freePort())});
    ASSERT_TRUE(app.started());
    // The socket file appearing is the sign that the program listens.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return fs::exists(socket); }, std::chrono::seconds(60)))
        << app.err();
    struct stat st {};
    // lstat does not follow a symbolic link, so only a real socket at this path passes S_ISSOCK.
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    vx::tests::AutomationClient client(socket);
    ASSERT_TRUE(client.connected());
    const std::string first =
        client.ask(R"({"id": 1, "op": "wait", "until": {"screen": "BluetoothController_ipad"}})");
    EXPECT_NE(first.find(R"("ok":true)"), std::string::npos) << first;
    // A line that is not JSON gets an error answer, and the same connection then serves the
    // snapshot that follows.
    EXPECT_NE(client.ask("this is no request").find("a request is one JSON object"), std::string::npos);
    const std::string snapshot = client.ask(R"({"id": 2, "op": "snapshot"})");
    EXPECT_NE(snapshot.find(R"("screen":"BluetoothController_ipad")"), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find(R"("class":"UIWindow")"), std::string::npos) << snapshot;
    EXPECT_NE(client.ask(R"({"id": 3, "op": "memory_warning"})").find(R"("ok":true)"), std::string::npos);

    // A second program may not take the socket over.
    const fs::path otherScratch = scratch / "other";
    fs::create_directories(otherScratch);
    // The second run gets its own scratch directory, home and port, so only the socket path is
    // shared with the first.
    Process second(otherScratch, {"--headless", "--automation", socket.string(), "--home",
                                  (scratch / "home2").string(), "--port", std::to_string(freePort())});
    EXPECT_TRUE(exitedWith(second.wait(), 2)) << second.err();
    EXPECT_NE(second.err().find("in use"), std::string::npos) << second.err();

    app.signal(SIGTERM);
    EXPECT_TRUE(exitedWith(app.wait(), 0)) << app.err();
    // The socket file has to be gone once the program has exited.
    EXPECT_FALSE(fs::exists(socket)) << "the socket goes with the program";
}

TEST_F(VantorilexProcess, TheAutomationSocketNeverReplacesAFile) {
    const fs::path precious = scratch / "precious";
    std::ofstream(precious) << "keep";
    // A regular file stands at the socket path. The program must refuse it with status 2 and leave
    // its content "keep" untouched.
    Process app(scratch, {"--headless", "--automation", precious.string(), "--home",
                          (scratch / "home").string(), "--port", std::to_string(freePort())});
    EXPECT_TRUE(exitedWith(app.wait(), 2));
    EXPECT_NE(app.err().find("is not an automation socket"), std::string::npos) << app.err();
    EXPECT_EQ(readFile(precious), "keep");
}

// "vantorilex FILE..." adds copies of the files to the documents folder: through the instance that
// runs for the home when there is one, else in the instance it starts.
TEST_F(VantorilexProcess, FilesNamedOnTheCommandLineReachTheDocumentsFolder) {
    const fs::path home = scratch / "home";
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "report.pdf") << "pdf";
    std::ofstream(outside / "first.txt") << "first";

    // The first run names first.txt itself and has to copy it into its own Documents folder.
    Process running(scratch,
                    {"--headless", "--home", home.string(), "--port", std::to_string(freePort()),
                     (outside / "first.txt").string()},
                    "running-");
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] { return running.out().find("Wi-Fi share: open") != std::string::npos; },
        std::chrono::seconds(60)))
        << running.err();
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return fs::exists(home / "Documents/first.txt"); },
                                          std::chrono::seconds(60)))
        << "taken in by the instance it started: " << running.err();

    // The second run uses the same home and has no port. It hands report.pdf to the running
    // instance and cannot find missing.txt.
    Process sender(scratch,
                   {"--headless", "--home", home.string(), (outside / "report.pdf").string(),
                    (outside / "missing.txt").string()},
                   "sender-");
    // Status 1 rather than 0 or 2: one file was handed over and one could not be.
    EXPECT_TRUE(exitedWith(sender.wait(), 1)) << "one file could not be handed over: " << sender.err();
    EXPECT_NE(sender.out().find("handed 1 file(s) to the running instance"), std::string::npos)
        << sender.out();
    EXPECT_NE(sender.err().find("missing.txt"), std::string::npos) << sender.err();
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return fs::exists(home / "Documents/report.pdf"); },
                                          std::chrono::seconds(60)));
    EXPECT_EQ(readFile(home / "Documents/report.pdf"), "pdf");
    // The source file stays where it was, so the file was copied, not moved.
    EXPECT_TRUE(fs::exists(outside / "report.pdf")) << "copied, never moved";
    EXPECT_FALSE(fs::exists(home / "Documents/Inbox")) << "the emptied inbox goes";

    running.signal(SIGTERM);
    EXPECT_TRUE(exitedWith(running.wait(), 0)) << running.err();
}

// The share answers without the window, the web engine, the media stack, the ad script engine, PDF,
// mail or print: none of them is loaded until something needs it.
TEST_F(VantorilexProcess, TheShareAnswersWithoutLoadingTheHeavyLibraries) {
#ifndef VX_LAZY_LIBRARIES
    GTEST_SKIP() << "this build links every library at start";
#endif
    const int port = freePort();
    Process app(scratch, {"--headless", "--home", (scratch / "home").string(), "--port", std::to_string(port)});
    ASSERT_TRUE(app.started());
    std::optional<std::string> answer;
    // The assignment inside the predicate keeps the last reply for the checks below. Polling stops
    // at the first connection that gets an answer.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return (answer = get(port, "/")).has_value(); },
                                          std::chrono::seconds(60)))
        << app.err();
    // rfind with position 0 only checks whether the reply starts with this status line.
    EXPECT_EQ(answer->rfind("HTTP/1.1 200", 0), 0u) << answer->substr(0, 200);

    // /proc/PID/maps lists every file mapped into the child, so any library loaded since start
    // shows up here. The libc check proves the file was read at all.
    const std::string maps = readFile("/proc/" + std::to_string(app.pid()) + "/maps");
    ASSERT_NE(maps.find("libc.so"), std::string::npos);
    // The names carry no version suffix, so any minor version of each library matches.
    for (const char* library : {"libwebkitgtk-6.0.so", "libjavascriptcoregtk-6.0.so", "libgtk-4.so",
                                "libgstreamer-1.0.so", "libavformat.so", "libduktape.so", "libpoppler-cpp.so",
                                "libgmime-3.0.so", "libcups.so"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
    app.signal(SIGTERM);
    EXPECT_TRUE(exitedWith(app.wait(), 0)) << app.err();
}
