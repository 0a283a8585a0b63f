/*
 * Runs the file-sharing HTTP server end to end and checks its answers. Each test starts a
 * WiFiShare on the loopback address over a temporary home whose documents folder holds a few fixed
 * files. Requests go out through shareRequest, or through a keep-alive HTTPTestClient when several
 * must share one connection. The tests then check status codes, headers, the share's single-quoted
 * answer fields and the files left on disk. The fixture gives ShareClients its own clock, read
 * from the `now` field, so a test moves time by adding to it. Login guids and client records are
 * cleared before and after every test, so no login or back-off carries over from one test to the
 * next.
 */
#include "ShareTestClient.hpp"

#include "common/FileManagerUtil.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "support/TempHome.hpp"
#include "webserver/core/HTTPTestClient.hpp"
#include "wifishare/ShareClients.hpp"
#include "wifishare/ShareUpload.hpp"
#include "wifishare/ShareZipJobs.hpp"
#include "wifishare/UHTTPConnection.hpp"
#include "wifishare/WiFiShare.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace vx {
namespace {

namespace fs = std::filesystem;
using tests::answerField;
using tests::shareRequest;

// Reads in binary so the bytes compare exactly with what was uploaded. A file that cannot be
// opened gives an empty string, so the check fails on its value rather than by throwing.
std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UHTTPConnectionTest : public ::testing::Test {
protected:
    // Guids and client records are cleared and the clock is swapped before the share starts. The
    // lambda captures this, so a later change to `now` is what the share sees. outside.txt sits
    // beside the documents folder, not inside it, as the target of the escape attempts. System is
    // the folder that listings hide and paths may not name.
    void SetUp() override {
        WiFiShareBase::removeAllLoginGuid();
        ShareClients::removeAll();
        ShareClients::setClock([this] { return now; });
        docs = home.documents();
        fs::create_directories(docs / "a" / "b");
        fs::create_directories(docs / "System");
        std::ofstream(docs / "hello.txt") << "hello";
        std::ofstream(docs / "it's.txt") << "x";
        std::ofstream(docs / "page.html") << "<script>alert(1)</script>";
        std::ofstream(docs / "a" / "b" / "deep.txt") << "deep";
        std::ofstream(home.root() / "outside.txt") << "outside";
        // The port is read back from the running share instead of being fixed, and every helper
        // sends to it. The ASSERT in SetUp ends the test if the share did not start.
        share = std::make_unique<WiFiShare>(nullptr, 0, std::string("127.0.0.1"), false);
        ASSERT_TRUE(share->isRunning());
        port = share->port();
    }
    // The share is stopped first, and only then are the clock, the clients and the guids reset.
    void TearDown() override {
        share.reset();
        ShareClients::setClock({});
        ShareClients::removeAll();
        WiFiShareBase::removeAllLoginGuid();
    }

    // `from` sets the client address the share sees, so a test can act as another machine with the
    // same guid or password.
    tests::ShareReply get(const std::string& target,
                          std::vector<std::pair<std::string, std::string>> headers = {},
                          const std::string& from = "127.0.0.1") {
        return shareRequest(port, "GET", target, std::move(headers), {}, from);
    }
    // Passes no client address, so every post comes from shareRequest's default address.
    tests::ShareReply post(const std::string& target, const std::string& body,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
        return shareRequest(port, "POST", target, std::move(headers), body);
    }
    // A guid the share issued to this client, logged in to the root when a password is given.
    std::string login(const std::string& password = {}) {
        std::vector<std::pair<std::string, std::string>> headers;
        // The header is added only for a non-empty password, so login() sends no password at all.
        if (!password.empty())
            headers.emplace_back("X-Share-Password", password);
        return answerField(get("/?type=list", headers).body, "guid");
    }

    tests::TempHome home;
    fs::path docs;
    std::unique_ptr<WiFiShare> share;
    std::uint16_t port = 0;
    // Value-initialised to the clock's epoch. Only its differences matter, as when a test adds one
    // second to it.
    ShareClients::Clock::time_point now{};
};

TEST_F(UHTTPConnectionTest, ListsTheRootWithoutTheWorkingFolderAndServesThePage) {
    auto reply = get("/?type=list");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers["content-type"], "text/plain");
    EXPECT_EQ(answerField(reply.body, "isSecret"), "0");
    EXPECT_EQ(answerField(reply.body, "isSame"), "1");
    EXPECT_FALSE(answerField(reply.body, "guid").empty()) << "a fresh guid is issued";
    EXPECT_NE(reply.body.find("'name':'hello.txt','isdir':0"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("'name':'a','isdir':1"), std::string::npos);
    EXPECT_NE(reply.body.find("'name':'it\\'s.txt'"), std::string::npos) << "apostrophes are escaped";
    EXPECT_EQ(reply.body.find("System"), std::string::npos);
    // Counting ",'dir':'/'}" gives 11 characters, so this checks that the listing ends with the
    // root as its folder.
    EXPECT_EQ(reply.body.substr(reply.body.size() - 11), ",'dir':'/'}");

    auto page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.rfind("<!DOCTYPE html>", 0), 0u);
    // An unknown type falls back to the start page, just as "/" does.
    EXPECT_EQ(get("/a?type=child").body, page.body);
}

