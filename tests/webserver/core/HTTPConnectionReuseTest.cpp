/*
 * Stresses one server whose connections all run on a core it was started pinned to, with eight
 * client threads each sending seeded random batches of pipelined requests. A Client builds each
 * request together with its exact ExpectedAnswer, sends the batch in one or several writes and
 * then checks the answers in order. ReuseHandler's answers repeat describe() of the request head,
 * often made later on a worker thread, so an answer made from a head that had been reused for
 * another request shows up as a wrong body. A second test checks that a response announcing its
 * data early adds no extra answer to the connection.
 */
#include "ExpectedAnswer.hpp"
#include "HTTPServerFixture.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "support/PinnedToOneCore.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// The server reuses memory from request to request and from answer to answer: one answer head per
// thread, one request head per connection with its query's fields, spare read and write packets,
// a kept answer buffer. Many connections on one thread, each with keep-alive and pipelined requests
// of every kind, must each get exactly the answers their own requests ask for.
namespace vx::test::reuse {

// The request as the handler sees it when the answer is made: method, target, path, the query's
// fields, and the request's own "X-" fields.
std::string describe(const HTTPRequestHead& head) {
    // The path line is "-" when the head has no path. Each query field is "key=value", or "key!"
    // when its value is null. The sent X- fields come last.
    std::string text = head.method + " " + head.target + "\n" + head.path.value_or("-") + "\n";
    for (const auto& [key, value] : head.query)
        text += key + (value ? "=" + *value : "!") + "\n";
    // Only "X-" fields are listed, so Host and the framing fields never enter the text.
    for (const auto& [name, value] : head.message.allHeaderFields())
        if (name.starts_with("X-"))
            text += name + ": " + value + "\n";
    return text;
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// An answer with a status and fields of its own: the query's keys beginning with "h" become fields
// "X-" key, so that answers differ in how many fields they carry and how long these are.
class FieldsResponse : public HTTPDataResponse {
public:
    // Only query keys beginning with 'h' that have a value become fields. The map keeps one field
    // per name.
    FieldsResponse(const std::string& body, const FormParams& query, std::int32_t status)
        : HTTPDataResponse(bytesOf(body)), status_(status) {
        for (const auto& [key, value] : query)
            if (key.starts_with('h') && value)
                fields_["X-" + key] = *value;
    }
    std::int32_t status() override { return status_; }
    std::map<std::string, std::string> httpHeaders() override { return fields_; }

private:
    std::int32_t status_;
    std::map<std::string, std::string> fields_;
};

// Where answers made later are made: a thread other than the connections'.
const std::shared_ptr<platform::dispatch::DispatchQueue>& worker() {
    // A function-local static, so one worker thread is created on first use and then shared by
    // every response for the rest of the run.
    static const auto queue = platform::dispatch::DispatchQueue::createWithOwnThread("reuse-test.worker");
    return queue;
}

// An answer whose head waits until the worker says it may go; it is made then, from the head the
// exchange still refers to.
class LaterResponse : public HTTPResponse, public std::enable_shared_from_this<LaterResponse> {
public:
    // head_ is a reference, not a copy: the body is made later from the head as it stands then. If
    // the connection had reused that head for a later request, the answer would describe the wrong
    // request.
    LaterResponse(const HTTPRequestHead& head, std::weak_ptr<HTTPResponseConnection> connection)
        : head_(head), connection_(std::move(connection)) {}

    // Runs on the worker and holds only a weak pointer, so a response the connection has already
    // dropped is skipped. ready_ is set before the connection is told, so that its next question
    // about the head gets false.
    void release() {
        worker()->async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->ready_ = true;
                if (const auto connection = self->connection_.lock())
                    connection->responseHasAvailableData(self.get());
            }
        });
    }

    // The body is made only once, the first time the head may go. Later calls keep it, so its
    // length stays fixed once announced.
    bool delayResponeHeaders() override {
        if (!ready_)
            return true;
        if (!made_) {
            made_ = true;
            body_ = "later\n" + describe(head_);
        }
        return false;
    }
    std::uint64_t contentLength() override { return body_.size(); }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = offset; }
    // substr stops at the end, so asking past the end gives only the bytes left, and offset_ never
    // passes the body's size.
    ResponseData readDataOfLength(std::uint32_t length) override {
        const auto piece = std::string_view(body_).substr(offset_, length);
        offset_ += piece.size();
        return std::make_shared<const Bytes>(piece.begin(), piece.end());
    }
    bool isDone() override { return offset_ >= body_.size(); }

