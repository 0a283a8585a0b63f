/*
 * Runs a loopback TCP server on its own thread that answers IPP-over-HTTP requests with fixed
 * CUPS-style replies and records each one. The constructor binds a kernel-chosen port and starts
 * serve(), which accepts one connection at a time and calls handle() per HTTP request. handle()
 * reads through Connection's buffered, time-bounded reads, and respond() decodes the IPP message
 * via readFrom, builds the reply from the public fields and encodes it via writeTo. Records are
 * appended under mutex_, so requests() can copy them from the test thread. The public fields are
 * read without the lock, so set them before any request is sent.
 */
#pragma once

#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vx::tests {

// A print server on a loopback port that speaks just enough IPP over HTTP/1.1 to take jobs the way
// a CUPS scheduler does (default printer, printer list, Create-Job, Send-Document), and records
// every request with its attributes and document bytes.
class FakeIppServer {
public:
    // One recorded request: its IPP operation, the HTTP resource path, each named attribute
    // rendered as text by ippAttributeString, and the bytes that followed the IPP message in the
    // body.
    struct Request {
        ipp_op_t operation;
        std::string resource;
        // Keyed by attribute name; if a name appears in more than one group, the last one read
        // wins.
        std::map<std::string, std::string> attributes;
        // Empty when nothing follows the attributes; for Send-Document it holds the document
        // bytes.
        std::string document;
    };

    // Name given for CUPS-Get-Default; when empty, that operation answers IPP not-found.
    std::optional<std::string> defaultPrinter = "Office";
    // CUPS-Get-Printers returns each name as a printer group of its own; an empty list answers
    // not-found.
    std::vector<std::string> printers{"Office"};
    // Status code for every Create-Job reply; only IPP_STATUS_OK also adds job-id 42 and a pending
    // job-state.
    ipp_status_t createJobStatus = IPP_STATUS_OK;

    FakeIppServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0 from the value-initialised address, so bind lets the kernel pick a free
        // one, which getsockname then reads back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 8);
        // Started last, so serve() sees a listening socket and a known port.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeIppServer() {
        // serve() checks stop_ between its 50 ms polls and between requests; a connection waiting
        // in Connection::fill can hold up join while it waits on its 5 s poll.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // Copying is deleted because the thread holds this object's address.
    FakeIppServer(const FakeIppServer&) = delete;
    FakeIppServer& operator=(const FakeIppServer&) = delete;

    int port() const { return port_; }
    // Returns a snapshot copied under the lock, so the caller can read it while the server keeps
    // appending.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Bytes of one connection, each wait bounded so that a confused client cannot hang the test.
    class Connection {
    public:
        // Owns fd and closes it on destruction; buffer_ holds bytes read but not yet consumed, so
        // a read that ran past one request keeps the rest for the next.
        explicit Connection(int fd) : fd_(fd) {}
        ~Connection() { ::close(fd_); }
        // Waits at most 5 s for data, then appends one read of up to 64 KiB; returns false on
        // timeout, error or end of stream, and callers treat that as the connection being done.
        bool fill() {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            char chunk[65536];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        // Returns the text before the next CRLF and consumes both; a buffer of "A\r\nB" yields "A"
        // and keeps "B" for later calls.
        std::optional<std::string> line() {
            std::size_t end;
            while ((end = buffer_.find("\r\n")) == std::string::npos)
                if (!fill())
                    return std::nullopt;
            std::string out = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return out;
        }
        // Returns exactly count bytes, reading more as needed, or nullopt if the stream ends
        // first.
        std::optional<std::string> bytes(std::size_t count) {
            while (buffer_.size() < count)
                if (!fill())
                    return std::nullopt;
            std::string out = buffer_.substr(0, count);
            buffer_.erase(0, count);
            return out;
        }
        // Loops because send may write only part of the data; MSG_NOSIGNAL turns a closed peer
        // into an error return instead of SIGPIPE, and on any error the rest is dropped.
        void write(const std::string& data) {
            std::size_t sent = 0;
            while (sent < data.size()) {
                const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<std::size_t>(n);
            }
        }

    private:
        int fd_;
        std::string buffer_;
    };

    // Read cursor over the HTTP body for ippReadIO; after parsing, offset marks where the IPP
    // message ended and the document begins.
    struct Reader {
        const std::string* data;
        std::size_t offset = 0;
    };
    // Copies at most what remains, so it returns 0 at the end of the body.
    static ssize_t readFrom(void* context, ipp_uchar_t* buffer, size_t bytes) {
        auto* reader = static_cast<Reader*>(context);
        const std::size_t n = std::min(bytes, reader->data->size() - reader->offset);
        std::copy_n(reader->data->data() + reader->offset, n, buffer);
        reader->offset += n;
        return static_cast<ssize_t>(n);
    }
    // Appends everything to the output string and always reports the full count as written.
    static ssize_t writeTo(void* context, ipp_uchar_t* buffer, size_t bytes) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
        return static_cast<ssize_t>(bytes);
    }

