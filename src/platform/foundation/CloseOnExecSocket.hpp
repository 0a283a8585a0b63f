#pragma once

#include <asio/basic_socket_acceptor.hpp>
#include <asio/error.hpp>

#include <cerrno>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vx::platform::foundation {

// Asio opens and accepts its sockets without close-on-exec, so a process started meanwhile (the page
// engine, a print helper, the mail program) would inherit them: these make them with the flag.

// Opens the closed `socket` (a socket or an acceptor) for `protocol`.
template <typename Socket, typename Protocol>
void openCloseOnExec(Socket& socket, const Protocol& protocol, std::error_code& ec) {
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        ec = std::error_code(errno, asio::error::get_system_category());
        return;
    }
    socket.assign(protocol, fd, ec);
    if (ec)
        ::close(fd);
}

// Takes the next waiting connection of `acceptor` without blocking, for the caller to run once an
// async_wait for reading says one is there; would_block in `ec` when none is (any more).
template <typename Protocol>
typename Protocol::socket acceptCloseOnExec(asio::basic_socket_acceptor<Protocol>& acceptor,
                                            std::error_code& ec) {
    typename Protocol::socket socket(acceptor.get_executor());
    ec.clear();
    if (!acceptor.native_non_blocking())
        acceptor.native_non_blocking(true, ec);
    if (ec)
        return socket;
    int fd;
    do
        fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = std::error_code(errno == EAGAIN ? EWOULDBLOCK : errno, asio::error::get_system_category());
        return socket;
    }
    const auto endpoint = acceptor.local_endpoint(ec);
    if (!ec)
        socket.assign(endpoint.protocol(), fd, ec);
    if (ec)
        ::close(fd);
    return socket;
}

} // namespace vx::platform::foundation
