#include "webserver/core/HTTPServer.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

// Serves a folder over HTTP on loopback until interrupted: the server side of bench/http.sh.
// Usage: bench_http_serve FOLDER [PORT]; prints the port it listens on.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [PORT]\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto server = vx::HTTPServer::create();
    server->setDocumentRoot(std::string(argv[1]));
    server->setInterface("127.0.0.1");
    server->setPort(argc > 2 ? static_cast<std::uint16_t>(std::atoi(argv[2])) : 0);
    vx::platform::foundation::Error error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error.localizedDescription().c_str());
        return 1;
    }
    std::printf("%u\n", server->listeningPort());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server->stop();
    return 0;
}
