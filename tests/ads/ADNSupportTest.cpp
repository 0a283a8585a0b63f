/*
 * Tests the support pieces of the ad code one at a time: the URL policy, query building and
 * reading, message URLs, the embedded script runner in its forked process, statistics kept across
 * a restart, click trackers and the cached file. Tests that need the fake ad server use the AdTest
 * fixture. Others isolate state with TempHome and TestClock, or drive the main loop themselves.
 * The cached-file tests use JobGate to hold the "ad cache" worker jobs, so they can see what
 * happens before and after the body is written.
 */
#include "FakeAdNetwork.hpp"

#include "ads/ADNClickTracker.hpp"
#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNNotification.hpp"
#include "ads/ADNScriptRunner.hpp"
#include "ads/ADNStatistics.hpp"
#include "ads/ADNTiming.hpp"
#include "support/CommaLocale.hpp"
#include "support/HeldDescriptors.hpp"
#include "support/JobWait.hpp"
#include "support/TestClock.hpp"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

using namespace vx;
using namespace vx::tests;

namespace {

TEST(AdURLPolicyTest, AdsReachOnlyWebAddressesOffThisMachineUnlessConfigured) {
    TempHome home;
    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    defaults.setString("http://127.0.0.1:8123", std::string(shell::AdSettings::AdBaseURL.key));
    struct Case {
        const char* url;
        bool web;
        bool script;
    } cases[] = {
        {"http://ads.example.com/ad", true, false},
        {"https://ads.example.com/sdk.js", true, true},
        {"ftp://ads.example.com/x", false, false},
        {"javascript:alert(1)", false, false},
        {"http://localhost/x", false, false},
        {"http://127.0.0.1:41498/?type=list", false, false},
        {"http://10.1.2.3/x", false, false},
        {"http://172.20.0.1/x", false, false},
        {"http://192.168.0.10/x", false, false},
        {"http://169.254.1.1/x", false, false},
        {"http://[::1]/x", false, false},
        {"http://[fe80::1]/x", false, false},
        {"http://[::ffff:127.0.0.1]/x", false, false},
        {"http://0.0.0.0/x", false, false},
        {"http://127.0.0.1:8123/ad", true, true}, // the configured endpoint (a test's server)
        {"http://127.0.0.1:8124/ad", false, false},
        {"http://172.32.0.1/x", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AdURLPolicy::isAllowedWebURL(c.url), c.web);
        EXPECT_EQ(AdURLPolicy::isAllowedScriptURL(c.url), c.script);
    }
}

TEST(ADNNetworkUtilitiesTest, QueriesAreBuiltAndReadAsTheAdServerExpects) {
    using U = ADNNetworkUtilities;
    // Values are percent-encoded, so a space becomes %20 and "&=" becomes %26%3D. An empty value
    // is written as a bare key, and parameters are joined with & when the URL already has a query.
    EXPECT_EQ(U::appendQueryParameters({{"a", "b c"}}, "http://h/p"), "http://h/p?a=b%20c");
    EXPECT_EQ(U::appendQueryParameters({{"a", ""}, {"k", "&="}}, "http://h/p?x=1"),
              "http://h/p?x=1&a&k=%26%3D");
    // Pieces are split on both ; and &, keys are lowercased, and values are decoded (%41 gives A).
    // A key with no =, like c, and an empty piece are both dropped.
    const auto q = U::dictionaryFromQueryString("A=1;b=2&c&&d=%41");
    EXPECT_EQ(q, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"d", "A"}}));
    // Only the last fragment is cut: "#a#b" leaves "#a".
    EXPECT_EQ(U::urlStringWithoutHashFragment("http://h/p#a#b"), "http://h/p#a");
    // The value comes back undecoded, and as nullopt when the key is absent.
    EXPECT_EQ(U::parameterValueForKey("ai", "http://h/c?x=1&ai=xyz%20"), "xyz%20");
    EXPECT_EQ(U::parameterValueForKey("ai", "http://h/c?x=1"), std::nullopt);

    // For anmsg URLs any host works: the last path segment is the name and the query gives the
    // parameters. adnet launch becomes "open" with a=browser and u taken from url, and closecanvas
    // becomes "close". Other adnet hosts and web URLs give no message.
    struct Message {
        const char* url;
        std::optional<std::string> name;
        std::map<std::string, std::string> parameters;
    } messages[] = {
        {"anmsg://any/click?u=X", "click", {{"u", "X"}}},
        {"anmsg://any/", "", {}},
        {"adnet://launch?url=X", "open", {{"a", "browser"}, {"u", "X"}}},
        {"adnet://closecanvas", "close", {}},
        {"adnet://elsewhere?x=1", std::nullopt, {}},
        {"http://h/click?u=X", std::nullopt, {}},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.url);
        auto message = ADNNotification::notificationFromURL(m.url);
        ASSERT_EQ(message.has_value(), m.name.has_value());
        if (message) {
            EXPECT_EQ(message->name, *m.name);
            EXPECT_EQ(message->parameters, m.parameters);
        }
    }
    EXPECT_EQ(escapeForScriptElement("{\"a\":\"</script>\xE2\x80\xA8\xE2\x80\xA9\"}"),
              "{\"a\":\"<\\/script>\\u2028\\u2029\"}");
}