// Requests are made in memory that earlier ones left; a request made while another still lives
// gets memory of its own.
TEST_F(UHTTPConnectionTest, RequestsMadeWhileOthersLiveKeepTheirOwnMemory) {
    // Drives the handler directly, without a socket. Both heads share one HTTPMessage and one
    // address, and differ only in path and type.
    UHTTPConnection handler;
    HTTPMessage message;
    ASSERT_TRUE(message.appendData("GET /hello.txt?type=file HTTP/1.1\r\n\r\n"));
    const std::string get = "GET", root = "/", file = "/hello.txt", address = "127.0.0.1";
    HTTPRequestHead listHead{get, root, root, {{"type", "list"}}, message, address, address};
    HTTPRequestHead fileHead{get, file, file, {{"type", "file"}}, message, address, address};
    auto first = handler.handleRequest(listHead);
    auto second = handler.handleRequest(fileHead);
    ASSERT_TRUE(first && second);
    // While first and second are both alive, each must sit in its own memory.
    EXPECT_NE(first.get(), second.get());
    first.reset();
    auto third = handler.handleRequest(listHead);
    ASSERT_TRUE(third);
    // Third is made after first was freed, so it may reuse first's memory, but never the memory
    // second still holds.
    EXPECT_NE(third.get(), second.get());
    // Each goes back where it came from (the sanitizers see a wrong free).
    second.reset();
    third.reset();
    // With every earlier request freed, the handler still answers.
    EXPECT_TRUE(handler.handleRequest(fileHead));
}

TEST_F(UHTTPConnectionTest, PathsThatLeaveTheDocumentsFolderOrNameTheWorkingFolderAreRefused) {
    // The link lives inside the documents folder but leads to the home root above it.
    fs::create_directory_symlink(home.root(), docs / "escape");
    // %2F decodes to '/', so this path climbs out by two dot segments. It is refused as a path,
    // with 400.
    EXPECT_EQ(get("/..%2F..%2Foutside.txt?type=file").status, 400);
    EXPECT_EQ(get("/%2e%2e/outside.txt?type=file").status, 400);
    // An empty segment between two slashes is refused like a dot segment.
    EXPECT_EQ(get("/a//b?type=list").status, 400);
    EXPECT_EQ(get("/System?type=list").status, 400);
    // This path reads as valid, so the answer is 404 rather than 400: it only leaves the documents
    // folder once the link is resolved.
    EXPECT_EQ(get("/escape/outside.txt?type=file").status, 404);
    EXPECT_EQ(answerField(get("/escape?type=list").body, "items"), "")
        << "nothing is listed through the link";
    EXPECT_EQ(get("/escape?type=list").body.find("outside.txt"), std::string::npos);
    // type=file on a folder is answered 404 rather than with an archive.
    EXPECT_EQ(get("/a?type=file").status, 404) << "a folder is no download";
    fs::create_symlink("hello.txt", docs / "hello-link.txt");
    EXPECT_EQ(get("/hello-link.txt?type=file").body, "hello") << "a link that stays inside is followed";
    // A link inside folder a that points out of the documents folder is enough to refuse zipping
    // all of a.
    fs::create_symlink(home.root() / "outside.txt", docs / "a" / "out-link");
    EXPECT_EQ(post("/?type=zip", "f000000=a").status, 400) << "no zip reads through a link that leads out";
    EXPECT_EQ(post("/?type=zip", "f000000=escape").status, 400);
}

