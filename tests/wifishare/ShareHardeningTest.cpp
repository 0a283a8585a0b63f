/*
 * Starts a real WiFiShare on loopback inside a temporary home and sends it HTTP requests from
 * different 127.0.0.x source addresses, so that limits kept per address can be told apart. The
 * fixture clears the static guid and client tables before and after each test, because they
 * outlive the share object. Helpers build multipart bodies, parse byte-range answers, and keep
 * sockets that are pending or that stop reading. Tests install hooks on the share's queues
 * (setBeforeCheck, setBeforeRun, setClock, setStallDeadline) to hold work where it runs, and must
 * release and clear them again.
 */
#include "ShareTestClient.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PartialMark.hpp"
#include "common/StagingFile.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "support/TempHome.hpp"
#include "wifishare/ShareClients.hpp"
#include "wifishare/SharePasswordChecks.hpp"
#include "wifishare/ShareUpload.hpp"
#include "wifishare/ShareZipJobs.hpp"
#include "wifishare/WiFiShare.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

// Faults found by probing the share as an attacker and as a user, each against a real server on
// loopback.
namespace vx {
namespace {

namespace fs = std::filesystem;
using tests::answerField;
using tests::shareRequest;

// Declared ahead because the fixture's stallTwoZips takes it by reference before its definition
// further down.
struct StalledPair;

class ShareHardeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        WiFiShareBase::removeAllLoginGuid();
        ShareClients::removeAll();
        docs = home.documents();
        fs::create_directories(docs / "a");
        std::ofstream(docs / "digits.txt") << "0123456789";
        share = std::make_unique<WiFiShare>(nullptr, 0, std::string("127.0.0.1"), false);
        // Asserted so that a share that failed to start ends the test here. The port is read back
        // from the running share rather than fixed by the test.
        ASSERT_TRUE(share->isRunning());
        port = share->port();
    }
    void TearDown() override {
        // The share is destroyed first, so its threads have stopped before the static tables it
        // uses are cleared.
        share.reset();
        ShareClients::removeAll();
        WiFiShareBase::removeAllLoginGuid();
    }

    tests::ShareReply get(const std::string& target,
                          std::vector<std::pair<std::string, std::string>> headers = {},
                          const std::string& from = "127.0.0.1") {
        // `from` is the source address the connection is bound to, which the share sees as the
        // client.
        return shareRequest(port, "GET", target, std::move(headers), {}, from);
    }
    tests::ShareReply post(const std::string& target, const std::string& body,
                           std::vector<std::pair<std::string, std::string>> headers = {},
                           const std::string& from = "127.0.0.1") {
        return shareRequest(port, "POST", target, std::move(headers), body, from);
    }
    // A guid issued to a browser at `from`: it counts only from there.
    std::string loginAt(const std::string& from) {
        // An anonymous listing answers with a fresh guid, and that guid is tied to `from`.
        return answerField(get("/?type=list", {}, from).body, "guid");
    }
    // The path of the guid's ready archive, "" when there is none.
    std::string archiveOf(const std::string& guid, const std::string& from = "127.0.0.1") {
        return answerField(get("/?type=status&guid=" + guid, {}, from).body, "path");
    }
    // Two browsers zip the large folder `big` and stop reading their downloads once bytes of each
    // have come (see StalledPair): until then a download is not yet running and holds no place.
    void stallTwoZips(StalledPair& two);
    // Zips `names` for the guid at `from` until the share answers `wanted`, within a generous
    // deadline: what it depends on happens on the share's queues in their own time.
    int zipUntil(const std::string& guid, const std::string& from, const std::string& names, int wanted) {
        // Polls without sleeping. The last status is returned even after the deadline, so the
        // caller's expectation shows what the share answered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        int status = 0;
        while ((status = post("/?type=zip&guid=" + guid, names, {}, from).status) != wanted &&
               std::chrono::steady_clock::now() < deadline) {
        }
        return status;
    }

    tests::TempHome home;
    fs::path docs;
    std::unique_ptr<WiFiShare> share;
    std::uint16_t port = 0;
};

// The parts of a multipart/byteranges body: each part's Content-Range and bytes.
std::vector<std::pair<std::string, std::string>> byteRangeParts(const std::string& contentType,
                                                                const std::string& body) {
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string key = "boundary=";
    const std::size_t at = contentType.find(key);
    // A single-range answer or a missing boundary gives an empty vector. The boundary is taken as
    // everything after "boundary=", to the end of the type.
    if (contentType.rfind("multipart/byteranges", 0) != 0 || at == std::string::npos)
        return parts;
    // Each delimiter, the first included, is matched with its leading CRLF. The CRLF before a
    // delimiter belongs to the delimiter and not to the part's bytes.
    const std::string delimiter = "\r\n--" + contentType.substr(at + key.size());
    std::size_t cursor = body.find(delimiter);
    while (cursor != std::string::npos) {
        cursor += delimiter.size();
        // "--" straight after a delimiter marks the closing boundary.
        if (body.compare(cursor, 2, "--") == 0)
            break;
        const std::size_t headEnd = body.find("\r\n\r\n", cursor);
        const std::size_t next = body.find(delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos)
            break;
        const std::string head = body.substr(cursor, headEnd - cursor);
        const std::size_t range = head.find("Content-Range: ");
        parts.emplace_back(
            range == std::string::npos ? "" : head.substr(range + 15, head.find("\r\n", range) - range - 15),
            body.substr(headEnd + 4, next - headEnd - 4));
        cursor = next;
    }
    return parts;
}

