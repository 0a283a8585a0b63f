/*
 * Runs mediated ads end to end against the fake ad server and the main loop. SetUp registers
 * scripted adapters under fixed names in ADNMAdapterRegistry, and TearDown removes them again.
 * Each test hands the server a mediation configuration whose "adapters" lists use those names,
 * calls loadRequest on the banner, then waits on events, loader state and the /imp, /nofill and
 * /clk pings the server records. Adapters answer on a later loop turn, and a shared alive flag
 * drops any answer still queued for an adapter already destroyed. The closing test reads
 * configurations, network entries and sequence numbers directly, without the fixture.
 */
#include "FakeAdNetwork.hpp"

#include "ads/ADNMediation.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <algorithm>
#include <gmock/gmock.h>

using namespace vx;
using namespace vx::tests;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Test adapters, compiled in under their names: one answers with an ad, one fails, one never answers.
class ScriptedAdapter : public ADNMAdNetworkAdapter {
public:
    // Serve posts adapterDidReceiveAdView with a fresh view, and Fail posts adapterDidFailAd.
    // Silent posts nothing, so mediation can only move on once its attempt time limit passes.
    enum class Answer { Serve, Fail, Silent };
    ScriptedAdapter(ADNMAdNetworkConnector& connector, Answer answer)
        : connector_(connector), answer_(answer) {}
    void getAdWithType(std::int32_t) override {
        if (answer_ == Answer::Silent)
            return;
        // The copied shared_ptr keeps the flag alive after the adapter is gone. The destructor
        // sets it to false, so a queued answer for a freed adapter returns before it touches this.
        auto alive = alive_;
        // Posting instead of calling the connector directly means the answer arrives after
        // getAdWithType has returned, on a later loop turn.
        platform::foundation::MainLoop::main().post([this, alive] {
            if (!*alive)
                return;
            if (answer_ == Answer::Serve)
                connector_.adapterDidReceiveAdView(this, std::make_shared<platform::ui::View>());
            else
                connector_.adapterDidFailAd(this);
        });
    }
    ~ScriptedAdapter() override { *alive_ = false; }

private:
    ADNMAdNetworkConnector& connector_;
    Answer answer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Interstitial adapters: one serves and shows its ad full screen when asked, one fails.
class ScriptedInterstitialAdapter : public ADNMAdNetworkAdapter {
public:
    ScriptedInterstitialAdapter(ADNMAdNetworkConnector& connector, bool serves)
        : connector_(connector), serves_(serves) {}
    ~ScriptedInterstitialAdapter() override { *alive_ = false; }
    void getAdWithType(std::int32_t type) override {
        // Records the connector's network id and the asked type, e.g. "22:100" for network 22
        // asked for type 100.
        asked.push_back(connector_.networkConfig().nid + ":" + std::to_string(type));
        auto alive = alive_;
        platform::foundation::MainLoop::main().post([this, alive] {
            if (!*alive)
                return;
            if (serves_)
                connector_.adapterDidReceiveInterstitial(this);
            else
                connector_.adapterDidFailInterstitial(this);
        });
    }
    // Runs the whole show synchronously. It stores the root, then reports will-present,
    // will-dismiss and did-dismiss in that order, as if the user closed the ad at once.
    void presentInterstitialFromRootViewController(platform::ui::ViewController* root) override {
        presentedFrom = root;
        connector_.adapterWillPresentInterstitial(this);
        // The user closes it.
        connector_.adapterWillDismissInterstitial(this);
        connector_.adapterDidDismissInterstitial(this);
    }
    // Static and shared by every instance, and the fixture never resets it, so a test must clear
    // it before reading it.
    static inline std::vector<std::string> asked; // "network:ad type", in order
    static inline platform::ui::ViewController* presentedFrom = nullptr;

private:
    ADNMAdNetworkConnector& connector_;
    bool serves_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AdMediationTest : public AdTest {
protected:
    void SetUp() override {
        AdTest::SetUp();
        // Each factory captures its answer by value, so an adapter built for a name always behaves
        // as that name was registered.
        for (const auto& entry : {std::pair{"ADNMAdapterServe", ScriptedAdapter::Answer::Serve},
                                  std::pair{"ADNMAdapterFail", ScriptedAdapter::Answer::Fail},
                                  std::pair{"ADNMAdapterSilent", ScriptedAdapter::Answer::Silent}}) {
            const ScriptedAdapter::Answer answer = entry.second;
            ADNMAdapterRegistry::registerAdapter(entry.first, [answer](ADNMAdNetworkConnector& connector) {
                return std::make_unique<ScriptedAdapter>(connector, answer);
            });
        }
        for (const auto& entry :
             {std::pair{"ADNMAdapterFullServe", true}, std::pair{"ADNMAdapterFullFail", false}}) {
            const bool serves = entry.second;
            ADNMAdapterRegistry::registerAdapter(entry.first, [serves](ADNMAdNetworkConnector& connector) {
                return std::make_unique<ScriptedInterstitialAdapter>(connector, serves);
            });
        }
    }
    // Removes all five names, so no later test finds these factories still in the shared registry.
    void TearDown() override {
        for (const char* name : {"ADNMAdapterServe", "ADNMAdapterFail", "ADNMAdapterSilent",
                                 "ADNMAdapterFullServe", "ADNMAdapterFullFail"})
            ADNMAdapterRegistry::unregisterAdapter(name);
        AdTest::TearDown();
    }
    // The next ad page the banner fetches returns this JSON with status 200 as its mediation
    // configuration.
    void answerWithConfiguration(const std::string& json) {
        network.setAdPage(200, json, {{"Content-Type", "application/json; charset=utf-8"}});
    }
    // Gives the path of the index-th request to path, or an empty string when there are fewer. A
    // check on a missing ping then fails instead of reading past the end.
    std::string query(const std::string& path, std::size_t index = 0) {
        auto pings = network.requestsTo(path);
        return index < pings.size() ? pings[index].path : std::string();
    }
};

// Network 1 names an unregistered adapter and network 2 fails. Network 3 skips its unknown adapter
// and serves with the next one. Its numeric id 3 still reports as "ad_network_id=3", and the
// string refresh "45" gives reloadSeconds 45.
TEST_F(AdMediationTest, NetworksAreTriedInOrderAndTheServingOneIsReported) {
    answerWithConfiguration(R"({"ad_networks":[
        {"id":"1","adapters":["ADNMAdapterFromElsewhere"]},
        {"id":"2","adapters":["ADNMAdapterFail"],"data":"p2"},
        {"id":3,"adapters":["NoSuchAdapter","ADNMAdapterServe"]}],
        "ad_type":"banner","settings":{"refresh":"45"},"qdata":"Q"})");
    banner->loadRequest();
    ASSERT_TRUE(waitFor([&] { return events.any(); }));
    EXPECT_EQ(events.received, 1);
    EXPECT_TRUE(events.failures.empty());
    EXPECT_EQ(loader().state(), ADNObjectPrivate::Shown);
    EXPECT_TRUE(loader().isMediating());
    EXPECT_EQ(loader().reloadSeconds(), 45);

