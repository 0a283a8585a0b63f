/*
 * Lets a second launch pass files to the instance already running for the same home. The new
 * process copies its files into the documents inbox, sends their names over a UNIX socket in the
 * home's tmp folder, each followed by a NUL, shuts its sending side and waits for "ok". The
 * running instance keeps its acceptor and counter in a shared State whose callbacks hold only weak
 * references, so destroying the channel ends them quietly. Each connection is checked for the same
 * user, limited in number and time and read to end of stream, and each plain name in it is passed
 * to open.
 */
#include "OpenInChannel.hpp"

#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/CloseOnExecSocket.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include <cctype>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::app {
namespace fs = std::filesystem;
using asio::local::stream_protocol;
using platform::foundation::acceptCloseOnExec;
using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::openCloseOnExec;
using platform::foundation::Timer;

namespace {
// Caps one message at 1 << 20 bytes, 1,048,576, so a sender cannot make the listener's buffer grow
// without bound.
constexpr std::size_t kMaximumMessage = 1 << 20;
constexpr std::string_view kAnswer = "ok";

fs::path inboxFolder() {
    return fs::path(FileOpertion::applicationDocumentsDirectory()) / "Inbox";
}

// A name the inbox can hold: one path component.
bool isPlainName(std::string_view name) {
    // Rejects empty, "." and "..", and any slash or NUL, so a name received from the socket can
    // never point outside the inbox; "a/b" is dropped.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool fromSameUser(int descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // Compares the connecting process's user id, as reported by the kernel, with this process's
    // effective user id. A failing getsockopt counts as another user.
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}
} // namespace

fs::path OpenInChannel::socketPath() {
    return platform::foundation::ApplicationHome::tmp() / "open-in.socket";
}