// Per case, navigations made through location.href, location.assign and document.location are kept
// in order. Host globals all read as undefined. A throw or runaway memory use counts as failed,
// and an endless loop counts as timed out while keeping the navigation made before it.
TEST(ADNScriptRunnerTest, TheScriptSeesOnlyTheNavigationChannelAndIsCappedInTimeAndMemory) {
    auto& loop = platform::foundation::MainLoop::main();
    struct Case {
        const char* script;
        std::vector<std::string> navigations;
        bool timedOut;
        bool failed;
    } cases[] = {
        {"function f(p){ window.location.href = 'anmsg://x/loadAdURL?url=' + p.u; location.assign('a:1');"
         " document.location = 'b:2'; }",
         {"anmsg://x/loadAdURL?url=U", "a:1", "b:2"},
         false,
         false},
        // Nothing of the host is reachable from the script.
        {"function f(p){ location.href = [typeof require, typeof print, typeof XMLHttpRequest,"
         " typeof __adnNavigate].join(','); }",
         {"undefined,undefined,undefined,undefined"},
         false,
         false},
        {"function f(p){ throw new Error('no'); }", {}, false, true},
        {"function f(p){ var a = []; for (;;) a.push(new Array(100000).join('x')); }", {}, false, true},
        {"function f(p){ location.href = 'early:1'; for (;;) {} }", {"early:1"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<ADNScriptRunner::Result> result;
        ADNEmbeddedScriptRunner runner;
        // The script is defined first and then called with the second argument. The result reaches
        // the callback on the main loop, so the test spins it until the result is set.
        runner.run(c.script, "f({\"u\":\"U\"});", [&](ADNScriptRunner::Result r) { result = r; });
        ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        EXPECT_EQ(result->navigations, c.navigations);
        EXPECT_EQ(result->timedOut, c.timedOut);
        EXPECT_EQ(result->failed, c.failed);
    }
}

// The script's process is forked, not started anew, so it would keep every descriptor of the
// program's, close-on-exec or not: it keeps its standard streams and its pipe only.
TEST(ADNScriptRunnerTest, TheScriptsProcessHoldsNothingOfTheProgramsButItsPipe) {
    auto& loop = platform::foundation::MainLoop::main();
    // A listening socket and an open file give the program descriptors beyond its standard
    // streams, which the script's process must not hold.
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    const int file = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(file, 0);

    std::optional<ADNScriptRunner::Result> result;
    ADNEmbeddedScriptRunner runner;
    // Runs until its second of processor time is spent: long enough to be looked at.
    runner.run("function f(){ for (;;) {} }", "f();", [&](ADNScriptRunner::Result r) { result = r; });
    // Looked at once it has run the script a while (processor time counted), well past its start.
    const auto ranAWhile = [](pid_t pid) {
        // The stat fields after the closing parenthesis of the command name begin at field 3.
        // rfind skips a name that itself holds ')' or spaces.
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // Reads on up to field 14, so field holds the user time when the loop ends.
        for (int i = 3; i <= 14 && fields >> field; ++i) {
        }
        return !field.empty() && std::stol(field) > 0; // user time, the 14th field
    };
    // The script's process is a fork of this one, so runs this program; other processes an earlier
    // case started (a desktop opener) do not.
    const auto ownExe = std::filesystem::read_symlink("/proc/self/exe");
    // The script's process is a direct child of this process running the same executable. The
    // error_code form of read_symlink returns an empty path for a process that is gone.
    const auto isScript = [&](pid_t pid) {
        std::error_code gone;
        return parentOf(pid) == ::getpid() &&
               std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone) == ownExe;
    };
    std::map<int, std::string> held;
    // Stops once a running script child shows descriptors, or once the result comes. In the second
    // case held stays empty and the next assertion fails.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            for (pid_t child : descendantsOf(::getpid()))
                if (isScript(child) && ranAWhile(child) && !(held = descriptorsOf(child)).empty())
                    return true;
            return result.has_value();
        },
        std::chrono::seconds(60)));
    ASSERT_FALSE(held.empty()) << "the script's process was seen";
    std::vector<int> kept;
    // Every descriptor above the three standard ones must point to a pipe, and there must be
    // exactly one.
    for (const auto& [fd, target] : held)
        if (fd > 2) {
            kept.push_back(fd);
            EXPECT_EQ(target.rfind("pipe:", 0), 0u) << "fd " << fd << ": " << target;
        }
    EXPECT_EQ(kept.size(), 1u) << "its pipe alone";
    // Waits for the runner's time cap to end the run before the test's own descriptors are closed.
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    ::close(file);
    ::close(listening);
}

