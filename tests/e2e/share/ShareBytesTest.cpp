/*
 * Drives a WiFiShare started on loopback in this process with raw HTTP, and checks every stored or
 * fetched byte against what was meant. uploadRequest builds an upload in either form, and
 * Connection sends it whole or in pieces. After each piece it waits until unreadByShare, which
 * finds the share's end of the socket among this process's descriptors, reports nothing left
 * unread. checkUpload and difference judge each answer and stored file; Tally counts cases per
 * kind, reports each damaged one with ADD_FAILURE without stopping, and prints totals in TearDown.
 * Later tests cover ranged downloads, free names for taken long names, zips of folders, and names
 * that are not UTF-8.
 */
#include "framework/archive/ZipUnpacker.hpp"
#include "support/TempHome.hpp"
#include "webserver/core/HTTPTestClient.hpp"
#include "wifishare/ShareTestClient.hpp"
#include "wifishare/WiFiShare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

// What a client sends to the share is what lands on disk, and what it fetches is what the disk
// holds, byte for byte, however the bytes travel: head and body in one write, a request cut
// anywhere, sizes about what the server's socket reads at once, several requests on one
// connection and several in one write.
namespace vx {
namespace {

namespace fs = std::filesystem;
using test::HTTPTestClient;

// What the server's socket reads at once while it waits for a request.
constexpr std::size_t kInbox = 4096;

// Draws 8 bytes at a time from a 64-bit Mersenne Twister, so the same size and seed always give
// the same bytes; the last word is cut to fit, e.g. size 10 takes one whole word and 2 bytes of
// the next.
std::string seededBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, std::min<std::size_t>(8, size - at));
    }
    return bytes;
}

// Empty when equal; else where the two first part.
std::string difference(const std::string& sent, const std::string& got) {
    // The four-iterator mismatch stops at the shorter end, so when one string is a prefix of the
    // other the offset is the shorter length: 5 bytes sent and only their first 3 stored gives
    // "first difference at byte 3".
    const auto [a, b] = std::mismatch(sent.begin(), sent.end(), got.begin(), got.end());
    if (a == sent.end() && b == got.end())
        return {};
    std::ostringstream out;
    out << "first difference at byte " << (a - sent.begin()) << " (sent " << sent.size() << " B, got "
        << got.size() << " B)";
    return out.str();
}

// A file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes the share has not yet read on the connection whose client end is `clientFd`, found at its
// own end of the connection, which lives in this process; nullopt until it is accepted.
std::optional<int> unreadByShare(int clientFd, std::uint16_t sharePort) {
    // The client end's own address; the share's accepted socket has it as its peer.
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(clientFd, reinterpret_cast<sockaddr*>(&own), &size) != 0)
        return std::nullopt;
    // The share runs in this process, so its sockets are among this process's descriptors.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return std::nullopt;
    std::optional<int> unread;
    while (dirent* entry = ::readdir(fds)) {
        // "." and ".." parse as 0 and fall under the check below.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == clientFd || fd == ::dirfd(fds))
            continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // A socket matches when it is bound to the share's port and its peer port is the client's;
        // the listening socket has no peer, so getpeername fails and it is skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != sharePort ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            peer.sin_port != own.sin_port)
            continue;
        int count = 0;
        // FIONREAD gives the bytes queued in the receive buffer that the share has not read yet.
        if (::ioctl(fd, FIONREAD, &count) == 0)
            unread = count;
        // Stops at the first matching socket; if the ioctl failed, the answer stays nullopt.
        break;
    }
    ::closedir(fds);
    return unread;
}

// A client connection that can cut what it sends into pieces, each sent once the share has read
// everything before it, so that each piece reaches the share in reads of its own.
class Connection {
public:
    // TCP_NODELAY makes each small piece leave at once instead of waiting to be coalesced with the
    // next.
    explicit Connection(std::uint16_t port) : port_(port), client_(port, 20) {
        const int on = 1;
        ::setsockopt(client_.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    HTTPTestClient& client() { return client_; }

    bool send(const std::string& bytes) { return client_.send(bytes); }

    // `cuts`: ascending offsets into `bytes` where a new piece begins.
    bool sendInPieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
        // A cut not above the previous one, or not inside the request, is skipped: 100 bytes with
        // cuts {30, 30, 150} go as bytes 0 to 29 and then 30 to 99. The last piece is sent without
        // a wait after it.
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            if (cut <= from || cut >= bytes.size())
                continue;
            if (!client_.send(bytes.substr(from, cut - from)))
                return false;
            waitUntilShareHasRead();
            from = cut;
        }
        return client_.send(bytes.substr(from));
    }

    // Pieces the share was still reading when the wait gave up: they may have met the next piece.
    int unsettled() const { return unsettled_; }

private:
    // Polls with yields until the share's socket holds nothing unread, or until 5 s pass; a
    // connection not yet accepted reads as nullopt and is waited for too.
    void waitUntilShareHasRead() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto unread = unreadByShare(client_.fd(), port_);
            if (unread && *unread == 0)
                return;
            std::this_thread::yield();
        }
        // A timeout is counted rather than failed, since the piece may still arrive correctly
        // together with the next.
        ++unsettled_;
    }

    std::uint16_t port_;
    HTTPTestClient client_;
    int unsettled_ = 0;
};

enum class Form { Multipart, Page };

const char* formName(Form form) {
    return form == Form::Multipart ? "multipart" : "page upload";
}

constexpr std::string_view kBoundary = "----VxFormBoundary7MA4YWxkTrZu0gW";

// An upload into the folder "in", as a browser's form sends it (multipart) or as the share's page
// does (the file alone, its name in a field).
struct UploadRequest {
    std::string head;
    std::string body;
    std::string bytes() const { return head + body; }
};

