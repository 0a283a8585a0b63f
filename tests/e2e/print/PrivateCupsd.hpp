/*
 * Spawns cupsd as a foreground child whose configuration, spool, cache, state and logs all live
 * under a given root, listening on a freshly picked loopback port, and stops it with SIGTERM when
 * destroyed. The constructor writes cupsd.conf and cups-files.conf before spawning. It takes the
 * data and filter folders from the binary's install prefix. started() reports only whether the
 * spawn succeeded; addDefaultQueue then waits for the daemon to accept connections before it adds
 * the queue, and log() reads the error log for diagnosis.
 */
#pragma once

// A CUPS scheduler of the test's own (loopback, private folders), with a default queue that writes
// to a file.

#include <cups/cups.h>

#include "support/FreePort.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The parent's environment, passed unchanged to the spawned daemon.
extern char** environ;

namespace vx::tests {

// The scheduler binary: $VX_CUPSD, else Debian's.
inline std::filesystem::path cupsdBinary() {
    // An empty VX_CUPSD counts as unset.
    const char* given = std::getenv("VX_CUPSD");
    return given && *given ? std::filesystem::path(given) : std::filesystem::path("/usr/sbin/cupsd");
}

// Zero-padded to five digits, e.g. 42 gives "00042".
inline std::string fmt5(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%05d", n);
    return text;
}

inline int freeLoopbackPort() { return freePort(); }

// A scheduler of our own: loopback only, every folder private to the test, no sharing or browsing.
class PrivateCupsd {
public:
    // The port is chosen in the initializer list because the Listen line of cupsd.conf needs it.
    PrivateCupsd(const std::filesystem::path& binary, const std::filesystem::path& root) : root_(root), port_(freeLoopbackPort()) {
        for (const char* sub : {"spool", "tmp", "cache", "state", "bin", "ppd"})
            std::filesystem::create_directories(root / sub);
        // DefaultAuthType None and the Location and Policy blocks are what the admin requests of
        // addDefaultQueue, sent without credentials, rely on.
        std::ofstream(root / "cupsd.conf")
            << "Listen 127.0.0.1:" << port_ << "\n"
            << "LogLevel debug\nBrowsing No\nWebInterface No\nPreserveJobFiles Yes\n"
               "DefaultAuthType None\nDefaultShared No\n"
               "<Location />\n  Order allow,deny\n  Allow from all\n</Location>\n"
               "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
               "  </Limit>\n</Policy>\n";
        // Two levels up from the binary, e.g. /usr from /usr/sbin/cupsd, giving /usr/share/cups
        // and /usr/lib/cups below it.
        const std::filesystem::path prefix = binary.parent_path().parent_path();
        const std::filesystem::path dataDir = prefix / "share/cups";
        const std::filesystem::path serverBin = prefix / "lib/cups";
        std::ofstream(root / "cups-files.conf")
            << "ServerRoot " << root.string() << "\nRequestRoot " << (root / "spool").string() << "\nTempDir "
            << (root / "tmp").string() << "\nCacheDir " << (root / "cache").string() << "\nStateDir "
            << (root / "state").string() << "\nDataDir " << dataDir.string() << "\nServerBin "
            << serverBin.string() << "\nErrorLog " << (root / "error_log").string() << "\nAccessLog "
            << (root / "access_log").string() << "\nPageLog " << (root / "page_log").string()
            << "\nFileDevice Yes\nSandboxing relaxed\n";
        const std::string conf = (root / "cupsd.conf").string();
        const std::string files = (root / "cups-files.conf").string();
        const std::string program = binary.string();
        // -f keeps cupsd in the foreground, so the spawned pid is the daemon itself, which the
        // destructor signals and reaps; -c and -s name the two files written above.
        char* argv[] = {const_cast<char*>("cupsd"),
                        const_cast<char*>("-f"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(conf.c_str()),
                        const_cast<char*>("-s"),
                        const_cast<char*>(files.c_str()),
                        nullptr};
        // A failed spawn leaves pid_ at -1, so started() is false and the destructor does nothing.
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    // Waits for the child after SIGTERM, so no zombie is left and its socket is closed before the
    // object is gone.
    ~PrivateCupsd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    int port() const { return port_; }
    bool started() const { return pid_ > 0; }
    // An absent log gives an empty string.
    std::string log() const {
        std::ifstream in(root_ / "error_log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Waits (with a deadline) until the scheduler answers, then adds a raw queue writing to `output`
    // and makes it the default.
    bool addDefaultQueue(const std::string& name, const std::filesystem::path& output) {
        http_t* http = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Retries every 20 ms, each attempt allowed 1 s, until 20 s have passed since the call.
        while (!http && std::chrono::steady_clock::now() < deadline) {
            http =
                httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
            // poll with no descriptors serves as a 20 ms sleep.
            if (!http)
                ::poll(nullptr, 0, 20);
        }
        if (!http)
            return false;
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port_,
                         "/printers/%s", name.c_str());
        ipp_t* add = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
        ippAddString(add, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(add, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(add, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr,
                     ("file://" + output.string()).c_str());
        ippAddBoolean(add, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        ippAddInteger(add, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        // The reply is freed unread; the outcome comes from cupsLastError.
        ippDelete(cupsDoRequest(http, add, "/admin/"));
        // Statuses from OK up to IPP_STATUS_OK_CONFLICTING count as done.
        bool ok = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
        if (ok) {
            // Set as default only once the queue exists.
            ipp_t* setDefault = ippNewRequest(IPP_OP_CUPS_SET_DEFAULT);
            ippAddString(setDefault, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
            ippAddString(setDefault, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         cupsUser());
            ippDelete(cupsDoRequest(http, setDefault, "/admin/"));
            ok = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
        }
        httpClose(http);
        return ok;
    }

private:
    std::filesystem::path root_;
    int port_;
    // -1 until a spawn succeeds; the destructor and started() both test it.
    pid_t pid_ = -1;
};

} // namespace vx::tests