    // The served ad view sits under kAdTag inside an ADNMView container tagged kContainerTag,
    // which is a child of the banner.
    auto* container = dynamic_cast<ADNMView*>(banner->viewWithTag(ADNMView::kContainerTag));
    ASSERT_NE(container, nullptr);
    EXPECT_NE(container->viewWithTag(ADNMView::kAdTag), nullptr);

    // The impression ping travels on its own, so the test waits for it. nr=0 marks the container's
    // first ad, and qdata is copied from the configuration.
    ASSERT_TRUE(waitFor([&] { return network.requestsTo("/imp").size() == 1; }));
    const std::string imp = query("/imp");
    EXPECT_THAT(imp, HasSubstr("slotname=b52e07d9c1f3a68"));
    EXPECT_THAT(imp, HasSubstr("ad_network_id=3"));
    EXPECT_THAT(imp, HasSubstr("qdata=Q"));
    EXPECT_THAT(imp, HasSubstr("nr=0"));
    EXPECT_THAT(imp, HasSubstr("seq_num="));
    EXPECT_THAT(imp, HasSubstr("isu=" + ADNRequest::deviceIdentifier()));
    EXPECT_EQ(network.requestsTo("/nofill").size(), 0u);

    // Many presses on one mediated ad report one click.
    for (int i = 0; i < 3; ++i)
        container->touchesBegan({}, platform::ui::Event{});
    // Three presses must give exactly one /clk. The extra poll lets any late second ping land
    // before the count is checked again.
    ASSERT_TRUE(waitFor([&] { return network.requestsTo("/clk").size() == 1; }));
    EXPECT_THAT(query("/clk"), HasSubstr("ad_network_id=3"));
    loop().poll();
    EXPECT_EQ(network.requestsTo("/clk").size(), 1u);
}

