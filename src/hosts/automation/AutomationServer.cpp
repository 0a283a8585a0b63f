/*
 * Serves the automation interface on a UNIX stream socket, using the main loop's asio context.
 * listen first clears or refuses whatever lies at the path. It then binds under a temporary name
 * with owner-only permissions, starts listening and moves the socket into place, after which Impl
 * accepts connections in a loop. Each connection is a Session: it reads newline-ended request
 * lines, passes each to AutomationRequest through handleLine, and queues the replies for writing
 * in order. The server holds sessions only weakly, and their pending asio handlers keep them
 * alive. On destruction it closes the acceptor and every live session and removes the path.
 */
#include "hosts/automation/AutomationServer.hpp"

#include "common/PathPrimitives.hpp"
#include "hosts/automation/AutomationRequest.hpp"
#include "platform/foundation/CloseOnExecSocket.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <deque>
#include <istream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx::hosts::automation {

using platform::foundation::acceptCloseOnExec;
using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::MainLoop;
using platform::foundation::openCloseOnExec;
using stream = asio::local::stream_protocol;

namespace {

// A request longer than this ends the connection: nothing legitimate comes near it.
constexpr std::size_t maximumLine = 1 << 20;
// Requests whose replies have not left yet: past this, no more requests are read until the client
// takes its replies, so one that never reads cannot make the program hold them all.
constexpr std::size_t maximumOwed = 64;

// Handles reading and writing on one connection. Each pending handler holds a shared_ptr to the
// session, so the session is freed once its socket has failed or closed and no handler remains.
class Session : public std::enable_shared_from_this<Session> {
public:
    // input_ is capped at maximumLine bytes, so async_read_until fails on a longer line, and the
    // error path then closes the connection.
    explicit Session(stream::socket socket) : socket_(std::move(socket)), input_(maximumLine) {}

    void start() { read(); }
    void close() {
        std::error_code ignored;
        socket_.close(ignored);
    }

private:
    // Only one read is outstanding at a time (reading_), and no read starts once owed_ reaches
    // maximumOwed. Each finished write calls read again, which resumes reading.
    void read() {
        if (reading_ || owed_ >= maximumOwed || !socket_.is_open())
            return;
        reading_ = true;
        asio::async_read_until(socket_, input_, '\n',
                               [self = shared_from_this()](std::error_code ec, std::size_t) {
                                   self->reading_ = false;
                                   if (ec) {
                                       self->close();
                                       return;
                                   }
                                   std::istream in(&self->input_);
                                   std::string line;
                                   // getline takes only the first line, and anything already read
                                   // past the newline stays in input_ for the next call. A
                                   // trailing carriage return is dropped so CRLF clients work, and
                                   // empty lines are skipped without a reply.
                                   std::getline(in, line);
                                   if (!line.empty() && line.back() == '\r')
                                       line.pop_back();
                                   if (!line.empty()) {
                                       // owed_ counts this request until its reply has been
                                       // written. The reply callback holds the session weakly, so
                                       // a reply that arrives after the session is gone is
                                       // dropped.
                                       ++self->owed_;
                                       std::weak_ptr<Session> weak = self;
                                       AutomationServer::handleLine(line, [weak](const std::string& reply) {
                                           if (auto session = weak.lock())
                                               session->send(reply);
                                       });
                                   }
                                   self->read();
                               });
    }

    // Replies are queued so writes never overlap. A write starts only when the queue was empty,
    // and each finished write starts the next.
    void send(const std::string& line) {
        outgoing_.push_back(line + "\n");
        if (outgoing_.size() == 1)
            write();
    }

    // The front string stays in the deque until its write completes, so the buffer handed to
    // async_write stays valid.
    void write() {
        asio::async_write(socket_, asio::buffer(outgoing_.front()),
                          [self = shared_from_this()](std::error_code ec, std::size_t) {
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->outgoing_.pop_front();
                              --self->owed_;
                              if (!self->outgoing_.empty())
                                  self->write();
                              self->read();
                          });
    }

