#include "webserver/core/HTTPConnectionSupport.hpp"
#include "webserver/core/HTTPServer.hpp"
#include "webserver/http/HTTPMessage.hpp"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

// Request heads and bodies come from anyone on the network. Any bytes must be parsed or refused
// without harm, no path they name may leave the document root, and a live connection fed the same
// bytes must answer or close without crashing the server.
namespace {

namespace fs = std::filesystem;

struct Server {
    fs::path root;
    std::shared_ptr<vx::HTTPServer> server;
    std::uint16_t port = 0;

    Server() {
        root = fs::temp_directory_path() / ("vx-fuzz-http-" + std::to_string(::getpid()));
        fs::create_directories(root / "sub");
        std::ofstream(root / "index.html") << "<html>index</html>";
        std::ofstream(root / "ten.txt") << "0123456789";
        std::ofstream(root / "sub" / "index.htm") << "sub";
        server = vx::HTTPServer::create();
        server->setDocumentRoot(root.string());
        server->setInterface("127.0.0.1");
        if (!server->start())
            std::abort();
        port = server->listeningPort();
    }
};

// Made once and kept for the whole run: the server's queues outlive every input.
Server& liveServer() {
    static Server* instance = new Server;
    return *instance;
}

void checkParsing(std::string_view bytes) {
    // The first byte picks where the input is cut, so that split lines are covered too.
    const std::size_t cut = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % (bytes.size() + 1);
    vx::HTTPMessage request;
    if (request.appendData(bytes.substr(0, cut)) && request.appendData(bytes.substr(cut)) &&
        request.isHeaderComplete()) {
        (void)request.messageData();
        if (auto range = request.headerField("Range")) {
            const auto parsed = vx::parseRangeRequest(*range, bytes.size());
            for (const auto& r : parsed.ranges)
                if (r.length == 0 || r.location + r.length > bytes.size())
                    std::abort();
        }
        if (auto target = vx::splitRequestTarget(request.url()); target && target->query)
            (void)vx::parseFormParams(*target->query);
        const std::string root = liveServer().root.string();
        if (auto path = vx::filePathBelowRoot(root, request.url(), true, {"index.html"}))
            if (path->compare(0, root.size(), root) != 0)
                std::abort();
    }
    (void)vx::parseChunkSizeLine(bytes);
}

void sendToServer(std::string_view bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(liveServer().port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // End of input: the server finishes what it can and closes.
        ::shutdown(fd, SHUT_WR);
        char sink[65536];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkParsing(bytes);
    sendToServer(bytes);
    return 0;
}