TEST_F(UHTTPConnectionTest, DownloadsAreAttachmentsThatBrowsersNeverRun) {
    auto html = get("/page.html?type=file");
    ASSERT_EQ(html.status, 200);
    EXPECT_EQ(html.body, "<script>alert(1)</script>");
    // HTML comes back as an opaque byte stream with sniffing turned off, so the script inside is
    // never shown as a page.
    EXPECT_EQ(html.headers["content-type"], "application/octet-stream");
    EXPECT_EQ(html.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(html.headers["content-disposition"],
              "attachment; filename=\"page.html\"; filename*=UTF-8''page.html");

    // The name holds é as the two UTF-8 bytes C3 A9, plus a space.
    std::ofstream(docs / "caf\xC3\xA9 1.png") << "png";
    auto image = get("/caf%C3%A9%201.png?type=file");
    EXPECT_EQ(image.headers["content-type"], "image/png");
    // The quoted filename swaps each non-ASCII byte for '_', so the two bytes of é become "__" in
    // "caf__ 1.png". filename* keeps the UTF-8 percent-encoded, with the space as %20.
    EXPECT_EQ(image.headers["content-disposition"],
              "attachment; filename=\"caf__ 1.png\"; filename*=UTF-8''caf%C3%A9%201.png");
}

TEST_F(UHTTPConnectionTest, TheWiFiPasswordGuardsEveryRouteAndALoginBelongsToItsClient) {
    LoginPasswordUtil::saveWifiPassword("pw");
    auto locked = get("/?type=list");
    EXPECT_EQ(answerField(locked.body, "isSecret"), "1");
    EXPECT_EQ(answerField(locked.body, "isSame"), "0");
    EXPECT_EQ(locked.body.find("'items'"), std::string::npos);
    // A guid is issued even while the share is locked, and the rest of this test reuses it.
    const std::string guid = answerField(locked.body, "guid");

    // Every route that reads or changes documents answers the short denial.
    for (const std::string target : {"/hello.txt?type=file", "/a?type=list", "/?type=status"}) {
        auto reply = get(target + "&guid=" + guid);
        EXPECT_EQ(answerField(reply.body, "isSame"), "0") << target;
        EXPECT_EQ(answerField(reply.body, "isSecret"), "1") << target;
    }
    // Each writing route is checked on disk too, so a denial that still did the work would fail.
    EXPECT_EQ(answerField(post("/?type=createdir&guid=" + guid, "name=x").body, "isSame"), "0");
    EXPECT_FALSE(fs::exists(docs / "x"));
    EXPECT_EQ(answerField(post("/?type=delete&guid=" + guid, "f000000=hello.txt").body, "isSame"), "0");
    EXPECT_TRUE(fs::exists(docs / "hello.txt"));
    EXPECT_EQ(
        answerField(
            post("/?type=upload&guid=" + guid, "bytes", {{"Ajaxupload", "1"}, {"X-File-Name", "u.txt"}}).body,
            "isSame"),
        "0");
    EXPECT_FALSE(fs::exists(docs / "u.txt"));

    // The password in the header unlocks and records the login for the guid.
    auto open = get("/?type=list&guid=" + guid, {{"X-Share-Password", "pw"}});
    EXPECT_EQ(answerField(open.body, "isSame"), "1");
    EXPECT_EQ(answerField(open.body, "guid"), guid);
    EXPECT_EQ(get("/hello.txt?type=file&guid=" + guid).body, "hello");
    EXPECT_EQ(answerField(get("/a?type=list&guid=" + guid).body, "isSame"), "1");
    // The query form still works.
    EXPECT_EQ(answerField(get("/?type=list&password=pw").body, "isSame"), "1");

    // Another machine cannot use the guid, and a guid the share never issued is replaced.
    auto stolen = get("/?type=list&guid=" + guid, {}, "127.0.0.2");
    EXPECT_EQ(answerField(stolen.body, "isSame"), "0");
    EXPECT_NE(answerField(stolen.body, "guid"), guid);
    // A guid the share never issued is neither accepted nor echoed back.
    auto invented = get("/?type=list&guid=made-up");
    EXPECT_NE(answerField(invented.body, "guid"), "made-up");
    EXPECT_EQ(answerField(invented.body, "isSame"), "0");
}

TEST_F(UHTTPConnectionTest, FailedPasswordsSlowTheirClientDown) {
    LoginPasswordUtil::saveWifiPassword("pw");
    // Three wrong guesses from one address start its back-off.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(answerField(get("/?type=list", {{"X-Share-Password", "guess"}}).body, "isSame"), "0");
    EXPECT_EQ(answerField(get("/?type=list", {{"X-Share-Password", "pw"}}).body, "isSame"), "0")
        << "inside the back-off window even the right password is refused unchecked";
    EXPECT_EQ(answerField(get("/?type=list", {{"X-Share-Password", "pw"}}, "127.0.0.3").body, "isSame"), "1")
        << "another client is not slowed";
    // Moving the fixture clock by one second is enough to end this client's back-off after three
    // failures.
    now += std::chrono::seconds(1);
    EXPECT_EQ(answerField(get("/?type=list", {{"X-Share-Password", "pw"}}).body, "isSame"), "1");
}

TEST_F(UHTTPConnectionTest, LockedFoldersAboveTheTargetAndInsideTheSelection) {
    FileManagerUtil::saveFilePassword((docs / "a").string(), "apw");
    // The target a/b is not locked itself, but the lock on its parent a still applies to it.
    auto below = get("/a/b?type=list");
    EXPECT_EQ(answerField(below.body, "root"), "1");
    EXPECT_EQ(answerField(below.body, "isSame"), "0");
    EXPECT_EQ(answerField(below.body, "isSecret"), "1");
    // A file two levels below the locked folder is withheld as well.
    EXPECT_EQ(get("/a/b/deep.txt?type=file").body.find("deep"), std::string::npos);

    // Deleting two items that each hold a locked item is refused with the detail.
    fs::create_directories(docs / "c");
    FileManagerUtil::saveFilePassword((docs / "c").string(), "cpw");
    auto two = post("/?type=delete", "f000000=a&f000001=c");
    EXPECT_EQ(answerField(two.body, "isSame"), "0");
    EXPECT_NE(answerField(two.body, "detail"), "");
    EXPECT_TRUE(fs::exists(docs / "a") && fs::exists(docs / "c"));

    // With one locked item selected, the refusal names that item in its dir field.
    auto one = post("/?type=delete", "f000000=a");
    EXPECT_EQ(answerField(one.body, "dir"), "a");
    EXPECT_TRUE(fs::exists(docs / "a"));
    // The folder's own password in the header opens it, and the delete goes ahead.
    auto unlocked = post("/?type=delete", "f000000=a", {{"X-Share-Password", "apw"}});
    EXPECT_EQ(answerField(unlocked.body, "isSame"), "1") << unlocked.body;
    EXPECT_FALSE(fs::exists(docs / "a"));
}

TEST_F(UHTTPConnectionTest, DeleteTakesDoublyEncodedPlainNamesOnly) {
    std::ofstream(docs / "50% off.txt") << "x";
    // The form decoding turns "50%2525%2520off.txt" into "50%25%20off.txt". The second decoding
    // turns that into "50% off.txt", the name on disk.
    auto reply = post("/?type=delete", "f000000=50%2525%2520off.txt&f000001=hello.txt");
    EXPECT_EQ(answerField(reply.body, "isSame"), "1");
    EXPECT_FALSE(fs::exists(docs / "50% off.txt"));
    EXPECT_FALSE(fs::exists(docs / "hello.txt"));

    // ".." and an empty name are refused outright, and so is System. "a%252Fb" becomes "a/b", and
    // a slash is not allowed in a plain name. "%25zz" becomes "%zz", which fails the second
    // decoding.
    for (const std::string body :
         {"f000000=..", "f000000=a%252Fb", "f000000=", "f000000=System", "f000000=%25zz"})
        EXPECT_EQ(post("/?type=delete", body).status, 400) << body;
    // Beyond the 400 answers, the disk shows that none of the refused names removed anything.
    EXPECT_TRUE(fs::exists(docs / "System"));
    EXPECT_TRUE(fs::exists(docs / "a" / "b"));
    EXPECT_TRUE(fs::exists(home.root() / "outside.txt"));
}

TEST_F(UHTTPConnectionTest, CreateDirPicksAFreeName) {
    // The first call makes "new", so the second one, with the same name, has to pick "new 2".
    post("/a?type=createdir", "name=new");
    auto reply = post("/a?type=createdir", "name=new");
    EXPECT_TRUE(fs::is_directory(docs / "a" / "new"));
    EXPECT_TRUE(fs::is_directory(docs / "a" / "new 2"));
    EXPECT_NE(reply.body.find("'name':'new 2'"), std::string::npos);
    // Once decoded, "..%2Fescape" holds a slash and dot segments, so it is refused and nothing
    // appears beside the documents folder.
    EXPECT_EQ(post("/?type=createdir", "name=..%2Fescape").status, 400);
    EXPECT_EQ(post("/?type=createdir", "name=").status, 400);
    EXPECT_FALSE(fs::exists(home.root() / "escape"));
}

TEST_F(UHTTPConnectionTest, RawUploads) {
    const std::vector<std::pair<std::string, std::string>> raw = {
        {"Ajaxupload", "1"}, {"Content-Type", "application/octet-stream"}};
    // Without X-File-Name, a raw upload is stored as "untitle". Since the first upload takes that
    // name, the second gets "untitle 2".
    post("/a?type=upload", "first", raw);
    post("/a?type=upload", "second", raw);
    EXPECT_EQ(readWholeFile(docs / "a" / "untitle"), "first");
    EXPECT_EQ(readWholeFile(docs / "a" / "untitle 2"), "second");

    auto named = raw;
    // The name arrives percent-encoded and is stored decoded as UTF-8.
    named.emplace_back("X-File-Name", "caf%C3%A9.tar.gz");
    auto reply = post("/a?type=upload", "gz", named);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.rfind("<!DOCTYPE html>", 0), 0u) << "answered with the start page";
    post("/a?type=upload", "gz2", named);
    EXPECT_EQ(readWholeFile(docs / "a" / "caf\xC3\xA9.tar.gz"), "gz");
    // The free-name suffix goes before the last extension only, giving "caf\xC3\xA9.tar 2.gz".
    EXPECT_EQ(readWholeFile(docs / "a" / "caf\xC3\xA9.tar 2.gz"), "gz2");

    auto empty = raw;
    empty.emplace_back("X-File-Name", "empty.bin");
    // An empty body still creates its file, with zero length.
    post("/?type=upload", "", empty);
    ASSERT_TRUE(fs::exists(docs / "empty.bin"));
    EXPECT_EQ(fs::file_size(docs / "empty.bin"), 0u);

    // Each name here decodes to a path step or a NUL byte, and each is refused with 400.
    for (const std::string name : {"..%2F..%2Fevil", "..", "a%2Fb", "%00"}) {
        auto evil = raw;
        evil.emplace_back("X-File-Name", name);
        EXPECT_EQ(post("/?type=upload", "evil", evil).status, 400) << name;
    }
    EXPECT_FALSE(fs::exists(home.root() / "evil"));
    // After every upload above, accepted or refused, the staging folder holds nothing.
    EXPECT_TRUE(fs::is_empty(ShareUpload::stagingDirectory())) << "no staging file is left behind";
}