    stream::socket socket_;
    asio::streambuf input_;
    std::deque<std::string> outgoing_;
    std::size_t owed_ = 0;
    bool reading_ = false;
};

// Something already at the path: only a socket of ours that nobody answers on may be replaced.
bool clearPath(const std::filesystem::path& path, std::string* error) {
    struct stat st {};
    // When lstat fails, the path counts as free.
    if (::lstat(path.c_str(), &st) != 0)
        return true;
    // Only a socket owned by the effective user can be replaced; anything else is left alone and
    // refused.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        *error = path.string() + " exists and is not an automation socket of this user";
        return false;
    }
    // A test connection tells a live server from a stale socket. If connect succeeds, another
    // program is listening and the path is refused. Otherwise the leftover socket is removed.
    asio::io_context probe;
    stream::socket socket(probe);
    std::error_code ec;
    openCloseOnExec(socket, stream(), ec);
    if (!ec)
        socket.connect(stream::endpoint(path.string()), ec);
    if (!ec) {
        *error = path.string() + " is in use by another program";
        return false;
    }
    std::filesystem::remove(path, ec);
    return true;
}

} // namespace

struct AutomationServer::Impl {
    explicit Impl(asio::io_context& io) : acceptor(io) {}

    // Waits until the acceptor is readable, then accepts with close-on-exec and re-arms after
    // every attempt. Only operation_aborted, which closing the acceptor causes, ends the loop.
    // Expired sessions are pruned before each new one is recorded, so the list does not grow with
    // closed connections.
    void accept() {
        acceptor.async_wait(stream::acceptor::wait_read, [this](std::error_code ec) {
            if (ec == asio::error::operation_aborted)
                return;
            stream::socket socket = acceptCloseOnExec(acceptor, ec);
            if (!ec) {
                auto session = std::make_shared<Session>(std::move(socket));
                std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
                sessions.push_back(session);
                session->start();
            }
            accept();
        });
    }

    stream::acceptor acceptor;
    std::vector<std::weak_ptr<Session>> sessions;
};

std::unique_ptr<AutomationServer> AutomationServer::listen(const std::filesystem::path& path,
                                                           std::string* error) {
    // error may be null; failures are then written into a local string.
    std::string ignored;
    if (!error)
        error = &ignored;
    if (!clearPath(path, error))
        return nullptr;
    std::unique_ptr<AutomationServer> server(new AutomationServer);
    server->path_ = path;
    server->impl_ = std::make_shared<Impl>(MainLoop::main().context());
    std::error_code ec;
    auto& acceptor = server->impl_->acceptor;
    // Bound under a name of its own and moved into place once listening: whoever sees the path can
    // connect at once, and nothing that appeared there meanwhile is replaced.
    const std::string bound = path.string() + "." + std::to_string(::getpid()) + ".new";
    openCloseOnExec(acceptor, stream(), ec);
    if (!ec) {
        // Nobody else may connect: the socket is made 0600 from the start.
        const mode_t old = ::umask(0177);
        acceptor.bind(stream::endpoint(bound), ec);
        ::umask(old);
    }
    // boundHere records whether the temporary name exists on disk, so the cleanup unlinks it only
    // in that case.
    const bool boundHere = !ec;
    if (!ec && ::chmod(bound.c_str(), 0600) != 0)
        ec = std::error_code(errno, std::generic_category());
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec && !moveNoReplace(bound, path.string()))
        ec = std::error_code(errno, std::generic_category());
    if (ec) {
        *error = "cannot listen at " + path.string() + ": " + ec.message();
        std::error_code closeError;
        acceptor.close(closeError);
        if (boundHere)
            ::unlink(bound.c_str());
        // With impl_ cleared, the destructor of the discarded server returns early and does not
        // remove whatever lies at path.
        server->impl_.reset();
        return nullptr;
    }
    server->impl_->accept();
    log(LogLevel::Info, "automation interface listening at " + path.string());
    return server;
}

// Closing the acceptor aborts its pending wait, which ends the accept loop. Closing each live
// session makes its pending operations fail, and then the socket file is removed.
AutomationServer::~AutomationServer() {
    if (!impl_)
        return;
    std::error_code ec;
    impl_->acceptor.close(ec);
    for (auto& weak : impl_->sessions)
        if (auto session = weak.lock())
            session->close();
    std::filesystem::remove(path_, ec);
}

// Static and tied to no server instance; sessions call it for each request line.
void AutomationServer::handleLine(const std::string& line, Reply reply) {
    AutomationRequest::handle(line, std::move(reply));
}

} // namespace vx::hosts::automation