TEST_F(AdMediationTest, WhenEveryNetworkFailsTheBannerHearsCodeSevenAndANoFillIsReported) {
    struct Case {
        const char* json;
        bool fails;  // false: nothing is asked at all (the ad type stays unsupported)
        bool noFill; // the list was empty from the start
    } cases[] = {
        {R"({"ad_networks":[{"id":"9","adapters":["ADNMAdapterFromElsewhere"]}],"ad_type":"banner"})", true,
         true},
        {R"({"ad_networks":[],"ad_type":"banner"})", false, false},
        {R"({"ad_networks":[{"id":"2","adapters":["ADNMAdapterFail"]}],"ad_type":"banner"})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        answerWithConfiguration(c.json);
        // Clears events left by the previous case, so waitFor cannot pass on them.
        events = {};
        // The no-fill count before this case gives the index of the ping this case adds.
        const std::size_t noFills = network.requestsTo("/nofill").size();
        banner->loadRequest();
        // The loader reaches Shown even when no network serves.
        ASSERT_TRUE(waitFor([&] { return loader().state() == ADNObjectPrivate::Shown; }));
        // With an empty network list nothing is asked, so one loop turn must still bring no event.
        if (!c.fails) {
            loop().poll();
            EXPECT_FALSE(events.any());
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return events.any(); }));
        EXPECT_EQ(events.failures, std::vector<std::int64_t>{7});
        if (c.noFill) {
            // Only the first case checks a no-fill ping. It carries no network id and nr=0, and
            // qdata appears as a bare key because this configuration has no qdata.
            ASSERT_TRUE(waitFor([&] { return network.requestsTo("/nofill").size() == noFills + 1; }));
            EXPECT_THAT(query("/nofill", noFills), Not(HasSubstr("ad_network_id")));
            EXPECT_THAT(query("/nofill", noFills), HasSubstr("nr=0"));
            EXPECT_THAT(query("/nofill", noFills), HasSubstr("qdata&"));
        }
    }
}

TEST_F(AdMediationTest, AnAdapterThatNeverAnswersTimesOutAndTheNextNetworkServes) {
    // Under the test clock, timers fire only when advance moves time.
    loop().useTestClock(true);
    answerWithConfiguration(R"({"ad_networks":[
        {"id":"5","adapters":["ADNMAdapterSilent"]},{"id":"6","adapters":["ADNMAdapterServe"]}],
        "ad_type":"banner","settings":{"refresh":"4"}})");
    banner->loadRequest();
    ASSERT_TRUE(waitFor([&] { return loader().state() == ADNObjectPrivate::Shown; }));
    // A refresh of 4.9 s or less schedules nothing.
    EXPECT_FALSE(loader().hasReloadTimer());
    // The silent adapter posts nothing, so a turn of the loop brings no event.
    loop().poll();
    EXPECT_FALSE(events.any());
    // Moving one second past kAttemptTimeout ends network 5's attempt, and mediation goes on to
    // network 6.
    loop().advance(platform::foundation::Seconds(ADNMAdManager::kAttemptTimeout + 1));
    ASSERT_TRUE(waitFor([&] { return events.any(); }));
    EXPECT_EQ(events.received, 1);
    ASSERT_TRUE(waitFor([&] { return network.requestsTo("/imp").size() == 1; }));
    EXPECT_THAT(query("/imp"), HasSubstr("ad_network_id=6"));
}