TEST_F(UHTTPConnectionTest, MultipartUploadTakesTheFilePartByItsName) {
    const std::string boundary = "----b0undary";
    // The body holds a plain path field followed by the file part. That part's filename is a
    // Windows path, from which only "photo.jpg" is taken.
    const std::string body =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n/\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\docs\\photo.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\nJPEGDATA\r\n--" +
        boundary + "--\r\n";
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    // photo.jpg already exists, so the upload must land under the free name "photo 2.jpg" and
    // leave the old file as it was.
    std::ofstream(docs / "photo.jpg") << "old";
    EXPECT_EQ(post("/?type=upload", body, headers).status, 200);
    EXPECT_EQ(readWholeFile(docs / "photo 2.jpg"), "JPEGDATA");
    EXPECT_EQ(readWholeFile(docs / "photo.jpg"), "old");

    // An empty body, or one without a closing boundary, stores nothing and is answered as a failure.
    const auto before = std::distance(fs::directory_iterator(docs), fs::directory_iterator());
    EXPECT_EQ(post("/?type=upload", "", headers).status, 400);
    // The cut keeps the part header and the first four bytes "JPEG", with no closing boundary
    // after them. That is answered 500, not 400.
    const std::string cut = body.substr(0, body.find("JPEGDATA") + 4);
    EXPECT_EQ(post("/?type=upload", cut, headers).status, 500);
    EXPECT_EQ(std::distance(fs::directory_iterator(docs), fs::directory_iterator()), before);
    EXPECT_TRUE(fs::is_empty(ShareUpload::stagingDirectory()));
}