// Multipart wraps data in one file part between boundaries; the page form sends data as the whole
// body, with its name in X-File-Name. Either way Content-Length is the body's size, and the name
// goes in as given, so callers encode it where needed.
UploadRequest uploadRequest(std::uint16_t port, Form form, const std::string& name, const std::string& data,
                            bool expectContinue = false) {
    UploadRequest request;
    std::string fields;
    if (form == Form::Multipart) {
        request.body = "--" + std::string(kBoundary) +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                       "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" +
                       std::string(kBoundary) + "--\r\n";
        fields = "Content-Type: multipart/form-data; boundary=" + std::string(kBoundary) + "\r\n";
    } else {
        request.body = data;
        fields = "Ajaxupload: 1\r\nX-File-Name: " + name + "\r\nContent-Type: application/octet-stream\r\n";
    }
    request.head = "POST /in?type=upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                   fields + (expectContinue ? "Expect: 100-continue\r\n" : "") +
                   "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
    return request;
}

// The size of a file whose upload request is `total` bytes long, head included.
std::size_t dataSizeForRequestOf(std::uint16_t port, Form form, std::size_t total) {
    // The head's Content-Length digits grow with the data, so the overhead is recomputed from the
    // last guess and four rounds settle it; a total at or below the overhead gives 0. The overhead
    // is measured with the name "x.bin".
    std::size_t data = 0;
    for (int round = 0; round < 4; ++round) {
        const std::size_t overhead =
            uploadRequest(port, form, "x.bin", std::string(data, 'x')).bytes().size() - data;
        data = total > overhead ? total - overhead : 0;
    }
    return data;
}

// Damaged uploads by kind, each named with where it first went wrong.
class Tally {
public:
    // Every call counts one case of kind; an empty damage is a pass, and anything else is reported
    // at once with what while the test carries on.
    void add(const std::string& kind, const std::string& what, const std::string& damage) {
        auto& entry = kinds_[kind];
        ++entry.total;
        if (damage.empty())
            return;
        ++entry.damaged;
        ADD_FAILURE() << what << ": " << damage;
    }
    // One line per kind, in the map's alphabetical order.
    void print() const {
        for (const auto& [kind, entry] : kinds_)
            std::cout << "[ bytes    ] " << kind << ": " << entry.damaged << " of " << entry.total
                      << " damaged\n";
    }

private:
    struct Entry {
        int total = 0;
        int damaged = 0;
    };
    std::map<std::string, Entry> kinds_;
};

class ShareBytesTest : public ::testing::Test {
protected:
    // Each test gets its own share and empty "in" and "out" folders in a temporary home.
    void SetUp() override {
        fs::create_directories(home.documents() / "in");
        fs::create_directories(home.documents() / "out");
        share = std::make_unique<WiFiShare>(nullptr, 0, std::string("127.0.0.1"), false);
        ASSERT_TRUE(share->isRunning());
        port = share->port();
    }
    // The share is stopped before the summary is printed.
    void TearDown() override {
        share.reset();
        tally.print();
        if (unsettledPieces > 0)
            std::cout << "[ bytes    ] " << unsettledPieces
                      << " pieces were still unread when the next was sent\n";
    }

    // Reads the answer to an upload of `data` named `name`, then compares the file it stored;
    // empty when all is well, else what went wrong.
    std::string checkUpload(HTTPTestClient& client, const std::string& name, const std::string& data) {
        // Checks run in order and the first one that fails is reported. The stored file is removed
        // in every case, so that the next upload under the same name does not find it taken and
        // get a free name instead.
        const auto answer = client.readResponse();
        const fs::path stored = home.documents() / "in" / name;
        std::string damage;
        if (!answer)
            damage = "no answer";
        else if (answer->status != 200)
            damage = "answered " + std::to_string(answer->status) + " " + answer->body.substr(0, 80);
        else if (answer->field("x-saved-as") != name)
            damage = "saved as " + answer->field("x-saved-as").value_or("nothing");
        else if (!fs::exists(stored))
            damage = "answered 200 but nothing stored";
        else if (auto differs = difference(data, readFile(stored)); !differs.empty())
            damage = "answered 200, stored bytes differ: " + differs;
        std::error_code ignored;
        fs::remove(stored, ignored);
        return damage;
    }

    // One upload on a connection of its own, sent in pieces starting at `cuts` of the whole request.
    std::string uploadInPieces(Form form, const std::string& name, const std::string& data,
                               const std::vector<std::size_t>& cuts) {
        // A fresh connection per call, so each plan starts on a share that has read nothing of it
        // yet.
        Connection connection(port);
        const bool sent = connection.sendInPieces(uploadRequest(port, form, name, data).bytes(), cuts);
        unsettledPieces += connection.unsettled();
        if (!sent)
            return "the share stopped taking the request";
        return checkUpload(connection.client(), name, data);
    }

    tests::TempHome home;
    std::unique_ptr<WiFiShare> share;
    std::uint16_t port = 0;
    Tally tally;
    int unsettledPieces = 0;
};

// Sizes of files about the share's buffers: the inbox, a page, a 32 KiB and a 64 KiB block, and
// whole requests of one inbox and a little more or less.
std::vector<std::size_t> sizesAboutTheBuffers(std::uint16_t port, Form form) {
    std::vector<std::size_t> sizes = {1,     100,   2000,  4095,  4096,   4097,   8191,
                                      8192,  8193,  16384, 32440, 32767,  32768,  32769,
                                      32808, 65535, 65536, 65537, 200000, 1 << 20};
    // Request totals around one and two inboxes, turned into file sizes for this form.
    for (const std::size_t total : {kInbox - 1, kInbox, kInbox + 1, 2 * kInbox, 2 * kInbox + 1})
        sizes.push_back(dataSizeForRequestOf(port, form, total));
    return sizes;
}