std::string OpenInChannel::inboxURL(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Every byte of the full path outside the unreserved set is percent-encoded from its two
    // nibbles: a space, 0x20, gives c >> 4 = 2 and c & 15 = 0, hence "%20".
    for (unsigned char c : (inboxFolder() / name).string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

std::vector<std::string> OpenInChannel::copyToInbox(const std::vector<fs::path>& files,
                                                    std::vector<std::string>* refused) {
    std::vector<std::string> names;
    const fs::path inbox = inboxFolder();
    std::error_code ec;
    fs::create_directories(inbox, ec);
    for (const fs::path& file : files) {
        // The user named the file: a link they name is followed, to a regular file only.
        if (!fs::is_regular_file(file, ec)) {
            if (refused)
                refused->push_back(file.string() + ": not a regular file");
            continue;
        }
        const fs::path target = FileUtil::getCreateName(inbox.string(), file.filename().string());
        if (!FileUtil::copyFile(file.string(), target.string(), false, false, nullptr)) {
            // A partial copy is removed, so a refused file leaves nothing behind in the inbox.
            fs::remove(target, ec);
            if (refused)
                refused->push_back(file.string() + ": could not be copied");
            continue;
        }
        names.push_back(target.filename().string());
    }
    return names;
}

bool OpenInChannel::handOver(const std::vector<std::string>& names) {
    try {
        asio::io_context io;
        stream_protocol::socket socket(io);
        std::error_code opened;
        openCloseOnExec(socket, stream_protocol(), opened);
        if (opened)
            return false;
        // When nothing listens at the path, connect throws and the catch answers false.
        socket.connect(stream_protocol::endpoint(socketPath().string()));
        std::string message;
        for (const std::string& name : names) {
            message += name;
            message.push_back('\0');
        }
        asio::write(socket, asio::buffer(message));
        // Shutting the sending side gives the listener its end of stream; without it the
        // listener's read would wait until the deadline closes the connection.
        socket.shutdown(stream_protocol::socket::shutdown_send);
        std::string answer;
        std::error_code ec;
        // Reads until the listener drops the connection. Errors are ignored, since only the text
        // received decides the result.
        asio::read(socket, asio::dynamic_buffer(answer), ec);
        return answer == kAnswer;
    } catch (const std::system_error&) {
        return false;
    }
}

struct OpenInChannel::State : std::enable_shared_from_this<State> {
    State(asio::io_context& io, std::function<void(const std::string&)> open)
        : acceptor(io), open(std::move(open)) {}

    stream_protocol::acceptor acceptor;
    std::function<void(const std::string&)> open;
    fs::path path;
    std::size_t unfinished = 0;

    void accept() {
        // Waits until the acceptor is readable, accepts with close-on-exec and re-arms after every
        // attempt, failed ones included. It stops when the State is gone or the wait was aborted
        // by closing the acceptor.
        acceptor.async_wait(stream_protocol::acceptor::wait_read,
                            [weak = weak_from_this()](std::error_code ec) {
                                auto self = weak.lock();
                                if (!self || ec == asio::error::operation_aborted)
                                    return;
                                stream_protocol::socket socket = acceptCloseOnExec(self->acceptor, ec);
                                if (!ec)
                                    self->serve(std::make_shared<stream_protocol::socket>(std::move(socket)));
                                self->accept();
                            });
    }

    void serve(std::shared_ptr<stream_protocol::socket> socket) {
        // A refused socket is closed when its last shared_ptr goes, with no answer, so the
        // sender's handOver answers false.
        if (!fromSameUser(socket->native_handle())) {
            log(LogLevel::Warning, "open-in: refused a connection from another user");
            return;
        }
        if (unfinished >= kMaxUnfinished) {
            log(LogLevel::Warning, "open-in: refused a connection, too many are unfinished");
            return;
        }
        // Closing the socket on the deadline makes the pending read finish with an error, and its
        // handler below then gives the slot back.
        ++unfinished;
        // A sender that never finishes its message loses its connection.
        auto deadline = Timer::scheduled(kMessageDeadline, false, [socket](Timer&) {
            std::error_code ignored;
            socket->close(ignored);
        });
        auto message = std::make_shared<std::string>();
        asio::async_read(
            *socket, asio::dynamic_buffer(*message, kMaximumMessage),
            [weak = weak_from_this(), socket, message, deadline](const std::error_code& ec, std::size_t) {
                deadline->invalidate();
                auto self = weak.lock();
                if (!self)
                    return;
                // Decremented before the error check, so a read that fails or is cut off still
                // frees its slot.
                --self->unfinished;
                // eof is the normal end, because the sender shuts down its side; any other error
                // drops the message without an answer.
                if (ec && ec != asio::error::eof)
                    return;
                std::string_view rest = *message;
                // Splits at each NUL, so "a.txt\0b.txt\0" yields a.txt and b.txt. A final piece
                // without a NUL is still used, and empty pieces fail isPlainName. An empty message
                // opens nothing but is still answered.
                while (!rest.empty()) {
                    const auto end = rest.find('\0');
                    const std::string_view name = rest.substr(0, end);
                    if (isPlainName(name))
                        self->open(std::string(name));
                    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                }
                std::error_code ignored;
                asio::write(*socket, asio::buffer(kAnswer), ignored);
            });
    }
};

OpenInChannel::OpenInChannel(asio::io_context& io, std::function<void(const std::string&)> open)
    : state_(std::make_shared<State>(io, std::move(open))) {}

OpenInChannel::~OpenInChannel() {
    std::error_code ec;
    // The path is removed only while this channel holds its acceptor open, so a socket belonging
    // to another instance is left alone.
    if (state_->acceptor.is_open()) {
        state_->acceptor.close(ec);
        fs::remove(state_->path, ec);
    }
}

bool OpenInChannel::listen() {
    const fs::path path = socketPath();
    std::error_code ec;
    // A socket left by an instance that ended without cleaning up answers nobody: replace it.
    if (fs::exists(fs::symlink_status(path, ec)) && !handOver({}))
        fs::remove(path, ec);
    try {
        std::error_code opened;
        openCloseOnExec(state_->acceptor, stream_protocol(), opened);
        // Turned into an exception so an open failure shares the clean-up of a failed bind or
        // listen.
        if (opened)
            throw std::system_error(opened);
        state_->acceptor.bind(stream_protocol::endpoint(path.string()));
        state_->acceptor.listen();
    } catch (const std::system_error& error) {
        log(LogLevel::Warning, "open-in: cannot listen at " + path.string() + ": " + error.what());
        std::error_code ignored;
        state_->acceptor.close(ignored);
        return false;
    }
    // Recorded only after a successful listen, and the accept loop starts only from here.
    state_->path = path;
    state_->accept();
    return true;
}

} // namespace vx::app
