/*
 * Plain-socket HTTP helpers for share tests. shareRequest writes a whole request, adding Host when
 * the caller gave none, Content-Length for POST and Connection: close. It sends the request
 * through connectFrom and hands the socket to readShareReply, which reads until the peer closes
 * and parses the answer, undoing chunked framing. headOnlyRequest uses the same read path but
 * sends only a head, under a receive timeout. answerField pulls one value out of the single-quoted
 * answer text. Each call uses its own connection and no state is shared.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vx::tests {

// One HTTP/1.1 request over loopback, answered whole (Connection: close). The client may bind a
// source address of the loopback range, to act as another machine.
struct ShareReply {
    // Stays 0 when the connection failed or the answer had no blank line ending its head.
    int status = 0;
    // A name seen twice keeps its last value.
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// A socket connected to the share on loopback from the source address `from`; -1 when it cannot be.
inline int connectFrom(std::uint16_t port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so the kernel picks the source port; only the address is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what the share sends until it closes, then closes `fd`: the answer, parsed.
inline ShareReply readShareReply(int fd) {
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means the peer closed, which ends a Connection: close answer; an error also ends the
        // read, keeping what arrived so far.
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    ShareReply reply;
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return reply;
    const std::string head = answer.substr(0, headEnd);
    reply.body = answer.substr(headEnd + 4);
    // The status is the three characters after the first space, so "HTTP/1.1 404 Not Found" gives
    // 404.
    reply.status = std::atoi(head.substr(head.find(' ') + 1, 3).c_str());
    // Fields start after the first CRLF, which skips the status line. The last field runs to the
    // end of head, because npos as a length means up to the end.
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const std::size_t next = head.find("\r\n", line + 2);
        const std::string field = head.substr(line + 2, next == std::string::npos ? next : next - line - 2);
        const std::size_t colon = field.find(':');
        if (colon != std::string::npos) {
            std::string name = field.substr(0, colon);
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t start = colon + 1;
            // Only spaces after the colon are skipped; trailing whitespace stays in the value.
            while (start < field.size() && field[start] == ' ')
                ++start;
            reply.headers[name] = field.substr(start);
        }
        line = next;
    }
    // operator[] inserts an empty entry when the header is absent, so after this line headers
    // always holds this key.
    if (reply.headers["transfer-encoding"] == "chunked") {
        std::string body;
        for (std::size_t at = 0; at < reply.body.size();) {
            const std::size_t sizeEnd = reply.body.find("\r\n", at);
            if (sizeEnd == std::string::npos)
                break;
            // Each chunk is a hex size line, then the data, then CRLF. For the body
            // 5\r\nhello\r\n0\r\n\r\n, sizeEnd is 1 and "hello" is copied. at moves to 1+2+5+2 =
            // 10, where size 0 ends decoding.
            const std::size_t size = std::stoul(reply.body.substr(at, sizeEnd - at), nullptr, 16);
            if (size == 0)
                break;
            body += reply.body.substr(sizeEnd + 2, size);
            at = sizeEnd + 2 + size + 2;
        }
        reply.body = std::move(body);
    }
    return reply;
}

// Sends one whole request and returns the parsed answer, or a default ShareReply (status 0) when
// the connect fails. `from` lets calls pose as different clients.
inline ShareReply shareRequest(std::uint16_t port, const std::string& method, const std::string& target,
                               std::vector<std::pair<std::string, std::string>> headers = {},
                               const std::string& body = {}, const std::string& from = "127.0.0.1") {
    ShareReply reply;
    const int fd = connectFrom(port, from);
    if (fd < 0)
        return reply;
    bool hasHost = false;
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    for (auto& [name, value] : headers) {
        // Only the exact spelling "Host" counts; any other casing still gets a default Host line
        // added.
        hasHost = hasHost || name == "Host";
        text += name + ": " + value + "\r\n";
    }
    if (!hasHost)
        text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Only POST announces a length; for other methods the body bytes, if given, follow the head
    // with no length.
    if (method == "POST")
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < text.size();) {
        // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE. When a send fails,
        // whatever answer the peer gave is still read.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    return readShareReply(fd);
}

// Sends only a request's head (the request line and `fields`, each ending in CRLF) and reads the
// answer without ever sending the body the head announces.
inline ShareReply headOnlyRequest(std::uint16_t port, const std::string& requestLine,
                                  const std::string& fields) {
    const int fd = connectFrom(port, "127.0.0.1");
    if (fd < 0)
        return {};
    // A share that waits for the announced body never closes, so recv gives up after 60 s instead
    // of blocking the test.
    timeval deadline{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    // The trailing CRLF after `fields` ends the head.
    const std::string text =
        requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields + "\r\n";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    return readShareReply(fd);
}

// The text of a field in a share answer ('name':'value' or 'name':number), "" when absent.
inline std::string answerField(const std::string& answer, const std::string& name) {
    // Takes the first match anywhere in the text, so an earlier nested field with the same name
    // wins.
    const std::string key = "'" + name + "':";
    const std::size_t at = answer.find(key);
    if (at == std::string::npos)
        return {};
    std::size_t i = at + key.size();
    // Inside quotes, a backslash makes the next character literal, so 'it\'s' gives it's. An
    // unclosed quote runs to the end.
    if (i < answer.size() && answer[i] == '\'') {
        std::string value;
        for (++i; i < answer.size() && answer[i] != '\''; ++i) {
            if (answer[i] == '\\' && i + 1 < answer.size())
                ++i;
            value += answer[i];
        }
        return value;
    }
    // Unquoted values take digits and minus signs: 'size':-12, gives "-12". A value such as an
    // array gives "".
    std::size_t end = i;
    while (end < answer.size() &&
           (std::isdigit(static_cast<unsigned char>(answer[end])) || answer[end] == '-'))
        ++end;
    return answer.substr(i, end - i);
}

} // namespace vx::tests