// Every size on a connection of its own, the whole request in one send.
TEST_F(ShareBytesTest, UploadsWithHeadAndBodyInOneWriteAreStoredWhole) {
    for (const Form form : {Form::Multipart, Form::Page}) {
        const std::string kind = std::string(formName(form)) + ", head and body in one write";
        for (const std::size_t size : sizesAboutTheBuffers(port, form)) {
            const std::string name = "one-" + std::to_string(size) + ".bin";
            // The form is part of the seed, so the two forms send different bytes for the same
            // size.
            const std::string data = seededBytes(size, size * 2 + static_cast<int>(form));
            Connection connection(port);
            ASSERT_TRUE(connection.send(uploadRequest(port, form, name, data).bytes()));
            tally.add(kind, kind + ", " + std::to_string(size) + " B",
                      checkUpload(connection.client(), name, data));
        }
    }
}

// As curl sends a large form: the head alone, the body once the share said to go on.
TEST_F(ShareBytesTest, UploadsWhoseBodyFollowsAContinueAreStoredWhole) {
    for (const Form form : {Form::Multipart, Form::Page}) {
        const std::string kind = std::string(formName(form)) + ", body after 100 Continue";
        // From one byte up to 5 MiB.
        for (const std::size_t size : std::vector<std::size_t>{1, kInbox, 65536, 200000, 1 << 20, 5 << 20}) {
            const std::string name = "continue-" + std::to_string(size) + ".bin";
            const std::string data = seededBytes(size, size * 3 + static_cast<int>(form));
            const UploadRequest request = uploadRequest(port, form, name, data, /*expectContinue=*/true);
            Connection connection(port);
            // The head goes alone first; the share has to answer 100 before the body is sent.
            ASSERT_TRUE(connection.send(request.head));
            const auto goOn = connection.client().readResponse(/*headRequest=*/true);
            ASSERT_TRUE(goOn) << kind << ", " << size << " B";
            EXPECT_EQ(goOn->status, 100) << kind << ", " << size << " B";
            ASSERT_TRUE(connection.send(request.body));
            tally.add(kind, kind + ", " + std::to_string(size) + " B",
                      checkUpload(connection.client(), name, data));
        }
    }
}

// A small request cut in two at every byte, and sent a byte at a time.
TEST_F(ShareBytesTest, SmallUploadsCutAtEveryByteAreStoredWhole) {
    for (const Form form : {Form::Multipart, Form::Page}) {
        const std::string kind = std::string(formName(form)) + ", cut in two";
        // Sizes 0, 1 and 40 keep every request small enough to cut at each byte.
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
            if (form == Form::Multipart && size == 0)
                continue; // a form always holds its boundaries
            const std::string name = "cut-" + std::to_string(size) + ".bin";
            const std::string data = seededBytes(size, size + 11);
            const std::size_t total = uploadRequest(port, form, name, data).bytes().size();
            // Cutting at every byte opens one connection per byte of the request, so only requests
            // of up to 400 bytes are cut this way.
            ASSERT_LE(total, 400u) << "cut at every byte is for small requests";
            // Each cut splits the request into exactly two pieces.
            for (std::size_t cut = 1; cut < total; ++cut)
                tally.add(kind,
                          kind + " at byte " + std::to_string(cut) + " of " + std::to_string(total) +
                              ", file " + std::to_string(size) + " B",
                          uploadInPieces(form, name, data, {cut}));
            // Offset 0 is skipped by sendInPieces, so offsets 0 to total-1 send each byte as a
            // piece of its own, with a wait after each.
            std::vector<std::size_t> everyByte(total);
            for (std::size_t i = 0; i < total; ++i)
                everyByte[i] = i;
            tally.add(std::string(formName(form)) + ", a byte per write",
                      std::string(formName(form)) + ", a byte per write, file " + std::to_string(size) + " B",
                      uploadInPieces(form, name, data, everyByte));
        }
    }
}

// Large requests cut where the share's buffers end or begin (the end of the head, one inbox, the
// blocks of a file) and at random offsets.
TEST_F(ShareBytesTest, LargeUploadsInPiecesAreStoredWhole) {
    // A fixed seed, so the random plans are the same on each run.
    std::mt19937_64 random(42);
    for (const Form form : {Form::Multipart, Form::Page}) {
        for (const std::size_t size : {std::size_t{4095}, kInbox, std::size_t{4097}, std::size_t{32768},
                                       std::size_t{65536}, std::size_t{200000}, std::size_t{1} << 20}) {
            const std::string name = "pieces-" + std::to_string(size) + ".bin";
            const std::string data = seededBytes(size, size * 5 + static_cast<int>(form));
            const UploadRequest request = uploadRequest(port, form, name, data);
            const std::size_t total = request.head.size() + request.body.size();
            const std::size_t head = request.head.size();
            const std::string fileAt = form == Form::Multipart ? " (file from byte " : " (body from byte ";
            // Where the file's bytes start in the request: after the multipart part's head, or
            // right after the HTTP head for the page form.
            const std::size_t dataStart = head + (form == Form::Multipart ? request.body.find(data) : 0);

            // Cuts at and around the end of the head and of one inbox.
            std::vector<std::pair<std::string, std::vector<std::size_t>>> plans = {
                {"at the end of the head", {head}},
                {"one byte into the body", {head + 1}},
                {"one byte before the body", {head - 1}},
                {"at one inbox", {kInbox}},
                {"one byte after one inbox", {kInbox + 1}},
                {"at one inbox after the head", {head + kInbox}},
                {"one inbox into the file and every 32 KiB after", {}},
            };
            // Cuts one inbox into the file and every 8 inboxes (32 KiB) after, up to 64 of them:
            // for a 200000-byte page upload with a head of H bytes, at H+4096, H+36864, H+69632
            // and so on.
            for (std::size_t at = dataStart + kInbox; at < total && plans.back().second.size() < 64;
                 at += 8 * kInbox)
                plans.back().second.push_back(at);
            for (int draw = 0; draw < 4; ++draw) {
                std::vector<std::size_t> cuts;
                // Even draws take pieces of up to 80 KiB, odd draws up to three inboxes (12 KiB).
                std::uniform_int_distribution<std::size_t> piece(1, draw % 2 ? 3 * kInbox : 80 * 1024);
                // At most 40 cuts; when the first draw already reaches past the end, the request
                // goes in one piece.
                for (std::size_t at = piece(random); at < total && cuts.size() < 40; at += piece(random))
                    cuts.push_back(at);
                std::string label = cuts.empty() ? "nowhere (one piece)" : "at random offsets";
                for (std::size_t i = 0; i < cuts.size(); ++i)
                    label += (i ? "," : " ") + std::to_string(cuts[i]);
                plans.emplace_back(std::move(label), std::move(cuts));
            }
            // Each plan runs on a connection of its own through uploadInPieces.
            for (const auto& [label, cuts] : plans) {
                const std::string kind = std::string(formName(form)) + ", in pieces";
                tally.add(kind,
                          kind + ", file " + std::to_string(size) + " B" + fileAt +
                              std::to_string(dataStart) + "), cut " + label,
                          uploadInPieces(form, name, data, cuts));
            }
        }
    }
}