// Both networks are asked for type 100, the failing one first. The ad needs no banner container
// and starts no reload timer. Presenting it goes through the adapter that served it.
TEST_F(AdMediationTest, AnInterstitialIsFetchedThroughTheNetworksInOrderAndShownFullScreenByItsAdapter) {
    answerWithConfiguration(R"({"ad_networks":[
        {"id":"21","adapters":["ADNMAdapterFullFail"]},
        {"id":"22","adapters":["ADNMAdapterFullServe"],"data":"p22"}],
        "ad_type":"interstitial","settings":{"refresh":"45"},"qdata":"Q"})");
    ScriptedInterstitialAdapter::asked.clear();
    banner->loadRequest();
    ASSERT_TRUE(waitFor([&] { return events.any(); }));
    EXPECT_EQ(events.received, 1);
    EXPECT_TRUE(events.failures.empty());
    EXPECT_EQ(ScriptedInterstitialAdapter::asked, (std::vector<std::string>{"21:100", "22:100"}));
    EXPECT_EQ(banner->viewWithTag(ADNMView::kContainerTag), nullptr) << "no banner container for it";
    EXPECT_FALSE(loader().hasReloadTimer()) << "an interstitial does not refresh";

    ASSERT_TRUE(waitFor([&] { return network.requestsTo("/imp").size() == 1; }));
    EXPECT_THAT(query("/imp"), HasSubstr("ad_network_id=22"));
    EXPECT_THAT(query("/imp"), HasSubstr("nr=0"));
    EXPECT_THAT(query("/imp"), HasSubstr("qdata=Q"));
    EXPECT_EQ(network.requestsTo("/nofill").size(), 0u);

    // The interstitial unit is also what adnmAdUnit reports while this ad is current.
    auto* interstitial = loader().mediation()->interstitial();
    ASSERT_NE(interstitial, nullptr);
    EXPECT_EQ(loader().mediation()->adnmAdUnit(), interstitial);
    interstitial->presentFromRootViewController(root.get());
    EXPECT_EQ(ScriptedInterstitialAdapter::presentedFrom, root.get());
    EXPECT_EQ(events.screens, (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
}

TEST_F(AdMediationTest, ABannerAnswerAfterAnInterstitialShowsInTheSameContainer) {
    // Loads a banner, then an interstitial, then a banner again. Each load replaces the
    // configuration and clears events.
    for (const char* type : {"banner", "interstitial", "banner"}) {
        SCOPED_TRACE(type);
        const bool full = std::string(type) == "interstitial";
        answerWithConfiguration(std::string(R"({"ad_networks":[{"id":"1","adapters":[")") +
                                (full ? "ADNMAdapterFullServe" : "ADNMAdapterServe") + R"("]}],"ad_type":")" +
                                type + R"("})");
        events = {};
        banner->loadRequest();
        ASSERT_TRUE(waitFor([&] { return events.any(); }));
        EXPECT_EQ(events.received, 1);
    }
    // Counts direct children with the container tag, so a second container would show up here.
    std::size_t containers = 0;
    for (const auto& child : banner->subviews())
        containers += child->tag() == ADNMView::kContainerTag ? 1 : 0;
    EXPECT_EQ(containers, 1u);
    auto* container = dynamic_cast<ADNMView*>(banner->viewWithTag(ADNMView::kContainerTag));
    ASSERT_NE(container, nullptr);
    // Only the two banner loads count, and adnmAdUnit points back at the container after the
    // interstitial.
    EXPECT_EQ(container->numAdsLoaded(), 2u);
    EXPECT_EQ(loader().mediation()->adnmAdUnit(), container);
    ASSERT_TRUE(waitFor([&] { return network.requestsTo("/imp").size() == 3; }));
    // The pings travel apart, so they may arrive in any order: one of them, the container's second
    // ad's, counts one ad before it.
    std::vector<std::string> counts;
    // Each ping is labelled nr=1 or other, and the labels are sorted. The check then holds
    // whatever order the three pings arrive in, because "nr=1" sorts before "other".
    for (const auto& ping : network.requestsTo("/imp"))
        counts.push_back(ping.path.find("nr=1") != std::string::npos ? "nr=1" : "other");
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<std::string>{"nr=1", "other", "other"})) << "the container's second ad";
}