TEST_F(UHTTPConnectionTest, ForeignHostsAndOriginsAreRefused) {
    // The Host header is checked against local names only: a foreign host with the right port is
    // still 403, while localhost passes.
    EXPECT_EQ(get("/?type=list", {{"Host", "attacker.example:" + std::to_string(port)}}).status, 403);
    EXPECT_EQ(get("/?type=list", {{"Host", "localhost:" + std::to_string(port)}}).status, 200);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    {
        // On one connection, a foreign Host after local ones is refused all the same.
        test::HTTPTestClient client(port);
        // A lost connection counts as status 0, so the checks below fail instead of reading
        // through an empty reply.
        const auto list = [&](const std::string& hostField) {
            auto reply = client.request("GET /?type=list HTTP/1.1\r\nHost: " + hostField + "\r\n\r\n");
            EXPECT_TRUE(reply) << hostField;
            return reply ? reply->status : 0;
        };
        EXPECT_EQ(list(host), 200);
        EXPECT_EQ(list(host), 200);
        EXPECT_EQ(list("attacker.example:" + std::to_string(port)), 403);
    }
    // A foreign Origin on a writing request is refused before the folder is made. An Origin that
    // names the share's own host is accepted.
    EXPECT_EQ(post("/?type=createdir", "name=x", {{"Origin", "http://attacker.example"}}).status, 403);
    EXPECT_FALSE(fs::exists(docs / "x"));
    EXPECT_EQ(post("/?type=createdir", "name=x", {{"Origin", "http://" + host}}).status, 200);
    EXPECT_TRUE(fs::exists(docs / "x"));
}