TEST(ADNStatisticsTest, FiguresTravelWithOneRequestAndSurviveARestart) {
    // TempHome keeps the statistics saved across the restart below out of the user's real home.
    TempHome home;
    TestClock clock;
    auto& stats = ADNStatistics::sharedStatistics();
    stats.startTimingNamed("ptime");
    stats.incrementAdRequestCount();
    stats.incrementAdRequestCount();
    // about:blank comes back unchanged. The two http clicks count as two (pcc), and the ai value
    // of the second one becomes pai.
    EXPECT_EQ(stats.urlForClick("about:blank"), "about:blank");
    stats.urlForClick("http://h/c?x=1");
    stats.urlForClick("http://h/c?ai=xyz");
    clock.advance(platform::foundation::Seconds(0.25));
    // After the 0.25 s advance, pcl and ptime both read "250".
    auto first = stats.parameters();
    EXPECT_EQ(first.at("preqs").asInteger(), 2);
    EXPECT_EQ(first.at("pcc").asInteger(), 2);
    EXPECT_EQ(first.at("pai").asString(), "xyz");
    EXPECT_EQ(first.at("pcl").asString(), "250");
    EXPECT_EQ(first.at("ptime").asString(), "250");
    EXPECT_EQ(first.at("session_id").asString(), std::to_string(stats.sessionId()));
    // pcc and pcl go out with one request only, while preqs and the running ptime stay.
    auto second = stats.parameters();
    EXPECT_EQ(second.count("pcc"), 0u);
    EXPECT_EQ(second.count("pcl"), 0u);
    EXPECT_EQ(second.at("preqs").asInteger(), 2);
    EXPECT_EQ(second.count("ptime"), 1u);

    const std::uint64_t session = stats.sessionId();
    // Releasing and getting the shared statistics again reloads them from the saved file. The
    // request count and the timing are restored, but the session id is new.
    ADNStatistics::releaseSharedStatistics();
    auto& restored = ADNStatistics::sharedStatistics();
    EXPECT_EQ(restored.adRequestCount(), 2);
    ASSERT_NE(restored.timingNamed("ptime"), nullptr);
    EXPECT_NE(restored.sessionId(), session);
    ADNStatistics::releaseSharedStatistics();

    // A timing that was never started reads 0. An ended one stays at 250 ms despite the later 1 s
    // advance.
    ADNTiming never("x");
    EXPECT_EQ(never.elapsedMilliseconds(), 0u);
    ADNTiming timing("t");
    timing.start();
    clock.advance(platform::foundation::Seconds(0.25));
    timing.end();
    clock.advance(platform::foundation::Seconds(1));
    EXPECT_EQ(timing.elapsedMillisecondsString(), "250");
}

using ADNClickTrackerTest = AdTest;

