/*
 * Checks that openCloseOnExec and acceptCloseOnExec give a listening socket, a client and an
 * accepted socket that all carry FD_CLOEXEC. The test uses a Unix-domain socket under a temporary
 * home and sends bytes over the connection to show it still carries data.
 */
#include "platform/foundation/CloseOnExecSocket.hpp"

#include "support/TempHome.hpp"

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>

using stream = asio::local::stream_protocol;
using vx::platform::foundation::acceptCloseOnExec;
using vx::platform::foundation::openCloseOnExec;

namespace {

bool closeOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(CloseOnExecSocket, ListensConnectsAndAcceptsWithTheFlagAndCarriesBytes) {
    vx::tests::TempHome home;
    const std::string path = (home.root() / "tmp/s").string();
    asio::io_context io;
    std::error_code ec;

    stream::acceptor acceptor(io);
    openCloseOnExec(acceptor, stream(), ec);
    ASSERT_FALSE(ec) << ec.message();
    acceptor.bind(stream::endpoint(path));
    acceptor.listen();

    // No client has connected yet, so accept answers would_block at once instead of waiting, and
    // the socket it returns is closed.
    stream::socket waiting = acceptCloseOnExec(acceptor, ec);
    EXPECT_EQ(ec, asio::error::would_block) << "with nobody waiting it answers at once";
    EXPECT_FALSE(waiting.is_open());

    stream::socket client(io);
    openCloseOnExec(client, stream(), ec);
    ASSERT_FALSE(ec) << ec.message();
    client.connect(stream::endpoint(path));
    stream::socket accepted = acceptCloseOnExec(acceptor, ec);
    ASSERT_FALSE(ec) << ec.message();

    EXPECT_TRUE(closeOnExec(acceptor.native_handle()));
    EXPECT_TRUE(closeOnExec(client.native_handle()));
    EXPECT_TRUE(closeOnExec(accepted.native_handle()));

    // Three bytes with a NUL in the middle, built with an explicit length, show that the bytes
    // arrive unchanged.
    const std::string sent("a\0b", 3);
    asio::write(client, asio::buffer(sent));
    std::string got(3, '-');
    asio::read(accepted, asio::buffer(got));
    EXPECT_EQ(got, sent);
}

} // namespace