// The query's type, guid, password and cancel fields, decoded or not, with other fields around
// them: what each request asks for is read from its own query only.
TEST_F(UHTTPConnectionTest, QueryFieldsAreReadDecodedAndOnlyByTheirWholeName) {
    const auto page = get("/").body;
    LoginPasswordUtil::saveWifiPassword("pw");
    const std::string attacker = "http://attacker.example";
    // Each null field in a case means that part of the reply is not checked.
    const struct {
        const char* target;
        const char* origin;
        int status;
        // The body, the page, or (for an answer of the share) its isSame field.
        const char* body;
        bool isPage;
        const char* isSame;
    } cases[] = {
        {"/hello.txt?type=file&password=pw", nullptr, 200, "hello", false, nullptr},
        {"/hello.txt?password=p%77&a=1&type=fil%65&z=2", nullptr, 200, "hello", false, nullptr},
        {"/hello.txt?type=file&password=%ZZ", nullptr, 200, nullptr, false, "0"},
        {"/hello.txt?type=file&passwords=pw", nullptr, 200, nullptr, false, "0"},
        {"/hello.txt?type=file&Password=pw", nullptr, 200, nullptr, false, "0"},
        // Without a usable type, a file of the share's pages.
        {"/hello.txt?types=file&password=pw", nullptr, 404, nullptr, false, nullptr},
        {"/hello.txt?type=%ZZ&password=pw", nullptr, 404, nullptr, false, nullptr},
        {"/?types=list", nullptr, 200, nullptr, true, nullptr},
        {"/?type=%ZZ", nullptr, 200, nullptr, true, nullptr},
        {"/System/x?type=%ZZ", nullptr, 400, nullptr, false, nullptr},
        {"/System/x?typ=file", nullptr, 404, nullptr, false, nullptr},
        {"/?type=status&cancel=1", "attacker", 403, nullptr, false, nullptr},
        {"/?type=status&cancel=%ZZ", "attacker", 200, nullptr, false, "0"},
        {"/?type=status&cancels=1", "attacker", 200, nullptr, false, "0"},
    };
    // The password cases show that p%77 decodes to pw and fil%65 to file. A %ZZ password,
    // "passwords" and "Password" all count as no password. Without a usable type, hello.txt is
    // looked up among the share's pages and gets 404. A System path is refused with 400 even with
    // a bad type. A cancel with a foreign Origin is 403, while an undecodable cancel or "cancels"
    // counts as no cancel.
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        // Only whether origin is null matters. When it is set, the foreign address above is sent,
        // never the text of the field.
        if (c.origin)
            headers.emplace_back("Origin", attacker);
        const auto reply = get(c.target, headers);
        EXPECT_EQ(reply.status, c.status) << c.target;
        if (c.body) {
            EXPECT_EQ(reply.body, c.body) << c.target;
        }
        if (c.isPage) {
            EXPECT_EQ(reply.body, page) << c.target;
        }
        if (c.isSame) {
            EXPECT_EQ(answerField(reply.body, "isSame"), c.isSame) << c.target;
        }
    }
}