TEST_F(ShareHardeningTest, SeveralRangesOfADownloadArriveAsSeparateParts) {
    // digits.txt holds the 10 bytes "0123456789", so these two ranges give "01234" and "56789"
    // with total /10.
    auto reply = get("/digits.txt?type=file", {{"Range", "bytes=0-4,5-9"}});
    ASSERT_EQ(reply.status, 206);
    const auto parts = byteRangeParts(reply.headers["content-type"], reply.body);
    ASSERT_EQ(parts.size(), 2u) << reply.headers["content-type"] << "\n" << reply.body;
    EXPECT_EQ(parts[0], (std::pair<std::string, std::string>{"bytes 0-4/10", "01234"}));
    EXPECT_EQ(parts[1], (std::pair<std::string, std::string>{"bytes 5-9/10", "56789"}));

    auto single = get("/digits.txt?type=file", {{"Range", "bytes=2-3"}});
    EXPECT_EQ(single.status, 206);
    EXPECT_EQ(single.body, "23");
    // A single range is sent as the bare bytes, not wrapped in multipart.
    EXPECT_EQ(single.headers["content-type"], "text/plain; charset=utf-8")
        << "one range keeps the file's type";
}

// Large downloads go out straight from the file: the bytes, the ranges and the headers stay the
// file's and the share's own.
TEST_F(ShareHardeningTest, LargeDownloadsAndTheirRangesAreTheFilesBytes) {
    // 3·1024·1024+7 = 3145735 random bytes, seeded so every run is the same. The size is above 3
    // MiB so the download goes out straight from the file.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    std::mt19937 random(5);
    for (auto& byte : big)
        byte = static_cast<char>(random());
    std::ofstream(docs / "big.bin", std::ios::binary) << big;
    const struct {
        std::string range;
        int status;
        std::size_t from, length;
        std::string contentRange;
    } cases[] = {
        {"", 200, 0, big.size(), ""},
        {"bytes=100-2000099", 206, 100, 2000000, "bytes 100-2000099/3145735"},
        {"bytes=-70000", 206, big.size() - 70000, 70000, "bytes 3075735-3145734/3145735"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto reply =
            get("/big.bin?type=file",
                c.range.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                : std::vector<std::pair<std::string, std::string>>{{"Range", c.range}});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.headers["content-length"], std::to_string(c.length));
        EXPECT_EQ(reply.headers["content-range"], c.contentRange);
        EXPECT_EQ(reply.headers["content-disposition"].rfind("attachment;", 0), 0u);
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print megabytes of bytes.
        EXPECT_TRUE(reply.body == big.substr(c.from, c.length));
    }
}

TEST_F(ShareHardeningTest, ThePagesGoOutWithTheirTypeAndMayNotBeFramed) {
    const struct {
        std::string target;
        std::string type;
    } cases[] = {{"/", "text/html; charset=utf-8"},
                 {"/index.html", "text/html; charset=utf-8"},
                 {"/share.js", "text/javascript; charset=utf-8"},
                 {"/share.css", "text/css; charset=utf-8"},
                 {"/a?type=child", "text/html; charset=utf-8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto reply = get(c.target);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.headers["content-type"], c.type);
        EXPECT_EQ(reply.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(reply.headers["referrer-policy"], "no-referrer");
        const std::string policy = reply.headers["content-security-policy"];
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
    }
    // Every file of the page folder is covered, whatever is added to it later.
    for (const auto& entry : fs::directory_iterator(WiFiShare::documentRoot())) {
        SCOPED_TRACE(entry.path().string());
        auto reply = get("/" + entry.path().filename().string());
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.headers["content-type"], "application/octet-stream");
        EXPECT_FALSE(reply.headers["content-security-policy"].empty());
    }
}

// A multipart/form-data body with one part of the given head lines and content.
std::string formBody(const std::string& headLines, const std::string& content) {
    // The boundary XyZ matches kFormType. The head lines are ended by the blank line added here.
    return "--XyZ\r\n" + headLines + "\r\n" + content + "\r\n--XyZ--\r\n";
}
const std::pair<std::string, std::string> kFormType{"Content-Type", "multipart/form-data; boundary=XyZ"};

std::string filePart(const std::string& name) {
    return "Content-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n";
}

TEST_F(ShareHardeningTest, NamesWithControlsOrDirectionOverridesAreRefusedWhereAnItemIsMade) {
    const auto entries = [this] {
        return std::distance(fs::directory_iterator(docs), fs::directory_iterator());
    };
    const auto before = entries();
    // Line breaks, tab, bell, DEL, two UTF-8 direction marks as the test name has it, and a
    // 256-byte name one over the limit.
    const std::string names[] = {
        "line\nbreak.txt", "car\rriage.txt",          "tab\there.txt",           "bell\x07.txt",
        "del\x7f.txt",     "evil\xE2\x80\xAEtxt.exe", "iso\xE2\x81\xA6late.txt", std::string(256, 'n')};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        std::string encoded;
        // Every byte is percent-encoded, letters too, so the check has to happen after the share
        // decodes the name. "%%%02X" of a line break gives "%0A", which fits the 4-byte buffer
        // with its NUL.
        for (const unsigned char c : name) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
        const auto folder = post("/?type=createdir", "name=" + encoded);
        EXPECT_EQ(folder.status, 400);
        EXPECT_NE(folder.body.find("A name"), std::string::npos) << folder.body;

        // A raw upload carries its name in the X-File-Name header, percent-encoded in the same
        // way.
        const auto raw = post("/", "body", {{"Ajaxupload", "1"}, {"X-File-Name", encoded}});
        EXPECT_EQ(raw.status, 400);
        EXPECT_NE(raw.body.find("A name"), std::string::npos) << raw.body;
    }
    // Multipart file names carry the bytes as they are, quotes aside.
    const auto form = post("/", formBody(filePart("a\xE2\x80\xAEtxt.exe"), "x"), {kFormType});
    EXPECT_EQ(form.status, 400);
    EXPECT_EQ(entries(), before) << "nothing was made";

    EXPECT_EQ(post("/?type=createdir", "name=System").body, "'System' is reserved");
    EXPECT_EQ(post("/?type=createdir", "name=ok%20name").status, 200);
    EXPECT_TRUE(fs::is_directory(docs / "ok name"));
}

