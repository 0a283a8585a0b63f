#pragma once

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Error.hpp"
#include "webserver/socket/SocketData.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vx {

class AsyncSocket;

// What a socket reports. Every operation is optional (the defaults do nothing, and a timeout
// question answered by default grants no extension) and is called on the socket's delegate queue.
class AsyncSocketDelegate {
public:
    virtual ~AsyncSocketDelegate() = default;

    // Before an accepted socket is made: the serial queue it should use, or null for a new one.
    virtual platform::dispatch::Queue newSocketQueueForConnectionFromAddress(const Bytes& address,
                                                                             AsyncSocket& sock) {
        (void)address, (void)sock;
        return nullptr;
    }
    // The listening socket accepted a connection; keep newSocket, or it is closed when dropped.
    virtual void socketDidAcceptNewSocket(AsyncSocket& sock, const std::shared_ptr<AsyncSocket>& newSocket) {
        (void)sock, (void)newSocket;
    }
    virtual void socketDidConnectToHost(AsyncSocket& sock, const std::string& host, std::uint16_t port) {
        (void)sock, (void)host, (void)port;
    }
    virtual void socketDidReadData(AsyncSocket& sock, const SocketData& data, long tag) {
        (void)sock, (void)data, (void)tag;
    }
    virtual void socketDidReadPartialDataOfLength(AsyncSocket& sock, std::size_t partialLength, long tag) {
        (void)sock, (void)partialLength, (void)tag;
    }
    // A read ran out of time: answer the extra seconds to grant, or 0 (or less) to fail it.
    virtual double socketShouldTimeoutReadWithTag(AsyncSocket& sock, long tag, double elapsed,
                                                  std::size_t bytesDone) {
        (void)sock, (void)tag, (void)elapsed, (void)bytesDone;
        return 0;
    }
    virtual void socketDidWriteDataWithTag(AsyncSocket& sock, long tag) { (void)sock, (void)tag; }
    virtual void socketDidWritePartialDataOfLength(AsyncSocket& sock, std::size_t partialLength, long tag) {
        (void)sock, (void)partialLength, (void)tag;
    }
    virtual double socketShouldTimeoutWriteWithTag(AsyncSocket& sock, long tag, double elapsed,
                                                   std::size_t bytesDone) {
        (void)sock, (void)tag, (void)elapsed, (void)bytesDone;
        return 0;
    }
    // Half-duplex only: the peer closed its sending side; writing goes on.
    virtual void socketDidCloseReadStream(AsyncSocket& sock) { (void)sock; }
    virtual void socketDidSecure(AsyncSocket& sock) { (void)sock; }
    // The socket closed; no error for a close that was asked for.
    virtual void socketDidDisconnect(AsyncSocket& sock, const std::optional<platform::foundation::Error>& error) {
        (void)sock, (void)error;
    }
};

} // namespace vx