TEST_F(UHTTPConnectionTest, ZipJobsBelongToTheLoginThatStartedThem) {
    // With no password set, each call gets its own guid, and each guid is a separate login.
    const std::string guid = login();
    const std::string other = login();
    // The file is filled with 1 << 20 bytes, that is 1 MiB, so the folder gives the zip something
    // to work on.
    std::ofstream(docs / "a" / "big.bin") << std::string(1 << 20, 'z');
    auto started = post("/?type=zip&guid=" + guid, "f000000=a");
    EXPECT_EQ(answerField(started.body, "isSecret"), "1");
    EXPECT_EQ(answerField(started.body, "isSame"), "1");
    // The other login's status shows no job, and its cancel reaches nothing of ours.
    auto foreign = get("/?type=status&cancel=1&guid=" + other);
    EXPECT_EQ(answerField(foreign.body, "totalSize"), "0");
    EXPECT_EQ(answerField(foreign.body, "path"), "");

    auto status = get("/?type=status&guid=" + guid);
    // By the time this status is asked for, the job has already finished.
    EXPECT_EQ(answerField(status.body, "isFinished"), "1") << status.body;
    EXPECT_EQ(answerField(status.body, "isCancel"), "0");
    const std::string path = answerField(status.body, "path");
    // The archive is made under System/Tmp and named after the zipped folder. "/a.zip" is 6
    // characters long.
    EXPECT_EQ(path.rfind("/System/Tmp/", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 6), "/a.zip");

    auto download = get("/?type=downloadtemp&url=" + path + "&guid=" + guid);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body.substr(0, 2), "PK");
    EXPECT_EQ(download.headers["content-type"], "application/zip");
    EXPECT_EQ(download.headers["transfer-encoding"], "chunked") << "sent as it is made";
    // A zip without a comment ends with a 22-byte end record that begins PK\x05\x06. Finding it 22
    // bytes from the end shows the archive arrived whole.
    EXPECT_EQ(download.body.substr(download.body.size() - 22, 4), std::string("PK\x05\x06", 4))
        << "whole, up to its end record";
    // The same archive path under the other guid, a path outside the documents folder, and an
    // ordinary document all get 404 from downloadtemp.
    EXPECT_EQ(get("/?type=downloadtemp&url=" + path + "&guid=" + other).status, 404);
    EXPECT_EQ(
        get("/?type=downloadtemp&url=" + (home.root() / "outside.txt").string() + "&guid=" + guid).status,
        404);
    EXPECT_EQ(get("/?type=downloadtemp&url=/hello.txt&guid=" + guid).status, 404);
}

// A browser keeps its connection for many requests: what one of them carried (a typed password, a
// refusal, an upload's new name, a form body) must not reach the next one on the same connection.
TEST_F(UHTTPConnectionTest, NothingOneKeepAliveRequestCarriedReachesTheNext) {
    LoginPasswordUtil::saveWifiPassword("pw");
    test::HTTPTestClient client(port);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // The blank line ends the head. value_or hands back an empty response when the connection
    // fails, so the checks after it fail instead of crashing.
    const auto send = [&](const std::string& head, const std::string& body = {}) {
        auto reply = client.request(head + "\r\n" + body);
        EXPECT_TRUE(reply) << head;
        return reply.value_or(test::HTTPTestClient::Response{});
    };
    // Content-Length 3 matches the body "new". The fixed name hello.txt already exists, so a
    // stored upload gets a free name.
    const auto rawUpload = [&](const std::string& query) {
        return send("POST /?type=upload" + query + " HTTP/1.1\r\n" + host +
                        "Content-Length: 3\r\nAjaxupload: 1\r\nX-File-Name: hello.txt\r\n",
                    "new");
    };

    EXPECT_EQ(send("GET /hello.txt?type=file HTTP/1.1\r\n" + host + "X-Share-Password: pw\r\n").body,
              "hello");
    // The same connection, without the header, is denied: the earlier password does not carry
    // over.
    EXPECT_EQ(answerField(send("GET /hello.txt?type=file HTTP/1.1\r\n" + host).body, "isSame"), "0")
        << "the password typed for the request before opens nothing";

    EXPECT_EQ(
        send("GET /?type=status&cancel=1 HTTP/1.1\r\n" + host + "Origin: http://attacker.example\r\n").status,
        403);
    // After the 403 before it, the same connection can still log in.
    const auto login = send("GET /?type=list HTTP/1.1\r\n" + host + "X-Share-Password: pw\r\n").body;
    EXPECT_EQ(answerField(login, "isSame"), "1") << "a refusal ends with its request";

    const auto saved = rawUpload("&guid=" + answerField(login, "guid"));
    // The header gives the stored name percent-encoded: "hello 2.txt" becomes "hello%202.txt".
    EXPECT_EQ(saved.field("x-saved-as"), "hello%202.txt");
    EXPECT_EQ(readWholeFile(docs / "hello 2.txt"), "new");
    const auto page = send("GET /?type=upload HTTP/1.1\r\n" + host);
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.field("x-saved-as")) << "the next answer names no upload";

    const auto remove = [&](const std::string& form) {
        return send("POST /?type=delete HTTP/1.1\r\n" + host +
                        "Content-Length: " + std::to_string(form.size()) + "\r\n",
                    form);
    };
    EXPECT_EQ(answerField(remove("f000000=hello.txt&password=pw").body, "isSame"), "1");
    EXPECT_FALSE(fs::exists(docs / "hello.txt"));
    // "hello%25202.txt" decodes to "hello%202.txt" and then to "hello 2.txt". Only the missing
    // password refuses it.
    EXPECT_EQ(answerField(remove("f000000=hello%25202.txt").body, "isSame"), "0")
        << "the form body's password went with its request";
    EXPECT_TRUE(fs::exists(docs / "hello 2.txt"));

    // Last: a refused upload is answered without its body, and the connection ends after it.
    EXPECT_EQ(answerField(rawUpload("").body, "isSame"), "0") << "nor does an upload inherit the login";
    EXPECT_FALSE(fs::exists(docs / "hello 3.txt"));
}