TEST_F(ShareHardeningTest, WhatStoresNothingIsAnsweredAsAFailureThePageCanShow) {
    // "out" is a link from the shared folder to the home root above it.
    fs::create_directory_symlink(home.root(), docs / "out");
    std::string deep;
    // Segments of 201 bytes each: 21 of them reach 4221 bytes, past the 4100 the loop asks for.
    while (deep.size() < 4100)
        deep += "/" + std::string(200, 'd');
    const struct {
        std::string what;
        std::string target;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        std::string reason;
    } cases[] = {
        {"a part head of 2 MB",
         "/",
         formBody(filePart("x.txt") + "X-Pad: " + std::string(2 << 20, 'p') + "\r\n", "x"),
         {kFormType},
         400,
         "The upload was malformed"},
        {"100,000 part head lines",
         "/",
         formBody(
             [] {
                 std::string lines = filePart("x.txt");
                 for (int i = 0; i < 100000; ++i)
                     lines += "X: y\r\n";
                 return lines;
             }(),
             "x"),
         {kFormType},
         400,
         "The upload was malformed"},
        {"a form without a file",
         "/",
         formBody("Content-Disposition: form-data; name=\"note\"\r\n", "x"),
         {kFormType},
         400,
         "The upload held no file"},
        {"a folder name of 300 bytes",
         "/?type=createdir",
         "name=" + std::string(300, 'f'),
         {},
         400,
         "A name can be at most 255 bytes long"},
        {"a folder inside a link that leads out",
         "/out?type=createdir",
         "name=new",
         {},
         403,
         "This folder leads outside the shared folder"},
        {"a folder past the longest path",
         deep + "?type=createdir",
         "name=new",
         {},
         400,
         "The path would be too long"},
        {"a folder in a folder that is gone",
         "/gone?type=createdir",
         "name=new",
         {},
         404,
         "This folder no longer exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = post(c.target, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.reason);
    }
    // Nothing was created through the link in the folder it leads to.
    EXPECT_FALSE(fs::exists(home.root() / "new"));
}

// The staging folder of uploads, empty when nothing is on its way.
std::size_t stagedFiles() {
    const std::string dir = ShareUpload::stagingDirectory();
    // An empty staging path means no staging folder exists yet, which counts as nothing staged.
    return dir.empty() ? 0
                       : static_cast<std::size_t>(
                             std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(ShareHardeningTest, AnUploadThatCannotBePlacedLeavesNothingStaged) {
    fs::create_directory_symlink(home.root(), docs / "out");
    const struct {
        std::string what;
        std::string target;
        std::string name;
        int status;
    } cases[] = {
        {"a folder that is gone", "/gone", "x.txt", 404},
        {"a link leading outside", "/out", "x.txt", 403},
        {"a name over 255 bytes", "/", std::string(256, 'n'), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is sent both as a raw upload and as a multipart form, and the staging folder
        // must stay empty after both.
        EXPECT_EQ(post(c.target, "body", {{"Ajaxupload", "1"}, {"X-File-Name", c.name}}).status, c.status);
        EXPECT_EQ(post(c.target, formBody(filePart(c.name), "body"), {kFormType}).status, c.status);
        EXPECT_EQ(stagedFiles(), 0u);
    }
    EXPECT_FALSE(fs::exists(home.root() / "x.txt"));
}

// The client sends the head of a failing upload and waits: the answer comes without the body
// (and instead of "100 Continue" to a client that asks for one), and nothing is staged.
TEST_F(ShareHardeningTest, AFailingUploadIsAnsweredFromItsHeadBeforeItsBody) {
    fs::create_directory_symlink(home.root(), docs / "out");
    fs::create_directories(docs / "Locked");
    ASSERT_TRUE(FileManagerUtil::saveFilePassword((docs / "Locked").string(), "lockpw"));
    // The head promises a body of 1000000 bytes that is never sent, so the share can only answer
    // from the head.
    const std::string upload = "Ajaxupload: 1\r\nContent-Length: 1000000\r\nX-File-Name: ";
    const struct {
        std::string what;
        std::string requestLine;
        std::string fields;
        int status;
    } cases[] = {
        {"a folder that is gone", "POST /gone HTTP/1.1", upload + "x.txt\r\n", 404},
        {"a link leading outside", "POST /out HTTP/1.1", upload + "x.txt\r\n", 403},
        {"a name over 255 bytes", "POST / HTTP/1.1", upload + std::string(256, 'n') + "\r\n", 400},
        {"a name with a line break", "POST / HTTP/1.1", upload + "a%0Ab.txt\r\n", 400},
        {"a client waiting for 100 Continue", "POST /gone HTTP/1.1",
         upload + "x.txt\r\nExpect: 100-continue\r\n", 404},
        {"a locked folder without login", "POST /Locked HTTP/1.1", upload + "x.txt\r\n", 200},
        {"more than the disk holds", "POST / HTTP/1.1",
         "Ajaxupload: 1\r\nX-File-Name: x.txt\r\nContent-Length: 9223372036854775807\r\n", 413},
        {"a form too large", "POST /?type=createdir HTTP/1.1", "Content-Length: 2000000\r\n", 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = tests::headOnlyRequest(port, c.requestLine, c.fields);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // Every answer closes the connection, since the body that was never read could otherwise
        // be taken for a next request.
        EXPECT_EQ(reply.headers.count("connection") ? reply.headers.at("connection") : "", "close");
        EXPECT_EQ(stagedFiles(), 0u);
    }
    EXPECT_EQ(answerField(tests::headOnlyRequest(port, "POST /Locked HTTP/1.1", upload + "x.txt\r\n").body,
                          "isSame"),
              "0");
    EXPECT_FALSE(fs::exists(docs / "x.txt"));
    EXPECT_FALSE(fs::exists(docs / "Locked" / "x.txt"));
}

// A client that asks before sending (curl does for large bodies) is told to go on and is stored.
TEST_F(ShareHardeningTest, AnUploadWaitingForContinueIsToldToGoOn) {
    const int fd = tests::connectFrom(port, "127.0.0.1");
    ASSERT_GE(fd, 0);
    // A 60 s receive timeout, so a share that never answers fails the test instead of hanging it.
    timeval deadline{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nAjaxupload: 1\r\nX-File-Name: go.txt\r\nContent-Length: 5\r\n"
                             "Expect: 100-continue\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string interim;
    char byte;
    // Read one byte at a time so the loop stops right after the interim head and leaves the final
    // answer on the socket for readShareReply.
    while (interim.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1)
        interim += byte;
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ::send(fd, "hello", 5, MSG_NOSIGNAL);
    EXPECT_EQ(tests::readShareReply(fd).status, 200);
    std::ifstream stored(docs / "go.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "hello");
}

TEST_F(ShareHardeningTest, LeftoversOfAKilledRunAreClearedAtStart) {
    // The share is stopped and started again below, so its start-up clean-up runs over the
    // leftovers planted in between.
    share.reset();
    const std::string staging = ShareUpload::stagingDirectory();
    ASSERT_FALSE(staging.empty());
    std::ofstream(staging + "/upload-left") << "half";
    const fs::path archives = FileOpertion::getTempDirectory();
    fs::create_directories(archives / "job");
    std::ofstream(archives / "job" / "big.zip") << "zip";
    share = std::make_unique<WiFiShare>(nullptr, 0, std::string("127.0.0.1"), false);
    EXPECT_FALSE(fs::exists(staging + "/upload-left"));
    EXPECT_FALSE(fs::exists(archives / "job"));
}

TEST_F(ShareHardeningTest, AClashingUploadSaysWhatItWasSavedAs) {
    std::ofstream(docs / "x.txt") << "old";
    auto reply = post("/", "new", {{"Ajaxupload", "1"}, {"X-File-Name", "x.txt"}});
    EXPECT_EQ(reply.status, 200);
    // "x 2.txt" percent-encoded: the clash got a new name, and the header reports it.
    EXPECT_EQ(reply.headers["x-saved-as"], "x%202.txt");
}

TEST_F(ShareHardeningTest, AnonymousRequestsNeverEndALogin) {
    // With a share password set, a guid has to log in before it counts as logged in.
    LoginPasswordUtil::saveWifiPassword("pw");
    const std::string guid = answerField(get("/?type=list", {}, "127.0.0.2").body, "guid");
    ASSERT_EQ(answerField(get("/?type=list&guid=" + guid, {{"X-Share-Password", "pw"}}, "127.0.0.2").body,
                          "isSame"),
              "1");
    // What a flood of anonymous listings leaves behind: more fresh guids than the table holds,
    // from the same and from other addresses.
    for (std::size_t i = 0; i < ShareClients::kMaxGuids + 100; ++i)
        ShareClients::issueGuid(i % 2 ? "127.0.0.1" : "127.0.0." + std::to_string(3 + i % 200));
    for (std::size_t i = 0; i < ShareClients::kMaxGuidsPerAddress + 1; ++i)
        ShareClients::issueGuid("127.0.0.2");
    EXPECT_EQ(answerField(get("/?type=list&guid=" + guid, {}, "127.0.0.2").body, "isSame"), "1");
    // A guid of an address that only ever listed is still bounded for that address.
    const std::string anonymous = ShareClients::issueGuid("127.0.0.9");
    for (std::size_t i = 0; i < ShareClients::kMaxGuidsPerAddress; ++i)
        ShareClients::issueGuid("127.0.0.9");
    EXPECT_FALSE(ShareClients::isIssuedTo(anonymous, "127.0.0.9"));
}

TEST_F(ShareHardeningTest, ALockHoldsThroughALinkMadeOnTheMachine) {
    fs::create_directories(docs / "Locked");
    std::ofstream(docs / "Locked" / "l.txt") << "secret";
    ASSERT_TRUE(FileManagerUtil::saveFilePassword((docs / "Locked").string(), "lockpw"));
    // A relative link, so "alias" in docs resolves to docs/Locked.
    fs::create_directory_symlink("Locked", docs / "alias");
    const std::string guid = answerField(get("/?type=list").body, "guid");
    const struct {
        std::string what;
        std::string method;
        std::string target;
        std::string body;
    } cases[] = {
        {"a download through the link", "GET", "/alias/l.txt?type=file&guid=" + guid, ""},
        {"a listing through the link", "GET", "/alias?type=list&guid=" + guid, ""},
        {"a zip of the link", "POST", "/?type=zip&guid=" + guid, "f000000=alias"},
        {"an upload through the link", "POST", "/alias?guid=" + guid, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The POST cases go as raw uploads of n.txt, and the zip case carries its item list as the
        // body.
        auto reply = c.method == "GET"
                         ? get(c.target)
                         : shareRequest(port, "POST", c.target,
                                        {{"Ajaxupload", "1"}, {"X-File-Name", "n.txt"}}, c.body);
        EXPECT_EQ(reply.body.find("secret"), std::string::npos);
        EXPECT_EQ(reply.body.find("l.txt"), std::string::npos) << reply.body;
        // isSame "0" is the locked answer. Neither the content nor the listing of l.txt may leak
        // through the link.
        EXPECT_EQ(answerField(reply.body, "isSame"), "0") << reply.body;
    }
    EXPECT_FALSE(fs::exists(docs / "Locked" / "n.txt"));
    // Its own password opens it under either name.
    EXPECT_EQ(get("/alias/l.txt?type=file&guid=" + guid, {{"X-Share-Password", "lockpw"}}).body, "secret");
    // After the password was given with this guid, the guid opens the folder under its own name
    // too, without the header.
    EXPECT_EQ(get("/Locked/l.txt?type=file&guid=" + guid).body, "secret");
}

// A request sent now and answered later: its socket, read when the test wants the answer. Reads
// give up after a generous deadline, so a share that never answers fails the test instead of
// hanging it.
class PendingRequest {
public:
    PendingRequest(std::uint16_t port, const std::string& target, const std::string& from,
                   const std::string& password)
        : fd_(tests::connectFrom(port, from)) {
        if (fd_ < 0)
            return;
        timeval deadline{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
        const std::string text = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nX-Share-Password: " + password + "\r\nConnection: close\r\n\r\n";
        ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    ~PendingRequest() { ::close(fd_); }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Reads until the share closes the connection (the request asked for Connection: close) or
    // until the 60 s timeout.
    std::string answer() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int fd_ = -1;
};

TEST_F(ShareHardeningTest, PasswordChecksNeitherStallOthersNorPileUp) {
    LoginPasswordUtil::saveWifiPassword("pw");
    const std::string guid = answerField(get("/?type=list", {}, "127.0.0.2").body, "guid");
    ASSERT_EQ(answerField(get("/?type=list&guid=" + guid, {{"X-Share-Password", "pw"}}, "127.0.0.2").body,
                          "isSame"),
              "1");

    // Checks are held where they run until the test lets them go.
    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    bool release = false;
    // The hook runs where the share makes each password check. It counts itself as held and then
    // blocks until `release`.
    SharePasswordChecks::setBeforeCheck([&] {
        std::unique_lock guard(lock);
        ++held;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    // The hook is cleared after release, so later checks in this test do not block.
    const auto letGo = [&] {
        {
            std::lock_guard guard(lock);
            release = true;
        }
        changed.notify_all();
        SharePasswordChecks::setBeforeCheck({});
    };

    // Connections are served on several threads: a request sent later on another connection may be
    // admitted first, so each probe below waits until the guesses before it are counted.
    const auto counted = [](int checks) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SharePasswordChecks::underWay() < checks) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    std::vector<std::unique_ptr<PendingRequest>> guesses;
    // kMaxPerAddress wrong guesses from one address, all held in the hook.
    for (int i = 0; i < SharePasswordChecks::kMaxPerAddress; ++i)
        guesses.push_back(std::make_unique<PendingRequest>(port, "/?type=list", "127.0.0.3", "wrong"));
    {
        std::unique_lock guard(lock);
        const bool busy = changed.wait_for(guard, std::chrono::seconds(60), [&] { return held >= 1; });
        EXPECT_TRUE(busy) << "no check began";
    }
    ASSERT_TRUE(counted(SharePasswordChecks::kMaxPerAddress));
    // While guesses are being checked, a logged-in browser is served and the guesser gets no more checks.
    EXPECT_EQ(get("/digits.txt?type=file&guid=" + guid, {}, "127.0.0.2").body, "0123456789");
    // substr(9, 3) skips "HTTP/1.1 " to the three-digit status.
    EXPECT_EQ(PendingRequest(port, "/?type=list", "127.0.0.3", "wrong").answer().substr(9, 3), "429");
    // Each further guess comes from an address of its own under 127.0.1.x, so only the pool's
    // overall bound, kMaxUnderWay, is reached.
    for (int i = SharePasswordChecks::kMaxPerAddress; i < SharePasswordChecks::kMaxUnderWay; ++i)
        guesses.push_back(
            std::make_unique<PendingRequest>(port, "/?type=list", "127.0.1." + std::to_string(i), "wrong"));
    ASSERT_TRUE(counted(SharePasswordChecks::kMaxUnderWay));
    EXPECT_EQ(PendingRequest(port, "/?type=list", "127.0.2.1", "wrong").answer().substr(9, 3), "429")
        << "beyond the pool's bound a check is refused unmade";

    letGo();
    for (auto& guess : guesses) {
        const std::string answer = guess->answer();
        // Once released, every held guess is answered 200, with isSame "0" for the wrong password.
        EXPECT_EQ(answer.substr(9, 3), "200");
        EXPECT_EQ(answerField(answer, "isSame"), "0");
    }
}

TEST_F(ShareHardeningTest, ZipArchivesGoWhenFetchedOrOldAndOnlyAFewAreMadeAtOnce) {
    auto now = ShareZipJobs::Clock::now();
    // The fake clock reads `now` by reference, so the additions below move the share's time.
    ShareZipJobs::setClock([&now] { return now; });
    const std::string fetched = answerField(get("/?type=list").body, "guid");
    ASSERT_EQ(post("/?type=zip&guid=" + fetched, "f000000=digits.txt").status, 200);
    const std::string path = archiveOf(fetched);
    ASSERT_FALSE(path.empty());
    const fs::path archive = docs.string() + path;
    // The archive lives only in memory: the folder its path would sit in does not exist.
    EXPECT_FALSE(fs::exists(archive.parent_path())) << "no archive is written to disk";
    EXPECT_EQ(get("/?type=downloadtemp&url=" + path + "&guid=" + fetched).status, 200);
    EXPECT_EQ(get("/?type=downloadtemp&url=" + path + "&guid=" + fetched).status, 404)
        << "a fetched archive goes";

    const std::string left = answerField(get("/?type=list").body, "guid");
    ASSERT_EQ(post("/?type=zip&guid=" + left, "f000000=a").status, 200);
    const std::string unfetched = archiveOf(left);
    ASSERT_FALSE(unfetched.empty());
    // One second past kArchiveLifetime, the unfetched archive is gone.
    now += ShareZipJobs::kArchiveLifetime + std::chrono::seconds(1);
    EXPECT_EQ(archiveOf(left), "");
    EXPECT_EQ(get("/?type=downloadtemp&url=" + unfetched + "&guid=" + left).status, 404)
        << "an archive nobody fetched goes when it is old";

    // Jobs waiting to be fetched hold no place; their downloads do while they run, one per client
    // address. Each login is at an address of its own; `neighbour` shares the first one's.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    // Each zip run blocks here until `release`, so a download that starts a run keeps its place.
    ShareZipJobs::setBeforeRun([&] {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return release; });
    });
    std::vector<std::string> addresses, guids;
    for (std::size_t i = 0; i <= ShareZipJobs::kMaxRunning; ++i) {
        addresses.push_back("127.0.0." + std::to_string(10 + i));
        guids.push_back(loginAt(addresses.back()));
    }
    for (std::size_t i = 0; i <= ShareZipJobs::kMaxRunning; ++i)
        EXPECT_EQ(post("/?type=zip&guid=" + guids[i], "f000000=a", {}, addresses[i]).status, 200)
            << "jobs nobody fetches yet hold no place";

    // A download of archive i, sent now and answered only after release.
    const auto download = [&](std::size_t i) {
        return std::make_unique<PendingRequest>(
            port, "/?type=downloadtemp&url=" + archiveOf(guids[i], addresses[i]) + "&guid=" + guids[i],
            addresses[i], "");
    };
    std::vector<std::unique_ptr<PendingRequest>> downloads;
    downloads.push_back(download(0));
    const std::string neighbour = loginAt(addresses[0]);
    // zipUntil retries because the running download takes its place on the share's queue in its
    // own time.
    EXPECT_EQ(zipUntil(neighbour, addresses[0], "f000000=a", 503), 503)
        << "an address whose zip is being made makes no other";
    const std::string late = loginAt("127.0.0.20");
    EXPECT_EQ(post("/?type=zip&guid=" + late, "f000000=a", {}, "127.0.0.20").status, 200)
        << "another address has room";
    // Together with download 0 this fills all kMaxRunning places.
    for (std::size_t i = 1; i < ShareZipJobs::kMaxRunning; ++i)
        downloads.push_back(download(i));
    EXPECT_EQ(zipUntil(late, "127.0.0.20", "f000000=a", 503), 503) << "downloads under way run";
    const auto busy =
        get("/?type=downloadtemp&url=" + archiveOf(guids.back(), addresses.back()) + "&guid=" + guids.back(),
            {}, addresses.back());
    EXPECT_EQ(busy.status, 503) << "a download waits for room as a new job does";
    EXPECT_EQ(busy.body, "Other zips are being made, try again in a minute");
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    // Released, each running download finishes, and its place is freed.
    for (auto& pending : downloads)
        EXPECT_EQ(pending->answer().substr(9, 3), "200");
    EXPECT_EQ(post("/?type=zip&guid=" + late, "f000000=a", {}, "127.0.0.20").status, 200)
        << "room again once they are sent";
    EXPECT_EQ(post("/?type=zip&guid=" + neighbour, "f000000=a", {}, addresses[0]).status, 200);
    // The hooks are reset here, before the fixture's TearDown destroys the share.
    ShareZipJobs::setBeforeRun({});
    ShareZipJobs::setClock({});
}

// A download whose client asked for it from `from` and then stopped reading: its socket takes little,
// so the share's buffers fill and its writes stop leaving.
class StalledDownload {
public:
    StalledDownload(std::uint16_t port, const std::string& target, const std::string& from)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // A 4096-byte receive buffer fills fast, so the share's writes soon stop leaving.
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            return;
        const std::string text = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nConnection: close\r\n\r\n";
        ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    ~StalledDownload() { ::close(fd_); }
    StalledDownload(const StalledDownload&) = delete;
    StalledDownload& operator=(const StalledDownload&) = delete;

    // Whether archive bytes arrived after the head, left unread: the download is under way.
    bool underWay() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            // MSG_PEEK leaves the bytes unread, so the socket stays full. MSG_DONTWAIT returns −1
            // when nothing has come, which gives an empty view.
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0)
                return false;
            const std::string_view seen(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            const std::size_t head = seen.find("\r\n\r\n");
            // "PK" after the end of the head means archive bytes have begun to arrive.
            if (head != std::string_view::npos && seen.find("PK", head) != std::string_view::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Reads on at last: what the share sent before it closed.
    std::string rest() {
        // Reading resumes with a 60 s timeout, so a share that never closes cannot hang the test.
        timeval deadline{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
        std::string text;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int fd_ = -1;
};

// A folder of files of random bytes: its archive outgrows every buffer between the share and a client.
void writeIncompressible(const fs::path& folder, int megabytes) {
    fs::create_directories(folder);
    std::mt19937 random(11);
    for (int i = 0; i < megabytes; ++i) {
        // 1 MiB of seeded random bytes per file, so the archive stays about as large as its input.
        std::string bytes(1 << 20, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        std::ofstream(folder / ("f" + std::to_string(i)), std::ios::binary) << bytes;
    }
}

// Two browsers at addresses of their own start zips of a large folder and stop reading.
struct StalledPair {
    std::vector<std::string> addresses{"127.0.0.2", "127.0.0.3"};
    std::vector<std::string> guids, downloads;
    std::vector<std::unique_ptr<StalledDownload>> stalled;
};

// An ASSERT here returns only from this helper, so callers check HasFatalFailure.
void ShareHardeningTest::stallTwoZips(StalledPair& two) {
    for (const auto& from : two.addresses) {
        two.guids.push_back(loginAt(from));
        ASSERT_EQ(post("/?type=zip&guid=" + two.guids.back(), "f000000=big", {}, from).status, 200);
        two.downloads.push_back("/?type=downloadtemp&url=" + archiveOf(two.guids.back(), from) +
                                "&guid=" + two.guids.back());
        two.stalled.push_back(std::make_unique<StalledDownload>(port, two.downloads.back(), from));
        // Each download must be under way before the next is started.
        ASSERT_TRUE(two.stalled.back()->underWay());
    }
}

TEST_F(ShareHardeningTest, StalledZipDownloadsGiveTheirPlacesToAWaitingOneAndGoOnWhenReadAgain) {
    // Only giving places up lets the third in: the stalled downloads are never dropped meanwhile.
    ShareZipJobs::setStallDeadline(std::chrono::minutes(10));
    // Puts the default stall deadline back at scope exit, even when an assertion returns early.
    struct Restore {
        ~Restore() { ShareZipJobs::setStallDeadline({}); }
    } restore;
    writeIncompressible(docs / "big", 16);
    // As many as there are places.
    StalledPair two;
    stallTwoZips(two);
    if (HasFatalFailure())
        return;

    const std::string from = "127.0.0.4";
    const std::string third = loginAt(from);
    ASSERT_EQ(zipUntil(third, from, "f000000=digits.txt", 200), 200)
        << "a stalled download gives its place up";
    const auto zip = get("/?type=downloadtemp&url=" + archiveOf(third, from) + "&guid=" + third, {}, from);
    EXPECT_EQ(zip.status, 200);
    EXPECT_EQ(zip.body.substr(0, 2), "PK") << "the third login gets its zip";

    // Read on, the stalled downloads were never broken off: each goes on to its whole archive.
    std::vector<std::future<std::string>> rests;
    for (auto& download : two.stalled)
        rests.push_back(std::async(std::launch::async, [&download] { return download->rest(); }));
    for (auto& rest : rests) {
        const std::string sent = rest.get();
        EXPECT_EQ(sent.substr(9, 3), "200");
        // "\r\n0\r\n\r\n" is the last chunk of a chunked body, sent only when the archive was sent
        // whole.
        EXPECT_TRUE(sent.ends_with("\r\n0\r\n\r\n")) << "whole, " << sent.size() << " bytes";
        EXPECT_GT(sent.size(), std::size_t{16} << 20);
    }
}

TEST_F(ShareHardeningTest, ZipDownloadsThatStopMovingAreDroppedAndOthersGetTheirZip) {
    // A 1 s stall deadline, so the stalled downloads are dropped soon.
    ShareZipJobs::setStallDeadline(std::chrono::seconds(1));
    struct Restore {
        ~Restore() { ShareZipJobs::setStallDeadline({}); }
    } restore;
    writeIncompressible(docs / "big", 16);
    StalledPair two;
    stallTwoZips(two);
    if (HasFatalFailure())
        return;

    const std::string third = loginAt("127.0.0.4");
    ASSERT_EQ(zipUntil(third, "127.0.0.4", "f000000=digits.txt", 200), 200);
    const auto zip =
        get("/?type=downloadtemp&url=" + archiveOf(third, "127.0.0.4") + "&guid=" + third, {}, "127.0.0.4");
    EXPECT_EQ(zip.status, 200);
    EXPECT_EQ(zip.body.substr(0, 2), "PK") << "the third login gets its zip";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (std::size_t i = 0; i < two.stalled.size(); ++i) {
        // Refused while the stalled download is under way; taken whole once it was dropped.
        tests::ShareReply again;
        // Retried within one minute: while the stalled download still runs the share refuses, and
        // it answers 200 once it has dropped it.
        while ((again = get(two.downloads[i], {}, two.addresses[i])).status != 200 &&
               std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_EQ(again.status, 200) << "a dropped download leaves its job ready for another try";
        EXPECT_EQ(again.body.substr(0, 2), "PK");
        const std::string sent = two.stalled[i]->rest();
        EXPECT_EQ(sent.substr(9, 3), "200");
        // A dropped download ends without the last chunk, so the client can tell it is cut short.
        EXPECT_FALSE(sent.ends_with("\r\n0\r\n\r\n")) << "a dropped download is not ended as if whole";
    }
}

TEST_F(ShareHardeningTest, AMissingFolderIsNotFoundAndDatesAreModificationTimes) {
    auto missing = get("/gone?type=list");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "This folder no longer exists");

    // Sets the file's modification time 400 days back, then compares the year shown with the
    // local-time year of that instant.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(docs / "digits.txt", old);
    const auto listing = get("/?type=list").body;
    // file_clock is converted to system_clock to get a time_t for localtime_r.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(old));
    struct tm parts {};
    ::localtime_r(&seconds, &parts);
    char year[8];
    std::strftime(year, sizeof year, "%Y", &parts);
    const std::size_t at = listing.find("'name':'digits.txt'");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(answerField(listing.substr(at), "modDate").substr(0, 4), year)
        << "the date shown is when it was modified";
}

// The name of a copy's unfinished part would hide what is stored under it, and leave it to the next
// paste into the folder to remove: an upload or a new folder of that name is refused in words. An
// item of such a name that is the user's is listed; an unfinished copy of the program's is not.
TEST_F(ShareHardeningTest, AnUnfinishedCopysNameIsRefusedWhereAnItemIsMade) {
    // A name of the shape kept for the program's unfinished copies.
    const std::string name = ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part";
    const auto entries = [this] {
        return std::distance(fs::directory_iterator(docs), fs::directory_iterator());
    };
    const auto before = entries();
    const std::string words = "This name is kept for unfinished copies: please choose another";
    const auto folder = post("/?type=createdir", "name=" + name);
    EXPECT_EQ(folder.status, 400);
    EXPECT_EQ(folder.body, words);
    const auto raw = post("/", "body", {{"Ajaxupload", "1"}, {"X-File-Name", name}});
    EXPECT_EQ(raw.status, 400);
    EXPECT_NE(raw.body.find(words), std::string::npos) << raw.body;
    const auto form = post("/", formBody(filePart(name), "x"), {kFormType});
    EXPECT_EQ(form.status, 400);
    EXPECT_EQ(entries(), before) << "nothing was made";

    // The user's own file under that name is made directly on disk, not through the share.
    std::ofstream(docs / name) << "mine";
    // An unfinished copy made by the program. Its own file name must not appear in the listing.
    const StagedEntry underWay((docs / "copy.bin").string(), StagedEntry::Kind::File);
    ASSERT_TRUE(underWay.made());
    const auto listing = get("/?type=list").body;
    EXPECT_NE(listing.find("'name':'" + name + "'"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(fs::path(underWay.path()).filename().string()), std::string::npos) << listing;
    EXPECT_EQ(get("/" + name + "?type=file").body, "mine");
}

// A received item's partial copy is listed as what it is, with the size it will have, so that the
// page shows it as partial rather than as a file to download; a file of the user's whose name ends
// in .part is listed as any other.
TEST_F(ShareHardeningTest, APartialCopyIsListedAsPartial) {
    std::ofstream(docs / "movie.bin.part") << std::string(100, 'm');
    std::ofstream(docs / "mine.part") << "mine";
    const int fd = ::open((docs / "movie.bin.part").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // 5000 is the size the copy will have, and the listing's "partial" field is expected to report
    // it, while filesize stays the 100 bytes on disk.
    const bool marked =
        writePartialMark(fd, {PartialMark::identity("sender", "", "/movie.bin", "movie.bin"), 5000, 1, "movie.bin"});
    ::close(fd);
    // The mark needs extended attributes. Without them the test is skipped rather than failed.
    if (!marked)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    const auto listing = get("/?type=list").body;
    const auto item = [&](const std::string& name) {
        const auto at = listing.find("'name':'" + name + "'");
        // The item's text runs from its name to the next '}'. A missing name gives an empty
        // string, so every field read from it is "".
        return at == std::string::npos ? std::string() : listing.substr(at, listing.find('}', at) - at);
    };
    EXPECT_EQ(answerField(item("movie.bin.part"), "partial"), "5000");
    EXPECT_EQ(answerField(item("movie.bin.part"), "filesize"), "100");
    EXPECT_EQ(answerField(item("mine.part"), "filesize"), "4");
    // A user's .part file carries no mark, so it has no partial field.
    EXPECT_EQ(answerField(item("mine.part"), "partial"), "");
}

} // namespace
} // namespace vx