// One connection carries one request after another, uploads and downloads of what they stored.
TEST_F(ShareBytesTest, KeepAliveUploadsAndTheirDownloadsMatch) {
    // Every upload and download below shares this connection, so each answer must end exactly
    // where the next one begins.
    Connection connection(port);
    int index = 0;
    for (const std::size_t size :
         {std::size_t{100}, kInbox, std::size_t{70000}, std::size_t{1}, std::size_t{200000},
          std::size_t{32768}, std::size_t{3000}, std::size_t{65536}}) {
        for (const Form form : {Form::Page, Form::Multipart}) {
            const std::string name = "kept-" + std::to_string(index++) + ".bin";
            // index has already been advanced, so the first seed is 7919.
            const std::string data = seededBytes(size, static_cast<std::uint64_t>(index) * 7919);
            ASSERT_TRUE(connection.send(uploadRequest(port, form, name, data).bytes()));
            const auto answer = connection.client().readResponse();
            const std::string what = std::string(formName(form)) + " #" + std::to_string(index) +
                                     " on one connection, " + std::to_string(size) + " B";
            ASSERT_TRUE(answer) << what;
            std::string damage;
            if (answer->status != 200)
                damage = "answered " + std::to_string(answer->status);
            else
                damage = difference(data, readFile(home.documents() / "in" / name));
            tally.add(std::string(formName(form)) + ", keep-alive", what, damage);

            // The download follows each upload on the same connection.
            ASSERT_TRUE(connection.send("GET /in/" + name + "?type=file HTTP/1.1\r\nHost: 127.0.0.1:" +
                                        std::to_string(port) + "\r\n\r\n"));
            const auto download = connection.client().readResponse();
            ASSERT_TRUE(download) << what;
            EXPECT_EQ(download->status, 200) << what;
            // Compared with the file on disk, so the download is checked even when the upload was
            // damaged.
            const std::string fetched = difference(readFile(home.documents() / "in" / name), download->body);
            EXPECT_EQ(fetched, "") << "download of " << what;
        }
    }
}

// Requests written back to back in one write: each upload stores its own bytes, whole requests
// that share one read of the share included, and a download behind them fetches what was stored.
TEST_F(ShareBytesTest, PipelinedRequestsEachKeepTheirOwnBytes) {
    struct Item {
        Form form;
        std::size_t size;
    };
    // The first batch is six small requests; the later batches include files larger than one
    // inbox.
    const std::vector<std::vector<Item>> batches = {
        {{Form::Page, 300},
         {Form::Page, 301},
         {Form::Multipart, 200},
         {Form::Page, 1},
         {Form::Multipart, 500},
         {Form::Page, 700}},
        {{Form::Page, 5000}, {Form::Multipart, 40000}, {Form::Page, 3000}, {Form::Multipart, 1}},
        {{Form::Multipart, 200000}, {Form::Page, 65536}, {Form::Page, 100}, {Form::Multipart, 32768}},
    };
    int index = 0;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        Connection connection(port);
        std::string pipeline;
        std::vector<std::pair<std::string, std::string>> sent; // name, bytes
        for (const Item& item : batches[b]) {
            const std::string name = "piped-" + std::to_string(index++) + ".bin";
            sent.emplace_back(name, seededBytes(item.size, static_cast<std::uint64_t>(index) * 104729));
            pipeline += uploadRequest(port, item.form, name, sent.back().second).bytes();
        }
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        // A download of the first file goes last, so its answer comes after every upload's.
        pipeline += "GET /in/" + sent.front().first + "?type=file HTTP/1.1\r\n" + host + "\r\n";
        ASSERT_TRUE(connection.send(pipeline));
        // Answers are read in the order the requests were written.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const auto answer = connection.client().readResponse();
            const std::string what = "pipelined upload " + std::to_string(i + 1) + " of batch " +
                                     std::to_string(b + 1) + " (" + formName(batches[b][i].form) + ", " +
                                     std::to_string(batches[b][i].size) + " B)";
            ASSERT_TRUE(answer) << what;
            std::string damage;
            if (answer->status != 200)
                damage = "answered " + std::to_string(answer->status);
            else if (answer->field("x-saved-as") != sent[i].first)
                damage = "saved as " + answer->field("x-saved-as").value_or("nothing");
            else
                damage = difference(sent[i].second, readFile(home.documents() / "in" / sent[i].first));
            tally.add("pipelined uploads", what, damage);
        }
        const auto download = connection.client().readResponse();
        ASSERT_TRUE(download) << "batch " << b + 1;
        EXPECT_EQ(download->status, 200);
        EXPECT_EQ(difference(sent.front().second, download->body), "") << "download behind batch " << b + 1;
    }
}