private:
    const HTTPRequestHead& head_;
    std::weak_ptr<HTTPResponseConnection> connection_;
    std::atomic<bool> ready_{false};
    bool made_ = false;
    std::string body_;
    std::uint64_t offset_ = 0;
};

// The bytes of a streamed answer's piece `index`, after its first piece (the request it answers).
Bytes streamPiece(std::uint32_t seed, std::uint32_t index) {
    // The seed and index alone fix the bytes, so the client builds the same piece to compare. For
    // example, seed 1001 and index 1 give a generator state of 1001 * 7919 + 1 = 7926920. Pieces
    // are 1 to 6000 bytes long.
    std::minstd_rand random(seed * 7919u + index);
    Bytes piece(1 + random() % 6000);
    for (auto& byte : piece)
        byte = static_cast<std::uint8_t>(random());
    return piece;
}

// A chunked answer the worker makes piece by piece, as a zip is made while it is sent: the
// connection is told of each piece and serves its other connections between them.
class StreamResponse : public HTTPResponse, public std::enable_shared_from_this<StreamResponse> {
public:
    StreamResponse(const HTTPRequestHead& head, std::uint32_t seed, std::uint32_t count,
                   std::weak_ptr<HTTPResponseConnection> connection)
        : seed_(seed), count_(count), connection_(std::move(connection)) {
        // Piece 0 is made at once from the head while it still describes this request; the worker
        // makes pieces 1 and on.
        pieces_.push_back(std::make_shared<const Bytes>(bytesOf("stream\n" + describe(head))));
    }

    // Each task makes one piece, tells the connection, and only then schedules the next. The
    // worker thus interleaves with other work instead of making the whole answer in one go.
    void makeNext(std::uint32_t index) {
        worker()->async([weak = weak_from_this(), index] {
            const auto self = weak.lock();
            if (!self)
                return;
            {
                // The piece is added and made_ is raised under the lock that readDataOfLength and
                // isDone also take. The lock is released before the connection is told.
                std::lock_guard lock(self->lock_);
                self->pieces_.push_back(std::make_shared<const Bytes>(streamPiece(self->seed_, index)));
                self->made_ = index + 1;
            }
            if (const auto connection = self->connection_.lock())
                connection->responseHasAvailableData(self.get());
            // The task holds a strong self while it runs, so the chain stops only when a task
            // finds the response gone or the count reached.
            if (index + 1 < self->count_)
                self->makeNext(index + 1);
        });
    }

    // A chunked answer gives no length and cannot be positioned, so these report zero and ignore
    // the offset.
    std::uint64_t contentLength() override { return 0; }
    std::uint64_t offset() override { return 0; }
    void setOffset(std::uint64_t) override {}
    bool isChunked() override { return true; }
    // Gives nullptr when the worker has not made the next piece yet. Otherwise it hands out the
    // oldest piece and drops it.
    ResponseData readDataOfLength(std::uint32_t) override {
        std::lock_guard lock(lock_);
        if (pieces_.empty())
            return nullptr;
        auto piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }
    // Done only once all count_ pieces are made and every one has been handed out.
    bool isDone() override {
        std::lock_guard lock(lock_);
        return made_ == count_ && pieces_.empty();
    }

private:
    const std::uint32_t seed_;
    const std::uint32_t count_;
    std::weak_ptr<HTTPResponseConnection> connection_;
    std::mutex lock_;
    std::deque<std::shared_ptr<const Bytes>> pieces_;
    std::uint32_t made_ = 1; // the first piece is made with the answer
};

