#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::tests {

// A loopback port nobody holds at the moment, for a program that binds it later. It lies below the
// kernel's ephemeral range: a port the kernel picked for a bind to 0 is handed out again to the next
// connection or bind of any test running beside, which then took it before the program did.
inline int freePort() {
    const auto bindable = [](int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t size = sizeof address;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        ::close(fd);
        return bound ? int(ntohs(address.sin_port)) : 0;
    };
    int ephemeral = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral;
    constexpr int kLowest = 10000;
    if (ephemeral > kLowest + 1000) {
        static std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(kLowest, ephemeral - 1);
        for (int attempt = 0; attempt < 100; ++attempt)
            if (const int port = bindable(pick(random)))
                return port;
    }
    return bindable(0);
}

} // namespace vx::tests