// The requests of one connection reuse one vector for their path's segments: each names its own
// file, whether the one before it had more segments, fewer, none, or was refused.
TEST_F(UHTTPConnectionTest, EachKeepAliveRequestOpensTheItemOfItsOwnPath) {
    const struct {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/a/b/deep.txt?type=file", 200, "deep"},
        {"/hello.txt?type=file", 200, "hello"},
        {"/System/x?type=file", 400, nullptr},
        {"/a/b/deep.txt?type=file", 200, "deep"},
        {"/a/%2e%2e/hello.txt?type=file", 400, nullptr},
        {"/?type=file", 404, nullptr},
        {"/a/b?type=file", 404, nullptr},
        {"/it%27s.txt?type=file", 200, "x"},
    };
    test::HTTPTestClient client(port);
    // The host line already ends the head with its blank line, so each request is complete with no
    // body.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // The cases change segment counts up and down, and put refusals and empty paths between them.
    // The ASSERT stops the test if a reply never arrives.
    for (const auto& c : cases) {
        const auto reply = client.request(std::string("GET ") + c.target + " HTTP/1.1\r\n" + host);
        ASSERT_TRUE(reply) << c.target;
        EXPECT_EQ(reply->status, c.status) << c.target;
        if (c.body) {
            EXPECT_EQ(reply->body, c.body) << c.target;
        }
    }
}

// The share keeps what it knows of the passwords between the requests of a connection: a password
// set while a browser's connection stays open must guard that connection's next request.
TEST_F(UHTTPConnectionTest, APasswordSetDuringAKeepAliveConnectionGuardsItsNextRequest) {
    struct Case {
        const char* what;
        std::function<void()> lock;
        std::function<void()> unlock;
    };
    // One case locks the whole share and the other only the folder that holds deep.txt. Each has
    // its own way to lift the lock again.
    const Case cases[] = {
        {"the share's password", [] { LoginPasswordUtil::saveWifiPassword("pw"); },
         [] { LoginPasswordUtil::saveWifiPassword(""); }},
        {"a folder's password", [&] { FileManagerUtil::saveFilePassword((docs / "a").string(), "apw"); },
         [&] { FileManagerUtil::removeFilePassword((docs / "a").string()); }},
    };
    for (const auto& c : cases) {
        // A fresh client per case keeps each connection's requests apart from the other case.
        test::HTTPTestClient client(port);
        const std::string request =
            "GET /a/b/deep.txt?type=file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        auto open = client.request(request);
        ASSERT_TRUE(open) << c.what;
        EXPECT_EQ(open->body, "deep") << c.what;
        // The lock is set between two requests on the same open connection.
        c.lock();
        auto locked = client.request(request);
        ASSERT_TRUE(locked) << c.what;
        EXPECT_EQ(answerField(locked->body, "isSame"), "0") << c.what;
        c.unlock();
        auto unlocked = client.request(request);
        ASSERT_TRUE(unlocked) << c.what;
        EXPECT_EQ(unlocked->body, "deep") << c.what << ", once removed again";
    }
}

} // namespace
} // namespace vx