TEST_F(AdMediationTest, WithdrawingConsentWhileAnInterstitialIsAskedForReportsNothingMore) {
    loop().useTestClock(true);
    answerWithConfiguration(R"({"ad_type":"interstitial","ad_networks":[
        {"id":"5","adapters":["ADNMAdapterSilent"]},{"id":"6","adapters":["ADNMAdapterFullServe"]}]})");
    banner->loadRequest();
    // Network 5 is silent, so the interstitial's ad manager is still requesting when consent is
    // withdrawn.
    ASSERT_TRUE(waitFor([&] { return loader().isMediating(); }));
    loop().poll();
    ASSERT_NE(loader().mediation()->interstitial(), nullptr);
    EXPECT_TRUE(loader().mediation()->interstitial()->adManager().isRequesting());
    // Baseline count of connections: any later fetch or ping would raise it.
    const std::size_t before = network.connections();
    shell::AdSettings::setShowAds(false);
    // Turning ads off stops mediation at once, before any timer fires.
    EXPECT_FALSE(loader().isMediating());
    // The attempt's time limit passes: nothing rolls over, nothing is reported.
    loop().advance(platform::foundation::Seconds(ADNMAdManager::kAttemptTimeout + 1));
    loop().poll();
    EXPECT_FALSE(events.any());
    EXPECT_EQ(network.connections(), before);
}