// Clients at once, each on its own keep-alive connection: every answer names its own upload and
// carries its own file, while the share's threads reuse their answer heads and blocks between them.
TEST_F(ShareBytesTest, ConcurrentClientsEachGetTheirOwnBytesAndAnswers) {
    constexpr int kClients = 6;
    constexpr int kRounds = 12;
    const std::vector<std::size_t> sizes = {1, 700, kInbox, 9000, 16385, 40000, 65537, 150000};
    // Rotating by client plus round gives the clients different sizes in the same round; e.g.
    // client 2 in round 3 takes sizes[5], 40000 bytes, and since 5 is odd, formOf makes it a
    // multipart form.
    const auto sizeOf = [&](int client, int round) {
        return sizes[std::size_t(client + round) % sizes.size()];
    };
    const auto formOf = [](int client, int round) {
        return (client + round) % 2 ? Form::Multipart : Form::Page;
    };
    // What went wrong in each round of each client; empty where nothing did.
    std::vector<std::vector<std::string>> damage(kClients, std::vector<std::string>(kRounds));
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            Connection connection(port);
            const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
            for (int round = 0; round < kRounds; ++round) {
                std::string& how = damage[c][round];
                const std::size_t size = sizeOf(c, round);
                const std::string name = "client" + std::to_string(c) + "-" + std::to_string(round) + ".bin";
                // The seed differs for every client and round, so no two uploads share bytes.
                const std::string data = seededBytes(size, static_cast<std::uint64_t>(c * 1000 + round));
                if (!connection.send(uploadRequest(port, formOf(c, round), name, data).bytes())) {
                    how = "the share stopped taking requests";
                    // A failed send or read ends this client's remaining rounds.
                    return;
                }
                const auto answer = connection.client().readResponse();
                if (!answer) {
                    how = "no answer to the upload";
                    return;
                }
                // Read whether or not the answer was right, since the download below is judged
                // against it.
                const std::string stored = readFile(home.documents() / "in" / name);
                if (answer->status != 200 || answer->field("x-saved-as") != name)
                    how = "answered " + std::to_string(answer->status) + ", saved as " +
                          answer->field("x-saved-as").value_or("nothing");
                else if (auto differs = difference(data, stored); !differs.empty())
                    how = "stored bytes differ: " + differs;
                // Files under 2 bytes skip the ranged download.
                if (stored.size() < 2)
                    continue;

                // The download is compared with the file as stored, whatever the upload did.
                const std::size_t from = stored.size() / 3;
                const std::string range = std::to_string(from) + "-" + std::to_string(stored.size() - 1);
                const auto download =
                    connection.client().request("GET /in/" + name + "?type=file HTTP/1.1\r\n" + host +
                                                "Range: bytes=" + range + "\r\n\r\n");
                // Joins a download problem onto an upload problem already noted.
                const std::string separator = how.empty() ? "" : "; ";
                if (!download) {
                    how += separator + "no answer to the download";
                    return;
                }
                // A ranged answer must be 206, with exactly the requested span and the full size.
                if (download->status != 206 || download->field("content-range") !=
                                                   "bytes " + range + "/" + std::to_string(stored.size()))
                    how += separator + "download answered " + std::to_string(download->status) + " " +
                           download->field("content-range").value_or("without a range");
                else if (auto differs = difference(stored.substr(from), download->body); !differs.empty())
                    how += separator + "downloaded bytes differ: " + differs;
            }
        });
    for (auto& client : clients)
        client.join();
    for (int c = 0; c < kClients; ++c)
        for (int round = 0; round < kRounds; ++round)
            tally.add("concurrent clients",
                      "client " + std::to_string(c) + ", round " + std::to_string(round) + ", " +
                          formName(formOf(c, round)) + " of " + std::to_string(sizeOf(c, round)) + " B",
                      damage[c][round]);
}

struct Part {
    std::string contentRange;
    std::string body;
};

// The parts of a multipart/byteranges body.
std::vector<Part> byteRangeParts(const std::string& body, const std::string& contentType) {
    // The delimiter is "--" plus everything after "boundary=" in the content type. Each part's
    // head runs to the first blank line and its body to the CRLF before the next delimiter.
    // Parsing stops at the closing delimiter or at a part it cannot frame, and a content type
    // without a boundary gives no parts.
    std::vector<Part> parts;
    const std::size_t equals = contentType.find("boundary=");
    if (equals == std::string::npos)
        return parts;
    // 9 is the length of "boundary=".
    const std::string delimiter = "--" + contentType.substr(equals + 9);
    std::size_t at = body.find(delimiter);
    // The closing delimiter is followed by "--", which ends the loop.
    while (at != std::string::npos && body.compare(at + delimiter.size(), 2, "--") != 0) {
        const std::size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            break;
        Part part;
        const std::string head = body.substr(at, headEnd - at);
        const std::size_t range = head.find("Content-Range: ");
        if (range != std::string::npos)
            part.contentRange = head.substr(range + 15, head.find("\r\n", range) - range - 15);
        const std::size_t next = body.find("\r\n" + delimiter, headEnd + 4);
        if (next == std::string::npos)
            break;
        part.body = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        // Skips the CRLF, so at lands on the next delimiter.
        at = next + 2;
    }
    return parts;
}

