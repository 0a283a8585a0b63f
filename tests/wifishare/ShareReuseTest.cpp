/*
 * Runs six browser threads against one share, each sending random batches of pipelined requests on
 * one keep-alive connection. Each BrowserRun builds Steps that pair a raw request with the answer
 * it must bring back, sends a batch in random cuts, and then reads and checks the answers in
 * request order. The fixture first writes the files, sets a password on one folder, and starts the
 * share while a PinnedToOneCore guard is alive. Before any thread starts, it captures each
 * browser's guid and its fixed answers on separate connections. The Share and Browser data are
 * then only read by the threads, and the test passes only when all runs finish.
 */
#include "ShareTestClient.hpp"

#include "common/FileManagerUtil.hpp"
#include "support/PinnedToOneCore.hpp"
#include "support/TempHome.hpp"
#include "webserver/core/ExpectedAnswer.hpp"
#include "wifishare/ShareClients.hpp"
#include "wifishare/ShareFileResponse.hpp"
#include "wifishare/WiFiShare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// The share reuses memory from request to request: its requests are made in blocks earlier ones
// left on their thread and refer to the connection's head and query, its downloads' answers are
// made in such blocks too and reuse their read buffers, and every answer's head is the thread's.
// Browsers on one thread, each with keep-alive and pipelined requests of every kind, must each get
// exactly the answers their own requests ask for, and store exactly what they upload.
namespace vx::test::sharereuse {

namespace fs = std::filesystem;

// Each byte is the low 8 bits of one generator output, so a given seed always gives the same
// bytes; a length of 0 gives an empty string.
std::string randomBytes(std::minstd_rand& random, std::size_t length) {
    std::string bytes(length, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// A file that cannot be opened reads as an empty string.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// extraFields takes a prefix of 0 to 35 of these characters.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

// A file to download: its name as the share sends it, its path in the request, its bytes.
struct Download {
    // The name as written to disk and sent in Content-Disposition.
    std::string name;
    // The percent-encoded request path.
    std::string target;
    // Left empty for missing.bin, which is never written.
    std::string bytes;
};

// What a browser on one connection knows before it starts: its address, its login, and the answers
// that do not change (made one at a time before the browsers start).
struct Browser {
    std::string address;
    // Read from the guid field of a root listing taken from this address.
    std::string guid;
    ExpectedAnswer listing;    // of the folder "list"
    ExpectedAnswer ownListing; // of its own folder, as it is between its requests
    ExpectedAnswer uploadPage; // the page an upload is answered with, without X-Saved-As
};

// Held by every BrowserRun through a const reference, and filled in before any thread starts.
struct Share {
    std::uint16_t port;
    fs::path docs;
    std::vector<Download> downloads;
    // Files of a locked folder, sent in pieces once the typed password was checked off the thread.
    std::vector<Download> locked;
};

// Owned by a single thread. Its connection lasts across all batches, and uploads_ numbers both
// uploads and made folders, so every name is unique within a run.
class BrowserRun {
public:
    // The connection is opened from the browser's own address; 30 is passed through to
    // HTTPTestClient unchanged.
    BrowserRun(const Share& share, const Browser& browser, std::uint32_t seed)
        : share_(share), browser_(browser), connection_(share.port, 30, browser.address.c_str()),
          random_(seed), seed_(seed) {}

    // Stops at the first failed send or check and returns false, so one run counts toward whole
    // only if every batch passed.
    bool run(int batches) {
        for (int batch = 0; batch < batches; ++batch) {
            std::vector<Step> steps;
            std::string bytes;
            // 1 to 4 steps are wanted. A createdir adds its removal too, so a batch can end up
            // longer: with wanted 1, a createdir gives 2 steps.
            const std::size_t wanted = 1 + random_() % 4;
            while (steps.size() < wanted) {
                Step next = makeStep();
                // The 48 KiB cap applies only once the batch has a step, so a 100000-byte upload
                // still goes out as a batch of its own. A step turned away here is dropped; the
                // number it used is simply skipped.
                if (!steps.empty() && bytes.size() + next.answer.request.size() > 48 * 1024)
                    break;
                bytes += next.answer.request;
                steps.push_back(std::move(next));
                // A folder made is removed again in the same run of requests.
                if (!steps.back().made.empty()) {
                    // The removal follows its createdir with no size check, so the pair always
                    // travels in one batch and the folder is gone before the next batch.
                    steps.push_back(removal(steps.back().made));
                    bytes += steps.back().answer.request;
                }
            }
            // Besides the two ends, 0 to 2 random cuts are added. Equal cuts give an empty piece:
            // 100 bytes cut at {0,37,37,100} are sent as 37 bytes, 0 bytes and 63 bytes.
            std::vector<std::size_t> cuts{0, bytes.size()};
            for (std::size_t extra = random_() % 3; extra > 0; --extra)
                cuts.push_back(random_() % (bytes.size() + 1));
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
                if (!connection_.send(bytes.substr(cuts[i], cuts[i + 1] - cuts[i]))) {
                    ADD_FAILURE() << browser_.address << " could not send";
                    return false;
                }
            // Answers are read only after the whole batch is sent, in the order the requests were
            // sent.
            for (const auto& step : steps)
                if (!check(step))
                    return false;
        }
        return true;
    }

private:
    struct Step {
        ExpectedAnswer answer;
        // An upload: where it must be stored.
        fs::path stored;
        // Compared byte for byte with the stored file, after the upload's answer has arrived.
        std::string uploaded;
        // A folder made: its name, the answer to be a listing that names it.
        std::string made;
    };

    const Share& share_;
    const Browser& browser_;
    HTTPTestClient connection_;
    std::minstd_rand random_;
    std::uint32_t seed_;
    int uploads_ = 0;

    // Every request carries a Host line naming the share's port.
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(share_.port) + "\r\n"; }

    // Query fields the share does not look at, of different counts and lengths, before or after
    // the ones it does.
    std::string extraFields() {
        std::string text;
        // Adds 0 to 4 fields, numbered downward from count. About one in four also gets 200 to 499
        // 'v' characters.
        for (std::size_t count = random_() % 5; count > 0; --count)
            text += "&x" + std::to_string(count) + "=" +
                    std::string(kLetters).substr(0, random_() % kLetters.size()) +
                    (random_() % 4 == 0 ? std::string(200 + random_() % 300, 'v') : "");
        return text;
    }

    Step makeStep() {
        Step step;
        ExpectedAnswer& answer = step.answer;
        // Out of 12 values: 0 to 3 download a file, 4 reads a locked file, 5 and 6 list, 7 to 9
        // upload, and 10 and 11 make a folder.
        const auto choice = random_() % 12;
        if (choice < 4) {
            const auto& file = share_.downloads[random_() % share_.downloads.size()];
            // missing.bin is known by its name and its empty bytes, and it never gets a Range
            // header.
            const bool missing = file.bytes.empty() && file.name == "missing.bin";
            std::string range;
            // One request in eight is a HEAD.
            answer.head = random_() % 8 == 0;
            answer.body = file.bytes;
            // A range is used for one in three non-empty files, and both of its ends are
            // inclusive. For size 1234 with first 10 and last 5, the ends swap to 5-10, so the
            // body has 6 bytes and Content-Range is "bytes 5-10/1234".
            if (!missing && !file.bytes.empty() && random_() % 3 == 0) {
                const std::size_t size = file.bytes.size();
                std::size_t first = random_() % size, last = random_() % size;
                if (first > last)
                    std::swap(first, last);
                range = "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
                answer.status = 206;
                answer.reason = "Partial Content";
                answer.body = file.bytes.substr(first, last - first + 1);
                answer.fields.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                                std::to_string(last) + "/" +
                                                                std::to_string(size));
            } else if (!missing && random_() % 6 == 0) {
                range = "Range: bytes=" + std::to_string(file.bytes.size()) + "-\r\n";
                answer.status = 416;
                answer.reason = "Range Not Satisfiable";
                answer.body.clear();
                answer.fields.emplace_back("Content-Range", "bytes */" + std::to_string(file.bytes.size()));
            }
            // Puts the guid first, or leaves it out and puts type last, so the share must find
            // type wherever it stands.
            const std::string query = random_() % 2 ? "?type=file&guid=" + browser_.guid + extraFields()
                                                    : "?a=1" + extraFields() + "&type=file";
            answer.request = std::string(answer.head ? "HEAD " : "GET ") + file.target + query +
                             " HTTP/1.1\r\n" + host() + range + "\r\n";
            // A 404 still carries Accept-Ranges and a Content-Length of 0.
            if (missing) {
                answer.status = 404;
                answer.reason = "Not Found";
            } else {
                answer.fields.emplace_back("Content-Disposition",
                                           ShareFileResponse::contentDisposition(file.name));
                answer.fields.emplace_back("Content-Type", ShareFileResponse::contentTypeFor(file.name));
                answer.fields.emplace_back("X-Content-Type-Options", "nosniff");
            }
            answer.fields.emplace_back("Accept-Ranges", "bytes");
            answer.fields.emplace_back("Content-Length", std::to_string(answer.body.size()));
            // A HEAD keeps the Content-Length of the body it would have sent, but expects no body.
            if (answer.head)
                answer.body.clear();
        } else if (choice < 5) {
            // Opened by a password checked off the connection's thread: answered later.
            const auto& file = share_.locked[random_() % share_.locked.size()];
            // No guid, Range or HEAD is sent. The password matches the one saved on the folder in
            // the fixture, and the answer is the whole file with its fields in this order.
            answer.request = "GET " + file.target + "?type=file" + extraFields() + " HTTP/1.1\r\n" + host() +
                             "X-Share-Password: lpw\r\n\r\n";
            answer.body = file.bytes;
            answer.fields = {{"Content-Disposition", ShareFileResponse::contentDisposition(file.name)},
                             {"Content-Type", ShareFileResponse::contentTypeFor(file.name)},
                             {"X-Content-Type-Options", "nosniff"},
                             {"Accept-Ranges", "bytes"},
                             {"Content-Length", std::to_string(answer.body.size())}};
        } else if (choice < 7) {
            const std::string request =
                "GET /list?type=list&guid=" + browser_.guid + extraFields() + " HTTP/1.1\r\n";
            // A copy of the listing captured before the runs; only its request is replaced.
            answer = browser_.listing;
            answer.request = request + host() + "\r\n";
        } else if (choice < 10) {
            static const std::size_t sizes[] = {0, 1, 3757, 8192, 32768, 65536, 100000};
            const std::string data = randomBytes(random_, sizes[random_() % std::size(sizes)]);
            // seed_ keeps the browsers apart and uploads_ keeps the steps apart: the third
            // numbered step of seed 3 is "u3-3.bin".
            const std::string name = "u" + std::to_string(seed_) + "-" + std::to_string(++uploads_) + ".bin";
            std::string head =
                "POST /up?type=upload&guid=" + browser_.guid + extraFields() + " HTTP/1.1\r\n" + host();
            std::string body;
            // Value 7 sends the raw bytes named by X-File-Name. Values 8 and 9 send a multipart
            // form whose boundary contains the file name, so it differs for every upload.
            if (choice == 7) {
                head += "Ajaxupload: 1\r\nX-File-Name: " + name + "\r\n";
                body = data;
            } else {
                head += "Content-Type: multipart/form-data; boundary=reuse" + name + "\r\n";
                body = "--reuse" + name + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                       name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--reuse" +
                       name + "--\r\n";
            }
            // The captured upload page plus X-Saved-As with the sent name, since the file must be
            // stored under that name in docs/up.
            answer = browser_.uploadPage;
            answer.request = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            answer.fields.emplace_back("X-Saved-As", name);
            step.stored = share_.docs / "up" / name;
            step.uploaded = data;
        } else {
            // Only the request is set here. check() recognises a made folder by the listing that
            // names it, because that listing holds the new folder's own date.
            step.made = "d" + std::to_string(++uploads_);
            const std::string form = "name=" + step.made;
            answer.request = "POST /mine/" + browser_.address + "?type=createdir&guid=" + browser_.guid +
                             extraFields() + " HTTP/1.1\r\n" + host() +
                             "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
        }
        return step;
    }

    // Removes a folder made before: answered, once removed, with the folder's listing as it was.
    Step removal(const std::string& made) {
        // Expects ownListing as captured before the runs, since after removal the folder again
        // holds only keep.txt.
        Step step;
        step.answer = browser_.ownListing;
        const std::string form = "f000000=" + made;
        step.answer.request = "POST /mine/" + browser_.address + "?type=delete&guid=" + browser_.guid +
                              extraFields() + " HTTP/1.1\r\n" + host() +
                              "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
        return step;
    }

    // readResponse is told whether the request was a HEAD, so no body is waited for after one.
    bool check(const Step& step) {
        const std::string context = "browser " + browser_.address;
        const auto got = connection_.readResponse(step.answer.head);
        if (!step.made.empty()) {
            // A listing that names the folder just made (its date is the folder's own).
            const bool listed = got && got->status == 200 &&
                                got->body.find("'name':'" + step.made + "','isdir':1") != std::string::npos &&
                                answerField(got->body, "guid") == browser_.guid &&
                                got->body.ends_with(",'dir':'/mine/" + browser_.address + "'}");
            EXPECT_TRUE(listed) << context << ", " << step.answer.what() << ": "
                                << (got ? got->body.substr(0, 300) : "no answer");
            return listed;
        }
        if (!isExpectedAnswer(got, step.answer, context))
            return false;
        if (!step.stored.empty()) {
            // Read only after the upload's answer, so the share has finished writing the file.
            const bool stored = readWhole(step.stored) == step.uploaded;
            EXPECT_TRUE(stored) << context << ": " << step.stored << " holds other bytes than were sent";
            return stored;
        }
        return true;
    }
};

} // namespace vx::test::sharereuse