TEST_F(ADNClickTrackerTest, APingEndsOnceFollowingWebRedirectsOnly) {
    // /r1 redirects twice and ends on a market link, which is reported as the destination without
    // being followed. /gone fails once. TRACK1 stands in for the server's own /track1 address.
    struct Case {
        const char* path;
        std::optional<std::string> destination; // none: the ping fails
    } cases[] = {
        {"/r1", std::string("market://details?id=1")},
        {"/gone", std::nullopt},
        {"/track1", "TRACK1"},
    };
    network.server.route("/r1", 302, "", {{"Location", network.base() + "/r2"}});
    network.server.route("/r2", 302, "", {{"Location", "market://details?id=1"}});
    network.server.route("/gone", 404, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct Delegate : ADNClickTrackerDelegate {
            void trackerDidRedirect(ADNClickTracker&, const std::string& url) override {
                redirects.push_back(url);
            }
            void trackerDidFail(ADNClickTracker&,
                                const std::optional<platform::foundation::Error>&) override {
                ++failures;
            }
            std::vector<std::string> redirects;
            int failures = 0;
        } delegate;
        ADNClickTracker tracker;
        tracker.setDelegate(&delegate);
        tracker.trackURL(network.base() + c.path);
        EXPECT_TRUE(ADNClickTracker::activeTrackings());
        ASSERT_TRUE(waitFor([&] { return tracker.hasTracked(); }));
        // Extra loop turns let a second callback show up if one were sent.
        for (int i = 0; i < 5; ++i)
            loop().poll();
        if (c.destination) {
            const std::string expected =
                *c.destination == "TRACK1" ? network.base() + "/track1" : *c.destination;
            // The destination as the loader resolved it: a store link keeps its scheme and host.
            ASSERT_EQ(delegate.redirects.size(), 1u);
            // Only scheme and authority are compared, since the loader may have rewritten the rest
            // of the address.
            EXPECT_EQ(AdURL::parse(delegate.redirects[0]).scheme, AdURL::parse(expected).scheme);
            EXPECT_EQ(AdURL::parse(delegate.redirects[0]).authority(), AdURL::parse(expected).authority());
            EXPECT_EQ(delegate.failures, 0);
            EXPECT_EQ(tracker.trackingURL(), delegate.redirects[0]);
        } else {
            EXPECT_TRUE(delegate.redirects.empty());
            EXPECT_EQ(delegate.failures, 1);
        }
        EXPECT_FALSE(ADNClickTracker::activeTrackings());
    }
    // The collection drops each tracker on the turn after it ends.
    ADNClickTrackerCollection::sharedInstance().trackURLs(
        {network.base() + "/track1", "", network.base() + "/gone"});
    EXPECT_EQ(ADNClickTrackerCollection::sharedInstance().trackerCount(), 2u);
    ASSERT_TRUE(waitFor([&] { return ADNClickTrackerCollection::sharedInstance().trackerCount() == 0; }));
}

class ADNCachedFileTest : public AdTest {
protected:
    void revalidatesAndKeepsTheFileOnNotModified();
};

struct CountingCacheDelegate : ADNCachedFileDelegate {
    void cachedFileDownloadDidEnd(ADNCachedFile&) override { ++ends; }
    void cachedFileDownloadDidFail(ADNCachedFile&,
                                   const std::optional<platform::foundation::Error>&) override {
        ++fails;
    }
    // Returning no error lets a redirect go ahead.
    std::optional<platform::foundation::Error> cachedFileShouldRedirectToURL(ADNCachedFile&,
                                                                             const std::string&) override {
        return std::nullopt;
    }
    int ends = 0;
    int fails = 0;
};

TEST_F(ADNCachedFileTest, ASecondFetchRevalidatesAndKeepsTheFileOnNotModified) {
    revalidatesAndKeepsTheFileOnNotModified();
}

// The dates of the heads are in English whatever the user's locale (a German one names the days
// "Di", "Mi", ...).
TEST_F(ADNCachedFileTest, RevalidationUnderAGermanLocale) {
    // CommaLocale switches the process locale while it lives. Without that locale installed the
    // test is skipped.
    CommaLocale german;
    if (!german.active())
        GTEST_SKIP() << CommaLocale::Missing;
    revalidatesAndKeepsTheFileOnNotModified();
}