// Files of sizes about the server's buffers (the inbox, the answer buffer kept between answers, the
// size from which files are sent by the kernel, one read of a file), fetched whole one after another,
// whole in one pipelined write, and by ranges.
TEST_F(ShareBytesTest, DownloadsWholeAndByRangesMatchTheFile) {
    // Sizes 0 and 1 also cover an empty answer and a one-byte answer.
    const std::vector<std::size_t> sizes = {0,     1,     4095,  4096,  4097,   16383,  16384,
                                            16385, 65535, 65536, 65537, 200000, 524289, (1 << 20) + 3};
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::size_t size : sizes) {
        files.emplace_back("d-" + std::to_string(size) + ".bin", seededBytes(size, size * 13 + 1));
        std::ofstream(home.documents() / "out" / files.back().first, std::ios::binary) << files.back().second;
    }
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Builds a GET for a file in "out", with a Range field only when one is given.
    const auto get = [&](const std::string& name, const std::string& range = {}) {
        return "GET /out/" + name + "?type=file HTTP/1.1\r\n" + host +
               (range.empty() ? "" : "Range: " + range + "\r\n") + "\r\n";
    };

    {
        // First, each file is fetched whole, one request after another on one connection.
        Connection connection(port);
        for (const auto& [name, data] : files) {
            const auto answer = connection.client().request(get(name));
            ASSERT_TRUE(answer) << name;
            EXPECT_EQ(answer->status, 200) << name;
            EXPECT_EQ(difference(data, answer->body), "") << name << ", one after another";
        }
    }
    {
        // Then the same requests are written in one send and their answers read in order.
        Connection connection(port);
        std::string pipeline;
        for (const auto& file : files)
            pipeline += get(file.first);
        ASSERT_TRUE(connection.send(pipeline));
        for (const auto& [name, data] : files) {
            const auto answer = connection.client().readResponse();
            ASSERT_TRUE(answer) << name;
            EXPECT_EQ(answer->status, 200) << name;
            EXPECT_EQ(difference(data, answer->body), "") << name << ", pipelined";
        }
    }

    // Last, ranged requests on one more connection.
    Connection connection(port);
    for (const auto& [name, data] : files) {
        const std::size_t n = data.size();
        // Files of 0 and 1 bytes are skipped, since the ranges below assume at least two bytes.
        if (n < 2)
            continue;
        struct Range {
            std::string field;
            std::vector<std::pair<std::size_t, std::size_t>> spans; // first, last
        };
        // For n = 100 the middle range is "bytes=33-66", bytes 33 through 66.
        std::vector<Range> ranges = {
            {"bytes=0-0", {{0, 0}}},
            {"bytes=1-", {{1, n - 1}}},
            {"bytes=-1", {{n - 1, n - 1}}},
            {"bytes=" + std::to_string(n / 3) + "-" + std::to_string(2 * n / 3), {{n / 3, 2 * n / 3}}},
            {"bytes=0-" + std::to_string(n - 2), {{0, n - 2}}},
        };
        // Crosses the edge of one inbox, so only files longer than 4097 bytes get it.
        if (n > kInbox + 1)
            ranges.push_back({"bytes=4095-4096", {{4095, 4096}}});
        // For n = 100 the expected spans are 0-9, 50-59 and 95-99.
        if (n >= 100)
            ranges.push_back({"bytes=0-9,50-59,-5", {{0, 9}, {50, 59}, {n - 5, n - 1}}});
        for (const auto& range : ranges) {
            const std::string what = name + " " + range.field;
            const auto answer = connection.client().request(get(name, range.field));
            ASSERT_TRUE(answer) << what;
            EXPECT_EQ(answer->status, 206) << what;
            const auto contentRange = [&](std::pair<std::size_t, std::size_t> span) {
                return "bytes " + std::to_string(span.first) + "-" + std::to_string(span.second) + "/" +
                       std::to_string(n);
            };
            // A single span comes back as a plain body with its Content-Range field.
            if (range.spans.size() == 1) {
                const auto [first, last] = range.spans.front();
                EXPECT_EQ(answer->field("content-range"), contentRange(range.spans.front())) << what;
                EXPECT_EQ(difference(data.substr(first, last - first + 1), answer->body), "") << what;
                continue;
            }
            // Several spans come back as a multipart/byteranges body, one part per span, in order.
            const auto parts = byteRangeParts(answer->body, answer->field("content-type").value_or(""));
            ASSERT_EQ(parts.size(), range.spans.size()) << what;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const auto [first, last] = range.spans[i];
                EXPECT_EQ(parts[i].contentRange, contentRange(range.spans[i])) << what << " part " << i;
                EXPECT_EQ(difference(data.substr(first, last - first + 1), parts[i].body), "")
                    << what << " part " << i;
            }
        }
        // A range starting at n begins past the last byte.
        const auto beyond = connection.client().request(get(name, "bytes=" + std::to_string(n) + "-"));
        ASSERT_TRUE(beyond) << name;
        EXPECT_EQ(beyond->status, 416) << name << ": a range past the end";
        if (beyond->status != 416)
            return; // the connection's framing is unknown now
    }
}

