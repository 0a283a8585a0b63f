/*
 * With thread checks compiled in, a socket event handed to an HTTPConnection on the main thread
 * instead of on its connection queue must abort. The message must name the type, the thread and
 * the queue. Builds without the checks skip the test.
 */
#include "platform/foundation/ThreadCheck.hpp"
#include "webserver/core/HTTPConfig.hpp"
#include "webserver/core/HTTPConnection.hpp"
#include "webserver/socket/AsyncSocket.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

TEST(HTTPConnectionQueueDeathTest, SocketEventsOffTheConnectionQueueAbortNamingTheConnectionAndItsQueue) {
#if !VX_THREAD_CHECKS_ON
    GTEST_SKIP() << "thread checks are compiled out of this build";
#else
    // The threadsafe style starts the dying statement in a fresh run of the test binary, so
    // threads created before the fork do not affect it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto socket = vx::AsyncSocket::create();
    auto connection = std::make_shared<vx::HTTPConnection>(
        socket, std::make_shared<vx::HTTPConfig>(std::weak_ptr<vx::HTTPServer>(), "/"));
    EXPECT_DEATH(connection->socketDidDisconnect(*socket, std::nullopt),
                 "vx::HTTPConnection used on main thread .*belongs to connection queue HTTPConnection");
#endif
}
