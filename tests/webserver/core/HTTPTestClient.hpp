#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx::test {

// A blocking loopback client for driving the server byte by byte. Every receive waits at most a
// few seconds, so a server that never answers fails the test instead of hanging it.
class HTTPTestClient {
public:
    struct Response {
        std::string statusLine;
        int status = 0;
        // A repeated name overwrites the earlier value here; fieldLines keeps every occurrence.
        std::map<std::string, std::string> fields; // names in lower case
        // Every field line as sent, in order: repeated and stray fields show here.
        std::vector<std::pair<std::string, std::string>> fieldLines;
        std::string body;
        std::optional<std::string> field(const std::string& lowerName) const {
            auto it = fields.find(lowerName);
            // Expects a lower-case name, since the keys are stored lowered.
            return it == fields.end() ? std::nullopt : std::optional(it->second);
        }
    };

    // `from`: a source address of the loopback range, to act as another machine.
    explicit HTTPTestClient(std::uint16_t port, int receiveSeconds = 10, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive timeout makes a blocked recv fail after receiveSeconds, which fill reports
        // as no more data.
        timeval tv{receiveSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Binding to a loopback source address before connecting makes the server see that address
        // as the peer.
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is only recorded; later sends and reads on the socket then fail and
        // report false or nullopt.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing in the destructor, with copying deleted, keeps a single owner for the descriptor.
    ~HTTPTestClient() { close(); }
    HTTPTestClient(const HTTPTestClient&) = delete;
    HTTPTestClient& operator=(const HTTPTestClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // Setting fd_ to -1 makes a second close, such as the destructor's after an explicit close, do
    // nothing.
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Closes with a reset instead of an orderly close.
    void reset() {
        // Linger on with a zero timeout makes close drop unsent data and send a reset.
        linger option{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        close();
    }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the test process; short writes loop until every byte is out.
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // One response; nullopt when the connection closed (or timed out) before a whole one arrived.
    std::optional<Response> readResponse(bool headRequest = false) {
        Response response;
        auto head = readUntil("\r\n\r\n");
        if (!head)
            return std::nullopt;
        std::size_t lineEnd = head->find("\r\n");
        response.statusLine = head->substr(0, lineEnd);
        // The code is the three characters after the nine-character "HTTP/1.1 " prefix, so
        // "HTTP/1.1 404 Not Found" gives 404.
        response.status = std::atoi(response.statusLine.substr(9, 3).c_str());
        std::size_t at = lineEnd + 2;
        // head ends with the blank line, so stopping two bytes before its end skips that final
        // empty line.
        while (at < head->size() - 2) {
            const auto end = head->find("\r\n", at);
            const std::string line = head->substr(at, end - at);
            const auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            const auto valueStart =
                colon == std::string::npos ? line.size() : line.find_first_not_of(' ', colon + 1);
            const std::string value =
                valueStart == std::string::npos ? std::string() : line.substr(valueStart);
            response.fieldLines.emplace_back(name, value);
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            response.fields[name] = value;
            at = end + 2;
        }
        // With headRequest no body is read, so any bytes that follow the head stay in the buffer.
        if (headRequest)
            return response;
        if (response.field("transfer-encoding") == "chunked") {
            while (true) {
                auto sizeLine = readUntil("\r\n");
                if (!sizeLine)
                    return std::nullopt;
                // The size line is hexadecimal, so "1a\r\n" gives 26, and stoul stops at the CR.
                // After the zero size, one more line is consumed, which ends the body when no
                // trailer fields are sent.
                const auto size = std::stoul(*sizeLine, nullptr, 16);
                if (size == 0) {
                    if (!readUntil("\r\n"))
                        return std::nullopt;
                    break;
                }
                // Reads the data together with its closing CRLF, then keeps only the data.
                auto data = readExactly(size + 2);
                if (!data)
                    return std::nullopt;
                response.body += data->substr(0, size);
            }
        } else if (auto length = response.field("content-length")) {
            // Without chunked coding or Content-Length the body stays empty; nothing is read until
            // the close.
            auto data = readExactly(std::stoull(*length));
            if (!data)
                return std::nullopt;
            response.body = *data;
        }
        return response;
    }

    std::optional<Response> request(const std::string& raw, bool headRequest = false) {
        if (!send(raw))
            return std::nullopt;
        return readResponse(headRequest);
    }

    // True once the server has closed its side (end of file or reset) with nothing more to read.
    bool closedByPeer() {
        char byte;
        while (true) {
            if (!buffer_.empty())
                return false;
            const auto n = ::recv(fd_, &byte, 1, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET;
            buffer_.push_back(byte);
        }
    }

    // Waits, up to the receive timeout for each recv, until count bytes are buffered; a count of 0
    // returns an empty string at once.
    std::optional<std::string> readExactly(std::size_t count) {
        while (buffer_.size() < count)
            if (!fill())
                return std::nullopt;
        std::string out = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;

    bool fill() {
        // Each recv takes up to 64 KiB; everything that arrives is appended, even past the end of
        // the current response.
        char chunk[65536];
        const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // The result includes the terminator; the whole buffer is searched again after each fill, so a
    // terminator split across two receives is still found.
    std::optional<std::string> readUntil(const std::string& terminator) {
        std::size_t found;
        while ((found = buffer_.find(terminator)) == std::string::npos)
            if (!fill())
                return std::nullopt;
        std::string out = buffer_.substr(0, found + terminator.size());
        buffer_.erase(0, found + terminator.size());
        return out;
    }
};

} // namespace vx::test
