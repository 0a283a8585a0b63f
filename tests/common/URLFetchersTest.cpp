#include "common/HttpRequest.hpp"
#include "common/SegmentData.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "support/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

using namespace vx;
using vx::platform::foundation::Error;
using vx::platform::foundation::MainLoop;
using vx::tests::LoopbackHttpServer;
using vx::tests::RefusingPort;

TEST(HttpRequest, FetchesTextWithTheBrowserIdentityAndReferer) {
    LoopbackHttpServer server;
    server.route("/page", 200, "caf\x8e", {{"Content-Type", "text/html"}});
    server.route("/utf8", 200, "\xe6\xad\x8c\xe8\xaf\x8d", {{"Content-Type", "text/plain"}});
    HttpRequest request;
    EXPECT_EQ(request.contentType, "text/html");
    Error error;
    ASSERT_TRUE(request.webRequest(server.url("/page"), &error, "http://referer.example/"));
    EXPECT_EQ(request.documentContent, "caf\xc3\xa9"); // read in the 8-bit default (Mac Roman)
    ASSERT_TRUE(request.webRequestSearch(server.url("/page"), &error, std::nullopt));
    request.encoding = "UTF-8";
    ASSERT_TRUE(request.webRequestLrc(server.url("/utf8"), &error, std::nullopt));
    EXPECT_EQ(request.documentContent, "\xe6\xad\x8c\xe8\xaf\x8d");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen)
        EXPECT_EQ(r.headers.at("user-agent"), HttpRequest::kUserAgent);
    EXPECT_EQ(seen[0].headers.at("referer"), "http://referer.example/");
    EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache"); // only the plain fetch skips caches
    EXPECT_FALSE(seen[1].headers.contains("referer"));
    EXPECT_FALSE(seen[1].headers.contains("cache-control"));
}

TEST(HttpRequest, FailuresAnswerNoWithTheirError) {
    LoopbackHttpServer server;
    RefusingPort refusing;
    const struct {
        std::string url;
        std::int64_t code;
    } cases[] = {{server.url("/missing"), -1011}, {refusing.url("/"), -1004}, {"file:///etc/passwd", -1002}};
    for (const auto& c : cases) {
        HttpRequest request;
        request.documentContent = "earlier";
        Error error;
        EXPECT_FALSE(request.webRequest(c.url, &error, std::nullopt)) << c.url;
        EXPECT_EQ(error.code, c.code) << c.url;
        EXPECT_EQ(request.documentContent, "earlier");
    }
}

TEST(HttpRequest, AsynchronousFetchReportsToItsDelegate) {
    LoopbackHttpServer server;
    server.route("/a", 200, "async");
    struct Collect : platform::net::URLConnectionDelegate {
        std::string body;
        bool done = false;
        void didReceiveData(platform::net::URLConnection&, const std::vector<std::uint8_t>& d) override {
            body.append(d.begin(), d.end());
        }
        void didFinishLoading(platform::net::URLConnection&) override { done = true; }
    } collect;
    HttpRequest request;
    auto connection = request.webRequestAsync(server.url("/a"), &collect);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(request.receivedData);
    EXPECT_TRUE(request.receivedData->empty());
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return collect.done; }));
    EXPECT_EQ(collect.body, "async");
    EXPECT_FALSE(request.webRequestAsync("ftp://127.0.0.1/", &collect));
}

TEST(SegmentData, StartsEmptyAndHandsOutCopies) {
    SegmentData segment(1024, 2047);
    EXPECT_EQ(segment.startIndex(), 1024u);
    EXPECT_EQ(segment.endIndex(), 2047u);
    EXPECT_EQ(segment.realLength(), 0u);
    EXPECT_EQ(segment.failureCount(), 0);
    EXPECT_EQ(segment.currentState(), 0);
    EXPECT_FALSE(segment.isError());
    EXPECT_TRUE(segment.downloadData().empty());
    segment.setDownloadData({1, 2, 3});
    auto copy = segment.downloadData();
    copy.push_back(4);
    EXPECT_EQ(segment.downloadData(), (std::vector<std::uint8_t>{1, 2, 3}));
    segment.setRealLength(std::uint64_t{1} << 40);
    EXPECT_EQ(segment.realLength(), std::uint64_t{1} << 40);
}