// Every byte but letters and digits as %XX, as a page encodes a name it sends.
std::string percentEncoded(const std::string& text) {
    // isalnum in the default C locale keeps only ASCII letters and digits, so a space becomes %20
    // and each byte of a multibyte character is encoded alone, e.g. 0xC3 0xA9 as %C3%A9.
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Reverses percentEncoded: "a%20b" gives "a b"; a '%' without two characters after it is kept as
// is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Names of up to 255 bytes whose place is taken, and the free name the next file or folder of that
// name takes: numbered (a file before its extension, a folder at its end) and cut between
// characters to fit.
struct LongName {
    std::string name;
    std::string freeFile;
    std::string freeFolder;
};

std::vector<LongName> takenLongNames() {
    // 248 bytes, a two-byte character and ".txt", which comes to 254 bytes.
    const std::string accented = std::string(248, 'y') + "\xC3\xA9.txt";
    // Every free name adds " 2" and is cut to 255 bytes. For 251 n plus ".bin", the file becomes
    // 249 n plus " 2.bin", while the folder keeps all but the last two bytes and adds " 2". The
    // accented file name drops its two-byte character whole rather than cutting it in half.
    return {
        {std::string(251, 'n') + ".bin", std::string(249, 'n') + " 2.bin", std::string(251, 'n') + ".b 2"},
        {std::string(255, 'f'), std::string(253, 'f') + " 2", std::string(253, 'f') + " 2"},
        {accented, std::string(248, 'y') + " 2.txt", accented.substr(0, 253) + " 2"},
        {"short.txt", "short 2.txt", "short.txt 2"},
        // The extension fills the name: the number takes its end.
        {"a." + std::string(253, 'e'), "a 2." + std::string(251, 'e'), "a." + std::string(251, 'e') + " 2"},
    };
}

TEST_F(ShareBytesTest, UploadsUnderATakenLongNameArriveUnderAFittedFreeName) {
    for (const Form form : {Form::Multipart, Form::Page}) {
        for (const LongName& c : takenLongNames()) {
            SCOPED_TRACE(std::string(formName(form)) + ", " + std::to_string(c.name.size()) + "-byte name " +
                         c.name.substr(0, 12));
            // Each case starts with an empty "in", so the taken name is the only thing there.
            fs::remove_all(home.documents() / "in");
            fs::create_directories(home.documents() / "in");
            std::ofstream(home.documents() / "in" / c.name, std::ios::binary) << "the user's own";
            // 200000 bytes, seeded by name length and form.
            const std::string data = seededBytes(200000, c.name.size() + static_cast<int>(form));
            Connection connection(port);
            // The page sends the name percent-encoded in its field.
            const std::string sentName = form == Form::Page ? percentEncoded(c.name) : c.name;
            ASSERT_TRUE(connection.send(uploadRequest(port, form, sentName, data).bytes()));
            const auto answer = connection.client().readResponse();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200) << answer->body.substr(0, 80);
            // The saved name in the answer is decoded before it is compared.
            EXPECT_EQ(percentDecoded(answer->field("x-saved-as").value_or("")), c.freeFile);
            EXPECT_EQ(difference(data, readFile(home.documents() / "in" / c.freeFile)), "");
            // The file that held the name keeps its contents.
            EXPECT_EQ(readFile(home.documents() / "in" / c.name), "the user's own");
        }
    }
}

TEST_F(ShareBytesTest, NewFoldersUnderATakenLongNameAreMadeUnderAFittedFreeName) {
    // The name is taken first by a folder, then by a file.
    for (const bool takenByFolder : {true, false}) {
        for (const LongName& c : takenLongNames()) {
            SCOPED_TRACE(std::string(takenByFolder ? "a folder" : "a file") + " holds the " +
                         std::to_string(c.name.size()) + "-byte name " + c.name.substr(0, 12));
            const fs::path in = home.documents() / "in";
            fs::remove_all(in);
            fs::create_directories(in);
            // When a folder holds the name, a file inside it shows that the folder was left alone.
            const fs::path mine = takenByFolder ? in / c.name / "kept.txt" : in / c.name;
            fs::create_directories(mine.parent_path());
            std::ofstream(mine, std::ios::binary) << "the user's own";
            // The name goes percent-encoded in a form body.
            const auto answer = tests::shareRequest(port, "POST", "/in?type=createdir", {},
                                                    "name=" + percentEncoded(c.name));
            EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 80);
            ASSERT_TRUE(fs::is_directory(in / c.freeFolder));
            // The new folder is a fresh, empty one.
            EXPECT_TRUE(fs::is_empty(in / c.freeFolder));
            EXPECT_EQ(readFile(mine), "the user's own");
        }
    }
}

// A folder of a 255-byte name zipped through the share: the archive's own name is cut to fit, and
// what it holds unpacks to the folder's bytes.
TEST_F(ShareBytesTest, AZipOfAFolderWithALongNameHoldsItsBytes) {
    const std::string folder(255, 'f');
    // An empty file, one byte, one block and a byte, and 1 MiB under a 255-byte name.
    const std::map<std::string, std::string> files = {
        {"empty.bin", ""},
        {"one.bin", seededBytes(1, 1)},
        {"block.bin", seededBytes(65537, 2)},
        {std::string(251, 'x') + ".bin", seededBytes(1 << 20, 3)},
    };
    for (const auto& [name, bytes] : files) {
        fs::create_directories(home.documents() / "in" / folder);
        std::ofstream(home.documents() / "in" / folder / name, std::ios::binary) << bytes;
    }
    // A guid taken from a listing answer, used for the zip request and its status.
    const std::string guid = tests::answerField(tests::shareRequest(port, "GET", "/in?type=list").body, "guid");
    ASSERT_FALSE(guid.empty());
    const auto started = tests::shareRequest(port, "POST", "/in?type=zip&guid=" + guid, {},
                                             "f000000=" + percentEncoded(percentEncoded(folder)));
    ASSERT_EQ(started.status, 200) << started.body;
    // The status answer names the archive's path on the share's side.
    const std::string path =
        tests::answerField(tests::shareRequest(port, "GET", "/?type=status&guid=" + guid).body, "path");
    // 251 bytes of name plus ".zip" fill 255 bytes.
    EXPECT_EQ(fs::path(path).filename().string(), std::string(251, 'f') + ".zip");
    const auto archive = tests::shareRequest(port, "GET", "/?type=downloadtemp&url=" + percentEncoded(path) +
                                                              "&guid=" + guid);
    ASSERT_EQ(archive.status, 200);
    const fs::path zip = home.root() / "fetched.zip";
    std::ofstream(zip, std::ios::binary) << archive.body;
    const fs::path out = home.root() / "unpacked";
    ASSERT_TRUE(ZipUnpacker::unzipFileAtPath(zip.string(), out.string()));
    std::size_t unpacked = 0;
    // Counts every regular file in the unpacked tree, so an extra or missing entry shows.
    for (const auto& entry : fs::recursive_directory_iterator(out))
        unpacked += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(unpacked, files.size());
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(difference(bytes, readFile(out / folder / name)), "") << name.substr(0, 12);
}