// An answer that says it has bytes before the connection has asked for its head, as one made off the
// connection's thread may (a password checked, a folder removed, before the head is asked for).
class EarlyResponse : public HTTPDataResponse {
public:
    // The connection is told of data from the constructor, before the exchange has even returned
    // this response, let alone before its head is asked for.
    explicit EarlyResponse(HTTPRequestContext& context) : HTTPDataResponse(bytesOf("early body")) {
        if (const auto connection = context.responseConnection().lock())
            connection->responseHasAvailableData(this);
    }
};

// POST bodies are echoed behind the request they came with; GET "/q/STATUS..." answers the request
// with that status and the fields the query names; "/later..." answers it once the worker lets it,
// "/stream?seed=S&pieces=N" in N pieces the worker makes. Other GET and HEAD go to the files.
class ReuseHandler : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPRequestExchange> handleRequest(HTTPRequestHead& head) override {
        // Every POST is echoed, whatever its path.
        if (head.method == "POST")
            return std::make_unique<Echo>(head);
        const std::string path = head.path.value_or("");
        // The three characters after "/q/" give the status: "/q/404/abc" gives 404. head is
        // captured by reference and read when the answer is made.
        if (path.starts_with("/q/"))
            return HTTPRequestExchange::responding([&head, status = std::stoi(path.substr(3, 3))](
                                                       HTTPRequestContext&) -> std::shared_ptr<HTTPResponse> {
                return std::make_shared<FieldsResponse>(describe(head), head.query, status);
            });
        if (path == "/early")
            return HTTPRequestExchange::responding(
                [](HTTPRequestContext& context) { return std::make_shared<EarlyResponse>(context); });
        if (path.starts_with("/later"))
            return HTTPRequestExchange::responding([&head](HTTPRequestContext& context) {
                auto answer = std::make_shared<LaterResponse>(head, context.responseConnection());
                answer->release();
                return answer;
            });
        if (path == "/stream")
            return HTTPRequestExchange::responding([&head](HTTPRequestContext& context) {
                // Looks up the key in the query and parses its value. The client always sends both
                // seed and pieces with values.
                const auto number = [&](std::string_view key) {
                    const auto found = head.query.find(key);
                    return static_cast<std::uint32_t>(std::stoul(found->second.value()));
                };
                auto answer = std::make_shared<StreamResponse>(head, number("seed"), number("pieces"),
                                                               context.responseConnection());
                // With one piece the first piece is the whole answer and the worker is never used.
                if (number("pieces") > 1)
                    answer->makeNext(1);
                return answer;
            });
        return nullptr;
    }

private:
    class Echo : public HTTPRequestExchange {
    public:
        explicit Echo(const HTTPRequestHead& head) : head_(head) {}
        // Pieces arrive in order, from chunked or Content-Length bodies alike, and are kept whole
        // for the answer.
        void bodyData(std::span<const std::uint8_t> piece) override {
            body_.insert(body_.end(), piece.begin(), piece.end());
        }
        // describe() is taken only when the answer is asked for, after the whole body has arrived,
        // so it shows the head as it is then.
        std::shared_ptr<HTTPResponse> response(HTTPRequestContext&) override {
            Bytes answer = bytesOf(describe(head_));
            answer.insert(answer.end(), body_.begin(), body_.end());
            return std::make_shared<HTTPDataResponse>(std::move(answer));
        }

    private:
        const HTTPRequestHead& head_;
        Bytes body_;
    };
};

// An answer of several ranges carries them as parts, in order: their Content-Range and bytes; its
// boundary is the server's choice.
struct Exchange {
    // The expected answer; for several ranges its body and its Content-Type and Content-Length are
    // finished in check, once the boundary is read.
    ExpectedAnswer answer;
    // Each part pairs its Content-Range value with its bytes, in the order they are sent.
    std::vector<std::pair<std::string, std::string>> parts;
};

struct File {
    // Percent-encoded, as sent in the request line: "/with%20space.bin" names the file written as
    // "with space.bin".
    std::string target; // encoded
    std::string bytes;
};