void ADNCachedFileTest::revalidatesAndKeepsTheFileOnNotModified() {
    CountingCacheDelegate delegate;
    // The first fetch stores the body and keeps Last-Modified word for word. The cache file's name
    // is 64 characters long.
    network.server.route("/page", 200, "first", {{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}});
    ADNCachedFile file(&delegate, network.base() + "/page");
    file.validate();
    ASSERT_TRUE(waitFor([&] { return delegate.ends == 1; }));
    EXPECT_EQ(file.content(), "first");
    EXPECT_EQ(file.fileModificationDate(), "Tue, 15 Nov 1994 12:45:26 GMT");
    EXPECT_EQ(file.filePath().filename().string().size(), 64u);

    // The second fetch sends If-Modified-Since with the stored date. A 304 counts as an end, and
    // the stored body stays.
    network.server.route("/page", 304, "");
    file.validate();
    ASSERT_TRUE(waitFor([&] { return delegate.ends == 2; }));
    EXPECT_EQ(file.content(), "first");
    auto pages = network.requestsTo("/page");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].headers["if-modified-since"], "Tue, 15 Nov 1994 12:45:26 GMT");

    // A 404 reports a failure but leaves the cached content in place, with status code 404.
    network.server.route("/page", 404, "");
    file.validate();
    ASSERT_TRUE(waitFor([&] { return delegate.fails == 1; }));
    EXPECT_TRUE(file.hasContent());
    EXPECT_EQ(file.httpStatusCode(), 404);
}

// The fetched body is written on a worker, never on the main thread: until it is written the fetch
// counts as running (no second one starts) and the delegate hears nothing; then it hears once.
TEST_F(ADNCachedFileTest, TheBodyIsWrittenOnAWorkerBeforeTheDelegateHears) {
    CountingCacheDelegate delegate;
    network.server.route("/written", 200, "body");
    // The gate holds the "ad cache" worker jobs until finishAll, so the test can see the state
    // before the body is written.
    vx::tests::JobGate gate("ad cache");
    ADNCachedFile file(&delegate, network.base() + "/written");
    file.validate();
    ASSERT_TRUE(gate.held()) << "the body was not written on a worker";
    EXPECT_TRUE(file.isFetching());
    EXPECT_FALSE(file.hasContent());
    EXPECT_EQ(delegate.ends, 0);
    // A second validate during the held write starts no new request: the server sees /written
    // once.
    file.validate();
    ASSERT_TRUE(gate.finishAll());
    ASSERT_TRUE(waitFor([&] { return delegate.ends == 1; }));
    EXPECT_EQ(file.content(), "body");
    EXPECT_FALSE(file.isFetching());
    EXPECT_EQ(delegate.fails, 0);
    EXPECT_EQ(network.requestsTo("/written").size(), 1u);
}

// Banners asking for the same slot fetch one address at once, and each writes the same cache file:
// every write lands whole and every fetch ends, whichever order their workers take.
TEST_F(ADNCachedFileTest, FetchesOfOneAddressAtOnceEachEnd) {
    // Eight files share one address and so one cache file. Their 256 KiB writes are released
    // together only after all eight are held.
    const std::string body(256 * 1024, 'a');
    network.server.route("/slot", 200, body);
    constexpr std::size_t fetches = 8;
    CountingCacheDelegate delegate;
    std::vector<std::unique_ptr<ADNCachedFile>> files;
    {
        // The writes start together once all are waiting, as banners started on one turn do.
        vx::tests::JobGate gate("ad cache");
        for (std::size_t i = 0; i < fetches; ++i) {
            files.push_back(std::make_unique<ADNCachedFile>(&delegate, network.base() + "/slot"));
            files.back()->validate();
        }
        ASSERT_TRUE(gate.held(fetches));
        ASSERT_TRUE(gate.finishAll());
    }
    ASSERT_TRUE(waitFor([&] { return delegate.ends + delegate.fails == static_cast<int>(fetches); }));
    EXPECT_EQ(delegate.fails, 0);
    for (const auto& file : files)
        EXPECT_EQ(file->content(), body);
    // Exactly one entry must remain in the cache directory: the shared file, with no leftover
    // temporary.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(files.front()->filePath().parent_path()))
        ++left;
    EXPECT_EQ(left, 1u) << "no temporary stays beside the cache file";
}

} // namespace