// A name that is not text (bytes no character set reads, an overlong "..", half a character) is
// refused in words wherever the share would make an item of it; names of text keep their bytes
// through the upload, the listing and a zip of their folder.
TEST_F(ShareBytesTest, NamesThatAreNotTextAreRefusedAndTextNamesKeepTheirBytes) {
    // The exact words expected in each refusal.
    const std::string words = "A name must be text (valid UTF-8)";
    const fs::path in = home.documents() / "in";
    for (const std::string bad :
         {"bad\xFF\xFE.txt", "\xC0\xAE\xC0\xAE", "\xED\xA0\x80.txt", "cut\xE2\x82.txt"}) {
        SCOPED_TRACE(percentEncoded(bad));
        for (const Form form : {Form::Multipart, Form::Page}) {
            Connection connection(port);
            const std::string sentName = form == Form::Page ? percentEncoded(bad) : bad;
            ASSERT_TRUE(connection.send(uploadRequest(port, form, sentName, "data").bytes()));
            const auto answer = connection.client().readResponse();
            ASSERT_TRUE(answer);
            // Both forms are refused with 400 and these words.
            EXPECT_EQ(answer->status, 400) << formName(form);
            EXPECT_NE(answer->body.find(words), std::string::npos) << formName(form) << ": " << answer->body;
        }
        // Making a folder of a bad name is refused too, with only the words as its body.
        const auto folder =
            tests::shareRequest(port, "POST", "/in?type=createdir", {}, "name=" + percentEncoded(bad));
        EXPECT_EQ(folder.status, 400);
        EXPECT_EQ(folder.body, words);
        // Checked after each bad name, so no upload or folder creation has left anything behind.
        EXPECT_TRUE(fs::is_empty(in)) << "nothing was made";
    }

    // Valid UTF-8 names with multibyte characters, one per form, of 70000 and 3 bytes.
    const std::map<Form, std::pair<std::string, std::string>> files = {
        {Form::Multipart, {"caf\xC3\xA9 \xE2\x98\x95.txt", seededBytes(70000, 7)}},
        {Form::Page, {"na\xC3\xAFve \xF0\x9F\x93\x84.bin", seededBytes(3, 8)}},
    };
    for (const auto& [form, file] : files) {
        Connection connection(port);
        const std::string sentName = form == Form::Page ? percentEncoded(file.first) : file.first;
        ASSERT_TRUE(connection.send(uploadRequest(port, form, sentName, file.second).bytes()));
        const auto answer = connection.client().readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << formName(form) << ": " << answer->body.substr(0, 80);
        EXPECT_EQ(percentDecoded(answer->field("x-saved-as").value_or("")), file.first);
        EXPECT_EQ(difference(file.second, readFile(in / file.first)), "") << formName(form);
    }
    // A folder of a valid UTF-8 name, later looked for in the zip.
    const std::string folderName = "\xC3\xA9t\xC3\xA9";
    EXPECT_EQ(
        tests::shareRequest(port, "POST", "/in?type=createdir", {}, "name=" + percentEncoded(folderName))
            .status,
        200);
    EXPECT_TRUE(fs::is_directory(in / folderName));
    // The listing must hold each name's bytes as they were stored.
    const std::string listing = tests::shareRequest(port, "GET", "/in?type=list").body;
    for (const auto& [form, file] : files)
        EXPECT_NE(listing.find(file.first), std::string::npos) << listing;

    // A guid from the root's listing, so "in" can be zipped from the root.
    const std::string guid = tests::answerField(tests::shareRequest(port, "GET", "/?type=list").body, "guid");
    ASSERT_FALSE(guid.empty());
    const auto started = tests::shareRequest(port, "POST", "/?type=zip&guid=" + guid, {},
                                             "f000000=" + percentEncoded(percentEncoded("in")));
    ASSERT_EQ(started.status, 200) << started.body;
    const std::string path =
        tests::answerField(tests::shareRequest(port, "GET", "/?type=status&guid=" + guid).body, "path");
    const auto archive =
        tests::shareRequest(port, "GET", "/?type=downloadtemp&url=" + percentEncoded(path) + "&guid=" + guid);
    ASSERT_EQ(archive.status, 200);
    const fs::path zip = home.root() / "fetched.zip";
    std::ofstream(zip, std::ios::binary) << archive.body;
    const fs::path out = home.root() / "unpacked";
    ASSERT_TRUE(ZipUnpacker::unzipFileAtPath(zip.string(), out.string()));
    // The archive holds "in" with each file under its exact name and bytes, and the new folder
    // beside them.
    for (const auto& [form, file] : files)
        EXPECT_EQ(difference(file.second, readFile(out / "in" / file.first)), "") << formName(form);
    EXPECT_TRUE(fs::is_directory(out / "in" / folderName));
}

} // namespace
} // namespace vx