    // Handles one client at a time: a second connection waits in the listen backlog of 8 until the
    // current one ends.
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The short timeout lets the loop see stop_ within 50 ms when no client is connecting.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Closed when it goes out of scope at the end of this iteration.
            Connection connection(fd);
            while (!stop_ && handle(connection)) {
            }
        }
    }

    // One HTTP request; false when the connection is done.
    bool handle(Connection& connection) {
        // An empty first line or a failed read ends the connection.
        const auto requestLine = connection.line();
        if (!requestLine || requestLine->empty())
            return false;
        std::map<std::string, std::string> headers;
        for (;;) {
            const auto header = connection.line();
            if (!header)
                return false;
            if (header->empty())
                break;
            const auto colon = header->find(':');
            std::string name = header->substr(0, colon);
            // Names are lowercased so the lookups below match however the client cased them.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Leading spaces after the colon are skipped; a repeated header keeps its last value.
            headers[name] = header->substr(header->find_first_not_of(' ', colon + 1));
        }
        // The client waits for this interim answer before it sends the body.
        if (headers.count("expect"))
            connection.write("HTTP/1.1 100 Continue\r\n\r\n");
        std::string body;
        // When the header is absent, operator[] inserts an empty value, so the test is simply
        // false.
        if (headers["transfer-encoding"] == "chunked") {
            for (;;) {
                const auto size = connection.line();
                if (!size)
                    return false;
                // The size line is hex, and stoul stops at the first non-hex character, so
                // "1a;ext" gives 26.
                const std::size_t n = std::stoul(*size, nullptr, 16);
                // A zero size ends the body; trailer lines are read and dropped up to the blank
                // line.
                if (n == 0) {
                    while (true) {
                        const auto trailer = connection.line();
                        if (!trailer || trailer->empty())
                            break;
                    }
                    break;
                }
                const auto chunk = connection.bytes(n);
                // Each chunk's data is followed by a CRLF, which line() consumes before the next
                // size line.
                if (!chunk || !connection.line())
                    return false;
                body += *chunk;
            }
        } else if (headers.count("content-length")) {
            // With neither chunked encoding nor Content-Length, the body stays empty.
            const auto all = connection.bytes(std::stoul(headers["content-length"]));
            if (!all)
                return false;
            body = *all;
        }

        // The text between the first and last space, e.g. "/printers/Office" from "POST
        // /printers/Office HTTP/1.1".
        const std::string resource = requestLine->substr(
            requestLine->find(' ') + 1, requestLine->rfind(' ') - requestLine->find(' ') - 1);
        std::string answer = respond(resource, body);
        // The HTTP status is always 200 and the IPP status travels inside the body; Content-Length
        // lets the client find the end and reuse the connection.
        connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                         std::to_string(answer.size()) + "\r\n\r\n" + answer);
        return true;
    }

    std::string respond(const std::string& resource, const std::string& body) {
        Reader reader{&body};
        ipp_t* request = ippNew();
        // Blocking read of the header and attributes up to the end-of-attributes tag;
        // reader.offset then sits on the first document byte.
        ippReadIO(&reader, readFrom, 1, nullptr, request);
        Request record{ippGetOperation(request), resource, {}, body.substr(reader.offset)};
        for (ipp_attribute_t* a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
            // Separators between groups carry no name and are skipped.
            if (!ippGetName(a))
                continue;
            // ippAttributeString writes at most the buffer's size, so longer values are cut.
            char value[1024];
            ippAttributeString(a, value, sizeof value);
            record.attributes[ippGetName(a)] = value;
        }

        // The reply carries over the request's id and version.
        ipp_t* response = ippNewResponse(request);
        switch (record.operation) {
        case IPP_OP_CUPS_GET_DEFAULT:
            if (defaultPrinter)
                ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr,
                             defaultPrinter->c_str());
            else
                ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
            break;
        case IPP_OP_CUPS_GET_PRINTERS:
            for (const auto& name : printers) {
                // A separator before each name puts each printer in its own group, so a client
                // sees N printers rather than one printer with N names.
                ippAddSeparator(response);
                ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
            }
            if (printers.empty())
                ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
            break;
        case IPP_OP_GET_PRINTER_ATTRIBUTES: {
            const std::string target = record.attributes["printer-uri"];
            const std::string name = target.substr(target.rfind('/') + 1);
            // The supported URI points back at this server's port, so a client that follows it
            // keeps talking to this server.
            const std::string uri = "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/" + name;
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                         uri.c_str());
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "uri-security-supported", nullptr,
                         "none");
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "uri-authentication-supported", nullptr,
                         "none");
            ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
            ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
            ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_LOCAL);
            break;
        }
        case IPP_OP_CREATE_JOB:
            ippSetStatusCode(response, createJobStatus);
            if (createJobStatus == IPP_STATUS_OK) {
                ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 42);
                ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
            }
            break;
        // Other operations, Send-Document among them, get a reply with no added attributes; their
        // requests are still recorded below.
        default:
            break;
        }
        std::string out;
        // ippWriteIO continues from the message's state, so resetting it to idle makes it write
        // the whole reply from the header.
        ippSetState(response, IPP_STATE_IDLE);
        ippWriteIO(&out, writeTo, 1, nullptr, response);
        ippDelete(response);
        ippDelete(request);
        {
            std::lock_guard lock(mutex_);
            // Recorded only after the reply is built, under the same lock that requests() takes.
            requests_.push_back(std::move(record));
        }
        return out;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

} // namespace vx::tests
