/*
 * Runs ad mediation. A config parsed from a dictionary lists ad networks, and each network names
 * adapters that are looked up in a process-wide registry. ADNMAdManager tries the networks in
 * order, building a connector for each attempt. The connector owns an adapter and passes the
 * adapter's answers back. Only the first answer of the current attempt counts, a timer fails
 * attempts that get no answer, and a failure rolls over to the next network after a reachability
 * check. The unit, either the banner container ADNMView or ADNMInterstitial, shows the result and
 * sends impression and click pings through the shared tracker collection. ADNMToADNGlue picks the
 * unit by ad type and forwards the unit's events to the loader.
 */
#include "ads/ADNMediation.hpp"

#include "ads/ADNClickTracker.hpp"
#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNObjectPrivate.hpp"
#include "ads/ADNRequest.hpp"
#include "ads/ADNRequestError.hpp"
#include "ads/ADNStatistics.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/net/NetworkReachability.hpp"
#include "shell/AdSettings.hpp"

#include <atomic>
#include <cstdlib>

namespace vx {

namespace ui = platform::ui;
using platform::foundation::Error;
using platform::foundation::MainLoop;
using platform::foundation::Seconds;
using platform::foundation::Value;

Error ADNMError::make(std::int64_t code, std::string description) {
    return Error::make(std::string(errorDomain), code, std::move(description));
}

// ---- adapters -----------------------------------------------------------------------------------

namespace {
// Registering a name again replaces its maker.
std::map<std::string, ADNMAdapterRegistry::Maker>& adapters() {
    static std::map<std::string, ADNMAdapterRegistry::Maker> registry;
    return registry;
}

// A numeric string is accepted too. Non-digit text still returns true with the value strtoll gives
// it, for example "45s" gives 45 and "abc" gives 0.
bool intVal(std::int64_t& out, const Value& value) {
    if (value.isNumber()) {
        out = value.asInteger();
        return true;
    }
    if (value.isString()) {
        out = std::strtoll(value.asString().c_str(), nullptr, 10);
        return true;
    }
    return false;
}
} // namespace

void ADNMAdapterRegistry::registerAdapter(const std::string& name, Maker maker) {
    adapters()[name] = std::move(maker);
}

void ADNMAdapterRegistry::unregisterAdapter(const std::string& name) {
    adapters().erase(name);
}

bool ADNMAdapterRegistry::has(const std::string& name) {
    return adapters().count(name) != 0;
}

std::unique_ptr<ADNMAdNetworkAdapter> ADNMAdapterRegistry::make(const std::string& name,
                                                                ADNMAdNetworkConnector& connector) {
    auto it = adapters().find(name);
    // An unknown name gives a null adapter, and the connector methods check for that.
    return it == adapters().end() ? nullptr : it->second(connector);
}

// ---- configuration ------------------------------------------------------------------------------

std::optional<ADNMAdNetworkConfig> ADNMAdNetworkConfig::fromDictionary(const Value::Dictionary& d,
                                                                       Error* error) {
    ADNMAdNetworkConfig config;
    // Every config failure uses code 30, and the error is written only when the caller passes a
    // pointer.
    auto failWith = [&](std::string text) -> std::optional<ADNMAdNetworkConfig> {
        if (error)
            *error = ADNMError::make(30, std::move(text));
        return std::nullopt;
    };
    auto id = d.find("id");
    if (id == d.end())
        return failWith("Ad network config has no network id");
    // An integer id becomes its decimal text, for example 42 becomes "42".
    if (id->second.isString())
        config.nid = id->second.asString();
    else if (id->second.isInteger())
        config.nid = std::to_string(id->second.asInteger());
    else
        return failWith("Ad network config has invalid network id");
    // A bare string becomes the "pubid" credential. Any type other than a dictionary or a string
    // leaves the credentials empty.
    if (auto data = d.find("data"); data != d.end()) {
        if (data->second.isDictionary())
            config.credentials = data->second.asDictionary();
        else if (data->second.isString())
            config.credentials = {{"pubid", data->second.asString()}};
    }
    if (auto list = d.find("adapters"); list != d.end() && list->second.isArray())
        for (const auto& name : list->second.asArray())
            if (name.isString())
                config.adapterList.push_back(name.asString());
    // The list gives the order of preference: the first registered name is used.
    for (const auto& name : config.adapterList)
        if (ADNMAdapterRegistry::has(name)) {
            config.adapterClass = name;
            break;
        }
    if (config.adapterClass.empty()) {
        std::string names;
        // Builds the text "A, B" for adapters A and B, for the message.
        for (const auto& name : config.adapterList)
            names += (names.empty() ? "" : ", ") + name;
        return failWith("Ad network not supported, no adapter with names (" + names + ") found");
    }
    return config;
}

std::optional<std::string> ADNMAdNetworkConfig::pubId() const {
    auto it = credentials.find("pubid");
    if (it == credentials.end() || !it->second.isString())
        return std::nullopt;
    return it->second.asString();
}

std::int32_t ADNMConfig::adTypeFromString(const std::string& text) {
    // A name not in this table gives 0, which the glue treats as unsupported. The glue treats 1 to
    // 5 as banners.
    static const std::map<std::string, std::int32_t> types = {{"banner", 1},     {"mrec", 2},
                                                              {"fullbanner", 3}, {"leaderboard", 4},
                                                              {"skyscraper", 5}, {"interstitial", 100}};
    auto it = types.find(text);
    return it == types.end() ? 0 : it->second;
}

ADNMConfig::ADNMConfig(std::string appKey, const Value::Dictionary& config) : appKey_(std::move(appKey)) {
    if (auto networks = config.find("ad_networks"); networks != config.end() && networks->second.isArray()) {
        // An empty ad_networks array returns before ad_type, settings and qdata are read, so they
        // keep their defaults. Invalid entries are skipped without an error.
        if (networks->second.asArray().empty())
            return;
        for (const auto& item : networks->second.asArray())
            if (item.isDictionary())
                if (auto network = ADNMAdNetworkConfig::fromDictionary(item.asDictionary(), nullptr))
                    adNetworkConfigs_.push_back(std::move(*network));
    }
    if (auto type = config.find("ad_type"); type != config.end() && type->second.isString())
        adType_ = adTypeFromString(type->second.asString());
    if (auto settings = config.find("settings"); settings != config.end() && settings->second.isDictionary())
        parseSettings(settings->second.asDictionary());
    if (auto qdata = config.find("qdata"); qdata != config.end() && qdata->second.isString())
        qdata_ = qdata->second.asString();
}

void ADNMConfig::parseSettings(const Value::Dictionary& settings) {
    std::int64_t n = 0;
    if (auto refresh = settings.find("refresh"); refresh != settings.end() && intVal(n, refresh->second))
        refreshInterval_ = n >= 30000 ? 0.0 : static_cast<double>(n);
    // Only values from 0 to 8 are taken; any other value leaves the previous animation type in
    // place.
    if (auto anim = settings.find("ad_transition_anim");
        anim != settings.end() && intVal(n, anim->second) && n >= 0 && n <= 8)
        bannerAnimationType_ = static_cast<std::int32_t>(n);
}

std::string ADNMSharedContext::getSeqNumAndIncrement() {
    // One atomic counter serves all callers. Each call returns the current value and then
    // increments it, giving "1", then "2", and so on.
    static std::atomic<std::uint32_t> seqNum{1};
    return std::to_string(seqNum.fetch_add(1));
}

// ---- connector ----------------------------------------------------------------------------------

ADNMAdNetworkConnector::ADNMAdNetworkConnector(ADNMAdManager& manager, std::shared_ptr<ADNMConfig> config,
                                               ADNMAdNetworkConfig network)
    : manager_(&manager), config_(std::move(config)), network_(std::move(network)) {
    // The adapter can be null if its name was unregistered after the config was parsed. The
    // request then gets no answer, and the attempt timer ends it.
    adapter_ = ADNMAdapterRegistry::make(network_.adapterClass, *this);
}

ADNMAdNetworkConnector::~ADNMAdNetworkConnector() {
    if (adapter_)
        adapter_->stopBeingDelegate();
}

ADNMView* ADNMAdNetworkConnector::view() const {
    // The kind of unit filters the callbacks: dynamic_cast yields null for the other kind, so
    // banner answers are dropped for an interstitial unit and interstitial answers for a banner. A
    // null manager_ yields null as well.
    return manager_ ? dynamic_cast<ADNMView*>(&manager_->adUnit()) : nullptr;
}

ADNMInterstitial* ADNMAdNetworkConnector::interstitial() const {
    return manager_ ? dynamic_cast<ADNMInterstitial*>(&manager_->adUnit()) : nullptr;
}

ADNMDelegate* ADNMAdNetworkConnector::delegate() const {
    return manager_ ? manager_->adUnit().delegate() : nullptr;
}

void ADNMAdNetworkConnector::adapterDidReceiveAdView(ADNMAdNetworkAdapter* adapter,
                                                     std::shared_ptr<ui::View> view) {
    if (isOwn(adapter) && this->view())
        manager_->connectorDidReceiveAd(*this, std::move(view));
}

void ADNMAdNetworkConnector::adapterDidFailAd(ADNMAdNetworkAdapter* adapter) {
    if (isOwn(adapter) && view())
        manager_->connectorDidFailAd(*this);
}

void ADNMAdNetworkConnector::adapterDidReceiveInterstitial(ADNMAdNetworkAdapter* adapter) {
    if (isOwn(adapter) && interstitial())
        manager_->connectorDidReceiveAd(*this, nullptr);
}

void ADNMAdNetworkConnector::adapterDidFailInterstitial(ADNMAdNetworkAdapter* adapter) {
    if (isOwn(adapter) && interstitial())
        manager_->connectorDidFailAd(*this);
}

void ADNMAdNetworkConnector::adapterWillPresentFullScreenModal(ADNMAdNetworkAdapter* adapter) {
    if (!isOwn(adapter))
        return;
    // The container is marked as showing a modal before the delegate hears of it; on dismissal the
    // delegate is told first and the mark is cleared last.
    if (auto* unit = view())
        unit->setShowingModalView(true);
    if (auto* listener = delegate())
        listener->adnmWillPresentFullScreenModal();
}

void ADNMAdNetworkConnector::adapterDidDismissFullScreenModal(ADNMAdNetworkAdapter* adapter) {
    if (!isOwn(adapter))
        return;
    if (auto* listener = delegate())
        listener->adnmDidDismissFullScreenModal();
    if (auto* unit = view())
        unit->setShowingModalView(false);
}

void ADNMAdNetworkConnector::adapterWillPresentInterstitial(ADNMAdNetworkAdapter* adapter) {
    if (auto* listener = isOwn(adapter) ? delegate() : nullptr)
        listener->adnmWillPresentInterstitial();
}

void ADNMAdNetworkConnector::adapterWillDismissInterstitial(ADNMAdNetworkAdapter* adapter) {
    if (auto* listener = isOwn(adapter) ? delegate() : nullptr)
        listener->adnmWillDismissInterstitial();
}

void ADNMAdNetworkConnector::adapterDidDismissInterstitial(ADNMAdNetworkAdapter* adapter) {
    if (auto* listener = isOwn(adapter) ? delegate() : nullptr)
        listener->adnmDidDismissInterstitial();
}

ui::Rect ADNMAdNetworkConnector::containerViewBounds() const {
    auto* unit = view();
    return unit ? unit->bounds() : ui::Rect{};
}

ui::ViewController* ADNMAdNetworkConnector::viewControllerForPresentingModalView() const {
    auto* listener = delegate();
    return listener ? listener->viewControllerForPresentingModalView() : nullptr;
}

void ADNMAdNetworkConnector::getAdFromAdapterWithType(std::int32_t type) {
    if (adapter_)
        adapter_->getAdWithType(type);
}

bool ADNMAdNetworkConnector::askAdapterIsBannerAnimationOK(std::int32_t type) {
    return adapter_ && adapter_->isBannerAnimationOK(type);
}

void ADNMAdNetworkConnector::askAdapterToStopBeingDelegate() {
    if (adapter_)
        adapter_->stopBeingDelegate();
}

// ---- manager ------------------------------------------------------------------------------------

ADNMAdManager::ADNMAdManager(ADNMAdUnit& unit, std::shared_ptr<ADNMConfig> config)
    : unit_(unit), config_(std::move(config)) {}

// alive_ is cleared first, so a timer callback already queued finds it false and does nothing. The
// connectors are detached so that late adapter answers do not reach this manager.
ADNMAdManager::~ADNMAdManager() {
    *alive_ = false;
    if (attemptTimer_)
        attemptTimer_->invalidate();
    MainLoop::main().cancelPerformRequests(this);
    for (auto* c : {currConnector_.get(), lastConnector_.get()})
        if (c)
            c->detach();
}

void ADNMAdManager::buildPrioritizedAdNetCfgsAndMakeRequest() {
    // A network whose adapter class still has a pending connector is left out of this round, so an
    // adapter that is still waiting is not asked again.
    prioritized_.clear();
    for (const auto& network : config_->adNetworkConfigs())
        if (!pendingConnectors_.count(network.adapterClass))
            prioritized_.push_back(network);
    makeAdRequest();
}

void ADNMAdManager::makeAdRequest() {
    if (prioritized_.empty()) {
        // With no networks left, a no-fill ping is sent and error 120 is reported.
        reportNoFill();
        unit_.notifyDelegateOfErrorWithCode(120, "No more ad networks to roll over");
        return;
    }
    // While an ad of this unit is up full screen, nothing replaces it.
    if (!unit_.canGetCreative())
        return;
    // requesting_ marks an open attempt. acceptAnswer and the timer both check it so that an
    // attempt ends only once.
    requesting_ = true;
    ADNMAdNetworkConfig next = prioritized_.front();
    prioritized_.erase(prioritized_.begin());
    // The previous connector lives on for one more attempt, and the one before it is destroyed
    // here.
    lastConnector_ = std::move(currConnector_);
    currConnector_ = std::make_unique<ADNMAdNetworkConnector>(*this, config_, next);
    // Keyed by adapter class, so a newer connector of the same class overwrites the older entry.
    pendingConnectors_[next.adapterClass] = currConnector_.get();
    // When the new attempt reuses the same adapter class, the old adapter stops acting as a
    // delegate, so only the new connector's adapter keeps answering.
    if (lastConnector_ && lastConnector_->networkConfig().adapterClass == next.adapterClass)
        lastConnector_->askAdapterToStopBeingDelegate();
    // An adapter that never answers must not hold the unit forever.
    if (attemptTimer_)
        attemptTimer_->invalidate();
    // The timer captures this, so the weak flag lets it act only while the manager is alive.
    std::weak_ptr<bool> alive = alive_;
    attemptTimer_ = MainLoop::main().scheduleTimer(Seconds(kAttemptTimeout), false, [this, alive](auto&) {
        if (auto held = alive.lock(); held && *held)
            attemptTimedOut();
    });
    // The unit decides whether the type suits it. A type the unit ignores leaves the attempt to
    // end by the timer.
    unit_.getAdType(config_->adType(), *currConnector_);
}

void ADNMAdManager::attemptTimedOut() {
    attemptTimer_.reset();
    // An attempt that has already been answered is not failed a second time.
    if (currConnector_ && requesting_)
        connectorDidFailAd(*currConnector_);
}

void ADNMAdManager::adRequestReturnsFromConnector(ADNMAdNetworkConnector& connector) {
    auto it = pendingConnectors_.find(connector.networkConfig().adapterClass);
    // The entry is erased only while it still points at this connector, since a newer connector of
    // the same class may have replaced it.
    if (it != pendingConnectors_.end() && it->second == &connector)
        pendingConnectors_.erase(it);
}

bool ADNMAdManager::acceptAnswer(ADNMAdNetworkConnector& connector) {
    adRequestReturnsFromConnector(connector);
    // Answers of earlier attempts are ignored; the current one answers once.
    if (&connector != currConnector_.get() || !requesting_)
        return false;
    requesting_ = false;
    if (attemptTimer_)
        attemptTimer_->invalidate();
    return true;
}

void ADNMAdManager::connectorDidReceiveAd(ADNMAdNetworkConnector& connector, std::shared_ptr<ui::View> view) {
    if (!acceptAnswer(connector))
        return;
    unit_.didReceiveAd(std::move(view), connector.networkConfig().nid);
}

void ADNMAdManager::connectorDidFailAd(ADNMAdNetworkConnector& connector) {
    if (!acceptAnswer(connector))
        return;
    // A rollover always goes through the reachability check. When no network is left, error 120 is
    // reported without a no-fill ping.
    if (!prioritized_.empty())
        checkAdManagerReachability();
    else
        unit_.notifyDelegateOfErrorWithCode(120, "No more ad networks to roll over");
}

void ADNMAdManager::checkAdManagerReachability() {
    // Earlier queued checks are cancelled, so at most one rollover waits at a time.
    MainLoop::main().cancelPerformRequests(this);
    const std::string host = shell::AdSettings::value(shell::AdSettings::ReachabilityHost);
    auto probe = platform::net::NetworkReachability::createWithName(host);
    if (!probe) {
        unit_.notifyDelegateOfErrorWithCode(130, "Failed network reachability test");
        return;
    }
    // The flags are read on the next turn, as the platform's callback came.
    MainLoop::main().performAfterDelay(this, Seconds(0), [this, probe] {
        namespace F = platform::net::ReachabilityFlag;
        const std::uint32_t flags = probe->getFlags().value_or(0);
        // Reachable means the Reachable flag plus one of: a cellular link, no connection required,
        // or a connection made on traffic with no intervention needed.
        // Reachable|ConnectionRequired|ConnectionOnTraffic passes; adding InterventionRequired
        // fails it.
        const bool reachable = (flags & F::Reachable) &&
                               ((flags & F::IsWWAN) || !(flags & F::ConnectionRequired) ||
                                ((flags & F::ConnectionOnTraffic) && !(flags & F::InterventionRequired)));
        if (reachable)
            rollOver();
        else
            unit_.notifyDelegateOfErrorWithCode(130, "No network connection for rollover");
    });
}

void ADNMAdManager::rollOver() {
    lastError_.reset();
    makeAdRequest();
}

void ADNMAdManager::metricPing(const std::string& path, const std::optional<std::string>& networkId,
                               bool isRefresh) {
    ADNNetworkUtilities::Parameters p;
    p.emplace_back("slotname", config_->appKey());
    if (networkId)
        p.emplace_back("ad_network_id", *networkId);
    // qdata is sent empty when it is absent, and ad_network_id only when a network is given
    // (impressions and clicks).
    p.emplace_back("qdata", config_->qdata().value_or(""));
    p.emplace_back("seq_num", ADNMSharedContext::getSeqNumAndIncrement());
    p.emplace_back("session_id", std::to_string(ADNStatistics::sharedStatistics().sessionId()));
    p.emplace_back("js", ADNRequest::sdkVersion());
    p.emplace_back("nr", isRefresh ? "1" : "0");
    p.emplace_back("isu", ADNRequest::deviceIdentifier());
    std::string base = shell::AdSettings::value(shell::AdSettings::ReportBaseURL);
    // Trailing slashes are trimmed, so a base ending in "/r//" plus "/imp" gives ".../r/imp".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // Each ping has a tracker of its own, so a click right after an impression does not cancel it.
    ADNClickTrackerCollection::sharedInstance().trackURLs(
        {ADNNetworkUtilities::appendQueryParameters(p, base + path)});
}

void ADNMAdManager::reportExImpression(const std::string& networkId, bool isRefresh) {
    metricPing("/imp", networkId, isRefresh);
}

void ADNMAdManager::reportExClick(const std::string& networkId, bool isRefresh) {
    metricPing("/clk", networkId, isRefresh);
}

void ADNMAdManager::reportNoFill() {
    metricPing("/nofill", std::nullopt, false);
}

void ADNMAdManager::reportClickOnCurrentAd() {
    // Each connector reports at most one click. Repeated touches on the same ad are ignored until
    // a new connector is current.
    if (!currConnector_ || lastConnectorNotifiedForAClick_ == currConnector_.get())
        return;
    lastConnectorNotifiedForAClick_ = currConnector_.get();
    reportExClick(currConnector_->networkConfig().nid, unit_.isRefresh());
}

// ---- container ----------------------------------------------------------------------------------

ADNMView::ADNMView(ui::Rect frame, std::shared_ptr<ADNMConfig> config, ADNMDelegate& delegate)
    : View(frame), ADNMAdUnit(delegate),
      adManager_(std::make_unique<ADNMAdManager>(*this, std::move(config))) {
    // The container carries kContainerTag and its shown ad carries kAdTag, which adExists and
    // transitionToView look for.
    setBackgroundColor(ui::Color::clear());
    setTag(kContainerTag);
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

bool ADNMView::adExists() const {
    // Only direct subviews are checked.
    for (const auto& child : subviews())
        if (child->tag() == kAdTag)
            return true;
    return false;
}

void ADNMView::getAdType(std::int32_t type, ADNMAdNetworkConnector& connector) {
    if (type != ADNMConfig::Interstitial)
        connector.getAdFromAdapterWithType(type);
}

void ADNMView::didReceiveAd(std::shared_ptr<ui::View> view, const std::string& networkId) {
    // The impression is reported with isRefresh() after the view has been swapped in.
    ++numAdsLoaded_;
    transitionToView(std::move(view));
    adManager_->reportExImpression(networkId, isRefresh());
    if (auto* listener = delegate())
        listener->adnmDidReceiveAd(*this);
}

void ADNMView::notifyDelegateOfError(const Error& error) {
    adManager_->setLastError(error);
    if (auto* listener = delegate())
        listener->adnmDidFailToReceiveAd(*this, false);
}

void ADNMView::transitionToView(std::shared_ptr<ui::View> view) {
    if (!view)
        return;
    // shown != this below guards the case where the lookup returns the container itself.
    ui::View* shown = viewWithTag(kAdTag);
    if (shown == view.get())
        return;
    // The swap is immediate: the model has no page-curl or flip transitions to show.
    if (shown && shown != this) {
        // The tag is cleared before removal so that later tag lookups cannot find the old ad.
        shown->setTag(0);
        shown->removeFromSuperview();
    }
    view->setTag(kAdTag);
    addSubview(view);
}

void ADNMView::touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event& event) {
    // The click is reported before the touch goes on to the base view.
    adManager_->reportClickOnCurrentAd();
    View::touchesBegan(touches, event);
}

// ---- interstitial -------------------------------------------------------------------------------

ADNMInterstitial::ADNMInterstitial(std::shared_ptr<ADNMConfig> config, ADNMDelegate& delegate)
    : ADNMAdUnit(delegate), adManager_(std::make_unique<ADNMAdManager>(*this, std::move(config))) {}

void ADNMInterstitial::getAdType(std::int32_t type, ADNMAdNetworkConnector& connector) {
    if (type == ADNMConfig::Interstitial)
        connector.getAdFromAdapterWithType(type);
}

void ADNMInterstitial::didReceiveAd(std::shared_ptr<ui::View>, const std::string& networkId) {
    adManager_->reportExImpression(networkId, false);
    if (auto* listener = delegate())
        listener->adnmDidReceiveInterstitial(*this);
}

void ADNMInterstitial::notifyDelegateOfError(const Error& error) {
    adManager_->setLastError(error);
    if (auto* listener = delegate())
        listener->adnmDidFailToReceiveInterstitial(*this, false);
}

void ADNMInterstitial::presentFromRootViewController(ui::ViewController* root) {
    // Nothing happens unless the current connector has an adapter.
    if (auto* connector = adManager_->currConnector(); connector && connector->adapter())
        connector->adapter()->presentInterstitialFromRootViewController(root);
}

// ---- glue ---------------------------------------------------------------------------------------

ADNMToADNGlue::~ADNMToADNGlue() {
    // The delegates are cleared so that the units' later answers cannot reach this object after it
    // is destroyed.
    if (container_) {
        container_->setDelegate(nullptr);
        container_->removeFromSuperview();
    }
    if (interstitial_)
        interstitial_->setDelegate(nullptr);
}

void ADNMToADNGlue::requestAd() {
    const std::int32_t type = config_->adType();
    // 100 means interstitial and 1 to 5 mean banners. 0, which an unknown type name gives, and any
    // other value are only logged.
    if (type == ADNMConfig::Interstitial) {
        requestInterstitialAd();
    } else if (type >= 1 && type <= 5) {
        requestBannerAd();
    } else {
        platform::foundation::log(platform::foundation::LogLevel::Warning,
                                  "<AdNet> Unsupported mediation ad type " + std::to_string(type) +
                                      " returned.");
    }
}

void ADNMToADNGlue::releaseInterstitial() {
    if (!interstitial_)
        return;
    // Let go on a later turn: this may run inside one of its own answers.
    interstitial_->setDelegate(nullptr);
    // The shared_ptr is moved into a task that does nothing, so this reference is released when
    // the task runs on a later turn.
    MainLoop::main().post([old = std::move(interstitial_)] {});
    interstitial_.reset();
}

void ADNMToADNGlue::requestBannerAd() {
    releaseInterstitial();
    // A later banner answer reuses the container and its shown ad, also after an interstitial.
    if (!container_) {
        auto& banner = loader_.adView();
        // The container is sized to the loader's banner view when it is created and is resized
        // with it afterwards.
        container_ = std::make_shared<ADNMView>(
            ui::Rect{0, 0, banner.bounds().width(), banner.bounds().height()}, config_, *this);
        banner.addSubview(container_);
    } else {
        container_->adManager().setConfig(config_);
    }
    // unit_ marks the unit whose banner successes are forwarded.
    unit_ = container_.get();
    container_->adManager().buildPrioritizedAdNetCfgsAndMakeRequest();
}

void ADNMToADNGlue::requestInterstitialAd() {
    releaseInterstitial();
    interstitial_ = std::make_shared<ADNMInterstitial>(config_, *this);
    unit_ = interstitial_.get();
    interstitial_->adManager().buildPrioritizedAdNetCfgsAndMakeRequest();
}

ui::ViewController* ADNMToADNGlue::viewControllerForPresentingModalView() {
    return loader_.rootViewController();
}

void ADNMToADNGlue::adnmDidReceiveAd(ADNMAdUnit& unit) {
    if (&unit == unit_)
        loader_.delegateManager().didReceiveAd();
}

// Failures are forwarded for any unit, always as MediationNoFill; the unit's own error stays in
// the manager's lastError.
void ADNMToADNGlue::adnmDidFailToReceiveAd(ADNMAdUnit&, bool) {
    loader_.delegateManager().didFailToReceiveAdWithError(
        ADNRequestError::errorWithCode(ADNRequestError::MediationNoFill));
}

void ADNMToADNGlue::adnmDidReceiveInterstitial(ADNMAdUnit&) {
    loader_.delegateManager().didReceiveAd();
}

void ADNMToADNGlue::adnmDidFailToReceiveInterstitial(ADNMAdUnit&, bool) {
    loader_.delegateManager().didFailToReceiveAdWithError(
        ADNRequestError::errorWithCode(ADNRequestError::MediationNoFill));
}

void ADNMToADNGlue::adnmWillPresentFullScreenModal() {
    loader_.delegateManager().willPresentScreen();
}

// A dismissed full-screen modal maps to willDismissScreen only; interstitials send both the will
// and the did events.
void ADNMToADNGlue::adnmDidDismissFullScreenModal() {
    loader_.delegateManager().willDismissScreen();
}

void ADNMToADNGlue::adnmWillPresentInterstitial() {
    loader_.delegateManager().willPresentScreen();
}

void ADNMToADNGlue::adnmWillDismissInterstitial() {
    loader_.delegateManager().willDismissScreen();
}

void ADNMToADNGlue::adnmDidDismissInterstitial() {
    loader_.delegateManager().didDismissScreen();
}

} // namespace vx