// Each character is taken from the alphabet by the generator's value modulo the alphabet's size.
std::string randomText(std::minstd_rand& random, std::size_t length, std::string_view alphabet) {
    std::string text(length, ' ');
    for (auto& c : text)
        c = alphabet[random() % alphabet.size()];
    return text;
}

// Any byte value is possible, zero included, so bodies and files are not text.
std::string randomBytes(std::minstd_rand& random, std::size_t length) {
    std::string bytes(length, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The query's fields as the server decodes them, and the query's text.
struct Query {
    std::string text;
    std::map<std::string, std::optional<std::string>> fields;
};

Query randomQuery(std::minstd_rand& random) {
    // Each pair is the key as sent and the key as decoded; "k%20x" must reach the handler as "k
    // x". The h keys also become answer fields.
    static const std::pair<std::string, std::string> keys[] = {
        {"a", "a"},
        {"b", "b"},
        {"guid", "guid"},
        {"type", "type"},
        {"h1", "h1"},
        {"h22", "h22"},
        {"hLongFieldNameThatTheHeadHasRarely", "hLongFieldNameThatTheHeadHasRarely"},
        {"k%20x", "k x"},
        {"zz", "zz"},
    };
    Query query;
    // From zero to nine fields; zero gives an empty query text.
    const std::size_t count = random() % 10;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            query.text += '&';
        const auto& [sent, key] = keys[random() % std::size(keys)];
        // Values are 1 to 300 characters long about a quarter of the time, and 1 to 20 otherwise.
        const std::size_t length = 1 + random() % (random() % 4 == 0 ? 300 : 20);
        std::string value = randomText(random, length, kLetters);
        std::optional<std::string> decoded = value;
        switch (random() % 8) {
        case 0: // escaped letters
            value += "%41%62";
            *decoded += "Ab";
            break;
        // Applied only to keys that do not begin with 'h'.
        case 1: // an escape that is no escape: the value is null
            if (!key.starts_with('h')) {
                value += "%G1";
                decoded.reset();
            }
            break;
        // A bare value with no '=' is sent but not recorded, so the server must not list it as a
        // field. The '&' before it has already been added.
        case 2: // not a field at all
            query.text += value;
            continue;
        default:
            break;
        }
        query.text += sent + "=" + value;
        // A key drawn twice keeps its last value here, so the server is expected to keep the later
        // one too: "a=x&a=y" gives a=y.
        query.fields[key] = decoded;
    }
    return query;
}

// What describe() gives for the request.
std::string described(const std::string& method, const std::string& target, const std::string& path,
                      const Query& query, const std::map<std::string, std::string>& xFields) {
    // Mirrors describe() on the client's side, from the target and path as sent and the query as
    // decoded.
    std::string text = method + " " + target + "\n" + path + "\n";
    for (const auto& [key, value] : query.fields)
        text += key + (value ? "=" + *value : "!") + "\n";
    for (const auto& [name, value] : xFields)
        text += name + ": " + value + "\n";
    return text;
}

class Client {
public:
    // files_ is a reference, so the vector must outlive the Client; the test keeps it alive until
    // every thread is joined.
    Client(std::uint16_t port, std::uint32_t seed, const std::vector<File>& files)
        : connection_(port), random_(seed), seed_(seed), files_(files) {}

    // Sends `batches` runs of pipelined requests and checks every answer; false at the first wrong one.
    bool run(int batches) {
        for (int batch = 0; batch < batches; ++batch) {
            std::vector<Exchange> exchanges;
            std::string bytes;
            // From one to five requests, but a batch is cut short once the next request would pass
            // 48 KiB. The first request is always taken, however large it is.
            const std::size_t wanted = 1 + random_() % 5;
            while (exchanges.size() < wanted) {
                Exchange next = makeExchange();
                if (!exchanges.empty() && bytes.size() + next.answer.request.size() > 48 * 1024)
                    break;
                bytes += next.answer.request;
                exchanges.push_back(std::move(next));
            }
            // In one write, or cut anywhere into a few.
            std::vector<std::size_t> cuts{0, bytes.size()};
            for (std::size_t extra = random_() % 3; extra > 0; --extra)
                cuts.push_back(random_() % (bytes.size() + 1));
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
                if (!connection_.send(bytes.substr(cuts[i], cuts[i + 1] - cuts[i]))) {
                    ADD_FAILURE() << "connection " << seed_ << " could not send";
                    return false;
                }
            // Answers are read only after the whole batch is sent, so the server has pipelined
            // requests waiting. They are checked in the order the requests were sent.
            for (auto& exchange : exchanges)
                if (!check(exchange))
                    return false;
        }
        return true;
    }

private:
    HTTPTestClient connection_;
    std::minstd_rand random_;
    std::uint32_t seed_;
    const std::vector<File>& files_;
    std::uint32_t streams_ = 0;

    // Fields of the request's own: none to many, short and long; the "X-" ones come back described.
    std::string requestFields(std::map<std::string, std::string>& xFields) {
        // Host is fixed. Up to eleven X- fields follow: the first may be up to 3000 characters
        // long and the rest up to 40. The index in each name keeps the names distinct within a
        // request.
        std::string text = "Host: 127.0.0.1\r\n";
        const std::size_t count = random_() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name =
                "X-F" + std::to_string(i) + "-" + randomText(random_, random_() % 30, kLetters);
            const std::string value = randomText(random_, 1 + random_() % (i == 0 ? 3000 : 40), kLetters);
            xFields[name] = value;
            text += name + ": " + value + "\r\n";
        }
        return text;
    }

    Exchange makeExchange() {
        Exchange exchange;
        std::map<std::string, std::string> xFields;
        // Choices 0 to 2 ask for a file, 3 to 5 go to /q, 6 to /later, 7 to /stream, and 8 and 9
        // POST.
        const auto choice = random_() % 10;
        if (choice < 3) {
            const auto& file = files_[random_() % files_.size()];
            fileExchange(exchange, file);
            return exchange;
        }
        const Query query = randomQuery(random_);
        const std::string fields = requestFields(xFields);
        const auto withQuery = [&](const std::string& path) {
            // When the query is empty, half the requests still end in a bare "?", which must add
            // no fields. A nonempty query is always sent, and then no random number is drawn.
            return query.text.empty() && random_() % 2 ? path : path + "?" + query.text;
        };
        if (choice < 6) {
            static const int statuses[] = {200, 200, 201, 404, 500, 203};
            exchange.answer.status = statuses[random_() % std::size(statuses)];
            // The path line expected is the path as sent, with "%20x" still encoded.
            const std::string path = "/q/" + std::to_string(exchange.answer.status) + "/" +
                                     randomText(random_, random_() % 40, kLetters) + "%20x";
            const std::string target = withQuery(path);
            exchange.answer.request = "GET " + target + " HTTP/1.1\r\n" + fields + "\r\n";
            exchange.answer.body = described("GET", target, path, query, xFields);
            // The X- fields expected are the ones FieldsResponse makes: only h keys with a value.
            exchange.answer.fields = {{"Accept-Ranges", "bytes"},
                                      {"Content-Length", std::to_string(exchange.answer.body.size())}};
            for (const auto& [key, value] : query.fields)
                if (key.starts_with('h') && value)
                    exchange.answer.fields.emplace_back("X-" + key, *value);
        } else if (choice < 7) {
            const std::string path = "/later/" + randomText(random_, random_() % 20, kLetters);
            const std::string target = withQuery(path);
            exchange.answer.request = "GET " + target + " HTTP/1.1\r\n" + fields + "\r\n";
            exchange.answer.body = "later\n" + described("GET", target, path, query, xFields);
            exchange.answer.fields = {{"Accept-Ranges", "bytes"},
                                      {"Content-Length", std::to_string(exchange.answer.body.size())}};
        } else if (choice < 8) {
            // Unique per connection and stream while a connection makes fewer than 1000 streams:
            // connection 3's second stream gets seed 3002.
            const std::uint32_t seed = seed_ * 1000 + ++streams_;
            const std::uint32_t pieces = 1 + random_() % 12;
            const std::string target =
                "/stream?seed=" + std::to_string(seed) + "&pieces=" + std::to_string(pieces);
            exchange.answer.request = "GET " + target + " HTTP/1.1\r\n" + fields + "\r\n";
            Query streamQuery;
            // The handler sees only these two keys, so they are written out directly.
            streamQuery.fields = {{"pieces", std::to_string(pieces)}, {"seed", std::to_string(seed)}};
            exchange.answer.body = "stream\n" + described("GET", target, "/stream", streamQuery, xFields);
            // The body after chunking is piece 0 followed by pieces 1 to pieces-1, each rebuilt
            // with streamPiece. A chunked answer has no Content-Length.
            for (std::uint32_t index = 1; index < pieces; ++index) {
                const Bytes piece = streamPiece(seed, index);
                exchange.answer.body.append(piece.begin(), piece.end());
            }
            exchange.answer.fields = {{"Accept-Ranges", "bytes"}, {"Transfer-Encoding", "chunked"}};
        } else {
            // Sizes run from no body at all to bodies spread over several reads.
            static const std::size_t sizes[] = {0, 1, 777, 4096, 32775, 70001};
            const std::string body = randomBytes(random_, sizes[random_() % std::size(sizes)]);
            const std::string path = "/post/" + randomText(random_, random_() % 20, kLetters);
            const std::string target = withQuery(path);
            exchange.answer.request = "POST " + target + " HTTP/1.1\r\n" + fields;
            // About a third of bodies are sent chunked, in pieces of 1 to 9000 bytes with hex
            // sizes. An empty body sends only the closing "0" chunk.
            if (random_() % 3 == 0) {
                exchange.answer.request += "Transfer-Encoding: chunked\r\n\r\n";
                for (std::size_t at = 0; at < body.size();) {
                    const std::size_t piece = std::min<std::size_t>(body.size() - at, 1 + random_() % 9000);
                    char size[32];
                    std::snprintf(size, sizeof size, "%zx\r\n", piece);
                    exchange.answer.request += size + body.substr(at, piece) + "\r\n";
                    at += piece;
                }
                exchange.answer.request += "0\r\n\r\n";
            } else {
                exchange.answer.request +=
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            }
            // The echo is describe() followed by the body's bytes, however they were framed.
            exchange.answer.body = described("POST", target, path, query, xFields) + body;
            exchange.answer.fields = {{"Accept-Ranges", "bytes"},
                                      {"Content-Length", std::to_string(exchange.answer.body.size())}};
        }
        return exchange;
    }

    // kind 0 or 1 asks for the whole file, 2 or 3 for one range, 4 for two ranges, and 5 for a
    // range starting past the end. An empty file always asks for the whole file.
    void fileExchange(Exchange& exchange, const File& file) {
        const std::size_t size = file.bytes.size();
        exchange.answer.head = random_() % 8 == 0;
        std::string range;
        const auto kind = size == 0 ? 0 : random_() % 6;
        const auto cut = [&] { return static_cast<std::size_t>(random_() % size); };
        if (kind == 2 || kind == 3) {
            // The bounds are inclusive, so 5 to 9 is five bytes.
            std::size_t first = cut(), last = cut();
            if (first > last)
                std::swap(first, last);
            range = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
            exchange.answer.status = 206;
            exchange.answer.body = file.bytes.substr(first, last - first + 1);
            exchange.answer.fields = {
                {"Content-Range",
                 "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)}};
        } else if (kind == 4 && size >= 8) {
            // Two ranges are used only when the four points are distinct and at least one byte
            // lies between the ranges. With points 2, 5, 7 and 9 this gives "bytes=2-5,7-9"; 2, 5,
            // 6 and 9 fails. A failed draw, like a file under 8 bytes, leaves status 200 and the
            // whole file.
            std::vector<std::size_t> points;
            for (int i = 0; i < 4; ++i)
                points.push_back(cut());
            std::sort(points.begin(), points.end());
            points.erase(std::unique(points.begin(), points.end()), points.end());
            if (points.size() == 4 && points[1] + 1 < points[2]) {
                range = "bytes=" + std::to_string(points[0]) + "-" + std::to_string(points[1]) + "," +
                        std::to_string(points[2]) + "-" + std::to_string(points[3]);
                exchange.answer.status = 206;
                for (std::size_t i = 0; i < 4; i += 2)
                    exchange.parts.emplace_back("bytes " + std::to_string(points[i]) + "-" +
                                                    std::to_string(points[i + 1]) + "/" +
                                                    std::to_string(size),
                                                file.bytes.substr(points[i], points[i + 1] - points[i] + 1));
            }
        } else if (kind == 5) {
            // The first byte asked for is the one after the last, which no file can satisfy.
            range = "bytes=" + std::to_string(size) + "-";
            exchange.answer.status = 416;
            exchange.answer.fields = {{"Content-Range", "bytes */" + std::to_string(size)}};
        }
        // Status is still 200 only when no range was used, and then the whole file is the body.
        if (exchange.answer.status == 200)
            exchange.answer.body = file.bytes;
        // A HEAD of several ranges has no parts to look at.
        if (!exchange.parts.empty())
            exchange.answer.head = false;
        // The file named "missing" is never written, so it must get 404 with an empty body.
        if (file.bytes.empty() && file.target.find("missing") != std::string::npos)
            exchange.answer.status = 404;
        exchange.answer.request = std::string(exchange.answer.head ? "HEAD " : "GET ") + file.target +
                                  " HTTP/1.1\r\nHost: x\r\n" +
                                  (range.empty() ? "" : "Range: " + range + "\r\n") + "\r\n";
        // Every file answer carries Accept-Ranges. Content-Length is set here except for several
        // ranges, whose length depends on the boundary. A HEAD keeps the Content-Length of the
        // body it does not get.
        exchange.answer.fields.emplace_back("Accept-Ranges", "bytes");
        if (exchange.parts.empty())
            exchange.answer.fields.emplace_back("Content-Length",
                                                std::to_string(exchange.answer.body.size()));
        if (exchange.answer.head)
            exchange.answer.body.clear();
    }

    // Fills in the reason for the status and reads one answer, telling the reader whether it was a
    // HEAD so that it does not wait for a body.
    bool check(Exchange& exchange) {
        ExpectedAnswer& want = exchange.answer;
        want.reason = HTTPMessage::standardReason(want.status);
        const auto got = connection_.readResponse(want.head);
        // The boundary is taken from the answer's Content-Type, and the expected multipart body is
        // then built around it. If the type lacks the prefix, the expected type becomes prefix
        // plus "...", which cannot match, so the failure is reported.
        if (got && !exchange.parts.empty()) {
            const std::string type = got->field("content-type").value_or("");
            const std::string prefix = "multipart/byteranges; boundary=";
            if (type.starts_with(prefix)) {
                for (const auto& [range, bytes] : exchange.parts)
                    want.body += "\r\n--" + type.substr(prefix.size()) + "\r\nContent-Range: " + range +
                                 "\r\n\r\n" + bytes;
                want.body += "\r\n--" + type.substr(prefix.size()) + "--\r\n";
            }
            want.fields.emplace_back("Content-Type", type.starts_with(prefix) ? type : prefix + "...");
            want.fields.emplace_back("Content-Length", std::to_string(want.body.size()));
        }
        // The connection's seed in the message lets a failure be rerun with the same requests.
        return isExpectedAnswer(got, want, "connection " + std::to_string(seed_));
    }
};

} // namespace vx::test::reuse

using namespace vx;

class HTTPConnectionReuseTest : public vx::test::HTTPServerFixture {};

TEST_F(HTTPConnectionReuseTest, ConnectionsSharingAThreadGetExactlyTheAnswersTheirOwnRequestsAskFor) {
    std::minstd_rand random(42);
    std::vector<test::reuse::File> files;
    // Files of set sizes are written through the fixture. A name with a space, an empty file and
    // one never written are added after them.
    for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{20000}, std::size_t{65535},
                                   std::size_t{65536}, std::size_t{300000}}) {
        const std::string name = "f" + std::to_string(size) + ".bin";
        files.push_back({"/" + name, test::reuse::randomBytes(random, size)});
        write(name, files.back().bytes);
    }
    files.push_back({"/with%20space.bin", test::reuse::randomBytes(random, 5000)});
    write("with space.bin", files.back().bytes);
    files.push_back({"/empty.txt", ""});
    files.push_back({"/missing.bin", ""});

    // The server is stopped to change its handler, and started again inside PinnedToOneCore's
    // scope, which ends before the clients start.
    server->stop();
    server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<test::reuse::ReuseHandler>());
    {
        test::PinnedToOneCore pin;
        ASSERT_TRUE(server->start());
    }
    // The port is taken from the restarted server.
    const std::uint16_t listening = server->listeningPort();

    constexpr std::uint32_t kConnections = 8;
    std::atomic<std::uint32_t> whole{0};
    std::vector<std::thread> clients;
    // Eight threads, each with its own connection and seed, run 30 batches. whole counts the
    // clients whose every answer matched.
    for (std::uint32_t seed = 1; seed <= kConnections; ++seed)
        clients.emplace_back([&, seed] {
            test::reuse::Client client(listening, seed, files);
            if (client.run(30))
                ++whole;
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(whole, kConnections);
}

// An answer the connection gives in place of its response (a range beyond its end), or without its
// body (to HEAD), is the only answer to its request: the response telling of bytes afterwards adds nothing to
// the connection, where a second answer would be taken for the next request's.
TEST_F(HTTPConnectionReuseTest, AResponseThatTellsOfBytesAfterItWasAnsweredForAddsNoAnswer) {
    // Each case asks for /early, whose response tells of its data before its head is asked for.
    // "bytes=2-4" of "early body" is "rly". A range past its ten bytes gets 416 with no body, and
    // a HEAD gets no body.
    server->setRequestHandlerFactory(HTTPServer::requestHandlerOf<test::reuse::ReuseHandler>());
    const struct {
        const char* range;
        test::ExpectedAnswer answer;
    } cases[] = {
        {"bytes=10-",
         {{},
          false,
          416,
          "Range Not Satisfiable",
          {{"Content-Length", "0"}, {"Content-Range", "bytes */10"}, {"Accept-Ranges", "bytes"}},
          ""}},
        {"bytes=2-4",
         {{},
          false,
          206,
          "Partial Content",
          {{"Content-Length", "3"}, {"Content-Range", "bytes 2-4/10"}, {"Accept-Ranges", "bytes"}},
          "rly"}},
        {nullptr,
         {{}, false, 200, "OK", {{"Content-Length", "10"}, {"Accept-Ranges", "bytes"}}, "early body"}},
        {nullptr, {{}, true, 200, "OK", {{"Content-Length", "10"}, {"Accept-Ranges", "bytes"}}, ""}},
    };
    // Expects /ten.txt in the fixture's folder to hold "0123456789".
    const test::ExpectedAnswer next{"GET /ten.txt HTTP/1.1\r\n\r\n",
                                    false,
                                    200,
                                    "OK",
                                    {{"Content-Length", "10"}, {"Accept-Ranges", "bytes"}},
                                    "0123456789"};
    // Each case uses a fresh connection. Its request and the next one go out in one write, so the
    // next is waiting when the early notice comes.
    for (const auto& c : cases) {
        test::HTTPTestClient client(port);
        auto answer = c.answer;
        answer.request = std::string(c.answer.head ? "HEAD" : "GET") + " /early HTTP/1.1\r\n" +
                         (c.range ? std::string("Range: ") + c.range + "\r\n" : "") + "\r\n";
        // The next request waits behind it on the connection.
        ASSERT_TRUE(client.send(answer.request + next.request));
        EXPECT_TRUE(test::isExpectedAnswer(client.readResponse(answer.head), answer, "first"));
        EXPECT_TRUE(test::isExpectedAnswer(client.readResponse(), next, "next"));
        ASSERT_TRUE(client.send(next.request));
        // One more request sent alone catches any stray second answer, which would be read in
        // place of this one.
        EXPECT_TRUE(test::isExpectedAnswer(client.readResponse(), next, "and the one after"));
    }
}