// A failing adapter answers on the first poll. The unregistered-name case and the banner-serving
// case get the clock advanced past the time limit, since no event came on that poll. Every case
// must end in a single failure 7 with no impression.
TEST_F(AdMediationTest, AnInterstitialNobodyServesEndsInCodeSevenWithItsNoFill) {
    loop().useTestClock(true);
    struct Case {
        const char* networks;
        bool noFill; // no usable network from the start
    } cases[] = {
        {R"([{"id":"9","adapters":["ADNMAdapterFromElsewhere"]}])", true},
        {R"([{"id":"2","adapters":["ADNMAdapterFullFail"]}])", false},
        // A banner adapter answering with a banner is no interstitial: the attempt times out.
        {R"([{"id":"3","adapters":["ADNMAdapterServe"]}])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.networks);
        answerWithConfiguration(std::string(R"({"ad_type":"interstitial","ad_networks":)") + c.networks +
                                "}");
        events = {};
        const std::size_t noFills = network.requestsTo("/nofill").size();
        banner->loadRequest();
        ASSERT_TRUE(waitFor([&] { return loader().state() == ADNObjectPrivate::Shown; }));
        loop().poll();
        // Time is advanced only when the first turn brought no event.
        if (!events.any())
            loop().advance(platform::foundation::Seconds(ADNMAdManager::kAttemptTimeout + 1));
        ASSERT_TRUE(waitFor([&] { return events.any(); }));
        EXPECT_EQ(events.received, 0);
        EXPECT_EQ(events.failures, std::vector<std::int64_t>{7});
        EXPECT_EQ(network.requestsTo("/imp").size(), 0u);
        if (c.noFill) {
            ASSERT_TRUE(waitFor([&] { return network.requestsTo("/nofill").size() == noFills + 1; }));
            EXPECT_THAT(query("/nofill", noFills), Not(HasSubstr("ad_network_id")));
        }
    }
}

// Per the table, the string "45" is read as 45 seconds and 30000 gives 0. A missing refresh, or 5,
// gives 60. An animation of 9 or -1 falls back to 8, while 5 is kept. Type "interstitial" reads as
// 100, and "banner" or an unknown type reads as 0.
TEST(ADNMConfigTest, TheConfigurationIsReadWithItsDefaultsAndLimits) {
    using Dict = platform::foundation::Value::Dictionary;
    struct Case {
        Dict json;
        double refresh;
        std::int32_t animation;
        std::int32_t type;
    } cases[] = {
        {Dict{{"settings", Dict{{"refresh", "45"}}}}, 45, 8, 0},
        {Dict{{"settings", Dict{{"refresh", 30000}}}}, 0, 8, 0},
        {Dict{{"settings", Dict{{"ad_transition_anim", 9}}}}, 60, 8, 0},
        {Dict{{"settings", Dict{{"ad_transition_anim", -1}}}}, 60, 8, 0},
        {Dict{{"settings", Dict{{"ad_transition_anim", 5}}}, {"ad_type", "interstitial"}}, 60, 5, 100},
        {Dict{{"ad_type", "mystery"}}, 60, 8, 0},
        {Dict{{"ad_networks", platform::foundation::Value::Array{}},
              {"ad_type", "banner"},
              {"settings", Dict{{"refresh", 5}}}},
         60, 8, 0},
    };
    for (const auto& c : cases) {
        ADNMConfig config("key", c.json);
        EXPECT_EQ(config.refreshInterval(), c.refresh);
        EXPECT_EQ(config.bannerAnimationType(), c.animation);
        EXPECT_EQ(config.adType(), c.type);
    }
    // The factory returns null, but registering the name lets fromDictionary accept the adapter
    // list. This plain TEST removes the name again at the end.
    ADNMAdapterRegistry::registerAdapter("ADNMAdapterServe", [](ADNMAdNetworkConnector&) { return nullptr; });
    platform::foundation::Error error;
    auto numbered = ADNMAdNetworkConfig::fromDictionary(
        Dict{{"id", 17},
             {"data", "abc"},
             {"adapters", platform::foundation::Value::Array{"ADNMAdapterServe"}}},
        &error);
    ASSERT_TRUE(numbered);
    // A numeric id is kept as its decimal string, and data is read back through pubId.
    EXPECT_EQ(numbered->nid, "17");
    EXPECT_EQ(numbered->pubId(), "abc");
    // A missing id, or an adapters list naming only unregistered adapters, both fail with error
    // code 30.
    EXPECT_FALSE(ADNMAdNetworkConfig::fromDictionary(Dict{{"data", "abc"}}, &error));
    EXPECT_EQ(error.code, 30);
    EXPECT_EQ(error.localizedDescription(), "Ad network config has no network id");
    EXPECT_FALSE(ADNMAdNetworkConfig::fromDictionary(
        Dict{{"id", "1"}, {"adapters", platform::foundation::Value::Array{"Elsewhere"}}}, &error));
    EXPECT_EQ(error.code, 30);
    ADNMAdapterRegistry::unregisterAdapter("ADNMAdapterServe");

    // The sequence number is a decimal string, and each call returns one more than the call
    // before.
    const auto first = std::stoul(ADNMSharedContext::getSeqNumAndIncrement());
    EXPECT_EQ(std::stoul(ADNMSharedContext::getSeqNumAndIncrement()), first + 1);
}

} // namespace