namespace vx {
namespace {

namespace fs = std::filesystem;

class ShareReuseTest : public ::testing::Test {
protected:
    // Login guids and client records are cleared before and after each test, so no test sees
    // another's; TearDown stops the share before clearing.
    void SetUp() override {
        WiFiShareBase::removeAllLoginGuid();
        ShareClients::removeAll();
    }
    void TearDown() override {
        share.reset();
        ShareClients::removeAll();
        WiFiShareBase::removeAllLoginGuid();
    }

    // One request on a connection of its own, its answer as it came.
    test::ExpectedAnswer answerAlone(const std::string& from, const std::string& target) {
        test::HTTPTestClient client(port, 30, from.c_str());
        const auto got = client.request("GET " + target +
                                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        test::ExpectedAnswer answer;
        EXPECT_TRUE(got && got->status == 200) << target;
        if (!got)
            return answer;
        answer.body = got->body;
        for (const auto& field : got->fieldLines)
            if (field.first != "Date")
                answer.fields.push_back(field);
        return answer;
    }

    tests::TempHome home;
    std::unique_ptr<WiFiShare> share;
    std::uint16_t port = 0;
};

TEST_F(ShareReuseTest, BrowsersSharingAThreadGetExactlyTheirOwnAnswersAndStoreExactlyTheirOwnBytes) {
    // A fixed seed, so the same file bytes are made on every run.
    std::minstd_rand random(7);
    test::sharereuse::Share shared;
    shared.docs = home.documents();
    const fs::path docs = shared.docs;
    for (const auto* folder : {"dl", "list", "locked", "up", "mine"})
        fs::create_directories(docs / folder);
    // The names include a space, &, + and multibyte UTF-8 bytes, each percent-encoded in its
    // target; empty.txt is written with no bytes, and missing.bin is never written.
    const struct {
        const char* name;
        const char* target;
        std::size_t size;
    } files[] = {
        {"plain.txt", "/dl/plain.txt", 1234},
        {"a b&c+d.bin", "/dl/a%20b%26c%2Bd.bin", 30000},
        {"\xC3\xBCn\xC3\xAF c\xC3\xB8"
         "d\xC3\xA9.pdf",
         "/dl/%C3%BCn%C3%AF%20c%C3%B8d%C3%A9.pdf", 5000},
        {"big.bin", "/dl/big.bin", 300000},
        {"empty.txt", "/dl/empty.txt", 0},
        {"missing.bin", "/dl/missing.bin", 0},
    };
    for (const auto& file : files) {
        shared.downloads.push_back(
            {file.name, file.target, test::sharereuse::randomBytes(random, file.size)});
        if (std::string_view(file.name) != "missing.bin")
            std::ofstream(docs / "dl" / file.name, std::ios::binary) << shared.downloads.back().bytes;
    }
    for (const auto* name : {"one.txt", "two.bin", "three"})
        std::ofstream(docs / "list" / name) << name;
    // The large one leaves in several pieces at once, read into buffers its answer reuses.
    for (const auto& [name, size] :
         {std::pair<std::string, std::size_t>{"secret.txt", 777}, {"large.bin", 1300000}}) {
        // large.bin has 1300000 bytes, so its answer goes out in several reads.
        shared.locked.push_back({name, "/locked/" + name, test::sharereuse::randomBytes(random, size)});
        std::ofstream(docs / "locked" / name, std::ios::binary) << shared.locked.back().bytes;
    }
    // Must match the X-Share-Password value that BrowserRun sends.
    ASSERT_TRUE(FileManagerUtil::saveFilePassword((docs / "locked").string(), "lpw"));

    {
        // The share is constructed while the guard is alive, and the guard is destroyed when this
        // block ends.
        test::PinnedToOneCore pin;
        share = std::make_unique<WiFiShare>(nullptr, 0, std::string("127.0.0.1"), false);
    }
    ASSERT_TRUE(share->isRunning());
    port = share->port();
    shared.port = port;

    constexpr int kBrowsers = 6;
    std::vector<test::sharereuse::Browser> browsers(kBrowsers);
    // Each browser gets its own folder holding keep.txt, and its fixed answers are taken one at a
    // time, before any thread sends.
    for (int i = 0; i < kBrowsers; ++i) {
        auto& browser = browsers[static_cast<std::size_t>(i)];
        browser.address = "127.0.0." + std::to_string(20 + i);
        fs::create_directories(docs / "mine" / browser.address);
        std::ofstream(docs / "mine" / browser.address / "keep.txt") << browser.address;
        browser.guid = tests::answerField(answerAlone(browser.address, "/?type=list").body, "guid");
        ASSERT_FALSE(browser.guid.empty());
        browser.listing = answerAlone(browser.address, "/list?type=list&guid=" + browser.guid);
        browser.ownListing =
            answerAlone(browser.address, "/mine/" + browser.address + "?type=list&guid=" + browser.guid);
        browser.uploadPage = answerAlone(browser.address, "/?type=upload");
    }

    // Counted atomically because each thread adds its own success.
    std::atomic<int> whole{0};
    std::vector<std::thread> runs;
    for (int i = 0; i < kBrowsers; ++i)
        runs.emplace_back([&, i] {
            // Seeds 1 to 6 make each browser's steps differ and keep its upload names apart from
            // the others; shared and browsers outlive the threads, which are all joined below.
            test::sharereuse::BrowserRun run(shared, browsers[static_cast<std::size_t>(i)],
                                             static_cast<std::uint32_t>(i + 1));
            if (run.run(25))
                ++whole;
        });
    for (auto& run : runs)
        run.join();
    EXPECT_EQ(whole, kBrowsers);
}

} // namespace
} // namespace vx
