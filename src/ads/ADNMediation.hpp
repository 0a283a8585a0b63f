#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/ui/View.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class ADNObjectPrivate;
class ADNMAdNetworkConnector;
class ADNMAdManager;
class ADNMView;

// The mediation layer's errors.
struct ADNMError {
    static constexpr std::string_view errorDomain = "com.qorvel.vantorilex.adnet.mediation";
    static platform::foundation::Error make(std::int64_t code, std::string description);
};

// What another network's adapter offers. Adapters are compiled in and registered by name; a
// configuration from the server can only choose among them.
class ADNMAdNetworkAdapter {
public:
    virtual ~ADNMAdNetworkAdapter() = default;
    virtual void getAdWithType(std::int32_t adType) = 0;
    virtual bool isBannerAnimationOK(std::int32_t) { return true; }
    virtual void stopBeingDelegate() {}
};

class ADNMAdapterRegistry {
public:
    using Maker = std::function<std::unique_ptr<ADNMAdNetworkAdapter>(ADNMAdNetworkConnector&)>;
    static void registerAdapter(const std::string& name, Maker maker);
    static void unregisterAdapter(const std::string& name);
    static bool has(const std::string& name);
    static std::unique_ptr<ADNMAdNetworkAdapter> make(const std::string& name,
                                                      ADNMAdNetworkConnector& connector);
};

// One network entry of a mediation configuration.
struct ADNMAdNetworkConfig {
    std::string nid;
    platform::foundation::Value::Dictionary credentials;
    std::vector<std::string> adapterList;
    std::string adapterClass;

    static std::optional<ADNMAdNetworkConfig> fromDictionary(const platform::foundation::Value::Dictionary& d,
                                                             platform::foundation::Error* error);
    std::optional<std::string> pubId() const;
};

// The server's mediation answer: networks in priority order, ad type, refresh and transition.
class ADNMConfig {
public:
    static constexpr std::int32_t Interstitial = 100;
    ADNMConfig(std::string appKey, const platform::foundation::Value::Dictionary& config);

    static std::int32_t adTypeFromString(const std::string& text);
    const std::vector<ADNMAdNetworkConfig>& adNetworkConfigs() const { return adNetworkConfigs_; }
    double refreshInterval() const { return refreshInterval_; }
    std::int32_t bannerAnimationType() const { return bannerAnimationType_; }
    const std::optional<std::string>& qdata() const { return qdata_; }
    std::int32_t adType() const { return adType_; }
    const std::string& appKey() const { return appKey_; }

private:
    void parseSettings(const platform::foundation::Value::Dictionary& settings);
    std::vector<ADNMAdNetworkConfig> adNetworkConfigs_;
    double refreshInterval_ = 60.0;
    std::int32_t bannerAnimationType_ = 8;
    std::optional<std::string> qdata_;
    std::int32_t adType_ = 0;
    std::string appKey_;
};

// The report sequence, counted across every manager of the process from 1.
class ADNMSharedContext {
public:
    static std::string getSeqNumAndIncrement();
};

// The one object an adapter talks to for one attempt.
class ADNMAdNetworkConnector {
public:
    ADNMAdNetworkConnector(ADNMAdManager& manager, std::shared_ptr<ADNMConfig> config,
                           ADNMAdNetworkConfig network);
    ~ADNMAdNetworkConnector();

    // Adapter answers; only the connector's own adapter counts.
    void adapterDidReceiveAdView(ADNMAdNetworkAdapter* adapter, std::shared_ptr<platform::ui::View> view);
    void adapterDidFailAd(ADNMAdNetworkAdapter* adapter);
    // Data for the adapter.
    const platform::foundation::Value::Dictionary& credentials() const { return network_.credentials; }
    std::optional<std::string> publisherId() const { return network_.pubId(); }
    platform::ui::Rect containerViewBounds() const;

    void getAdFromAdapterWithType(std::int32_t type);
    bool askAdapterIsBannerAnimationOK(std::int32_t type);
    const ADNMAdNetworkConfig& networkConfig() const { return network_; }
    ADNMAdNetworkAdapter* adapter() const { return adapter_.get(); }
    void detach() { manager_ = nullptr; }

private:
    ADNMAdManager* manager_;
    std::shared_ptr<ADNMConfig> config_;
    ADNMAdNetworkConfig network_;
    std::unique_ptr<ADNMAdNetworkAdapter> adapter_;
};

// Runs one mediated request for the banner container: networks in order, a reachability check
// before each roll-over, a time limit on each attempt, and impression, click and no-fill reports.
class ADNMAdManager {
public:
    // An adapter that answers neither way within this time counts as failed.
    static constexpr double kAttemptTimeout = 30.0;

    ADNMAdManager(ADNMView& unit, std::shared_ptr<ADNMConfig> config);
    ~ADNMAdManager();

    void setConfig(std::shared_ptr<ADNMConfig> config) { config_ = std::move(config); }
    const std::shared_ptr<ADNMConfig>& config() const { return config_; }
    void buildPrioritizedAdNetCfgsAndMakeRequest();
    void makeAdRequest();
    void rollOver();
    void checkAdManagerReachability();
    bool isRequesting() const { return requesting_; }
    ADNMAdNetworkConnector* currConnector() const { return currConnector_.get(); }
    const std::vector<ADNMAdNetworkConfig>& prioritizedAdNetCfgs() const { return prioritized_; }

    // From the connectors.
    void connectorDidReceiveAdView(ADNMAdNetworkConnector& connector,
                                   std::shared_ptr<platform::ui::View> view);
    void connectorDidFailAd(ADNMAdNetworkConnector& connector);

    void reportExImpression(const std::string& networkId, bool isRefresh);
    void reportExClick(const std::string& networkId, bool isRefresh);
    void reportNoFill();
    void reportClickOnCurrentAd();

private:
    void metricPing(const std::string& path, const std::optional<std::string>& networkId, bool isRefresh);
    void adRequestReturnsFromConnector(ADNMAdNetworkConnector& connector);
    bool acceptAnswer(ADNMAdNetworkConnector& connector);
    void attemptTimedOut();

    ADNMView& unit_;
    std::shared_ptr<ADNMConfig> config_;
    std::vector<ADNMAdNetworkConfig> prioritized_;
    bool requesting_ = false;
    std::unique_ptr<ADNMAdNetworkConnector> currConnector_;
    std::unique_ptr<ADNMAdNetworkConnector> lastConnector_;
    const ADNMAdNetworkConnector* lastConnectorNotifiedForAClick_ = nullptr;
    std::map<std::string, ADNMAdNetworkConnector*> pendingConnectors_;
    std::vector<std::unique_ptr<ADNMAdNetworkConnector>> answered_;
    std::shared_ptr<platform::foundation::Timer> attemptTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The mediated banner container inside the banner view (tag 1001); the ad on show carries 1000.
class ADNMView : public platform::ui::View {
public:
    static constexpr int kContainerTag = 1001;
    static constexpr int kAdTag = 1000;

    ADNMView(platform::ui::Rect frame, std::shared_ptr<ADNMConfig> config, ADNObjectPrivate& loader);
    std::string className() const override { return "ADNMView"; }
    ADNMAdManager& adManager() { return *adManager_; }
    std::uint32_t numAdsLoaded() const { return numAdsLoaded_; }
    void didReceiveAdView(std::shared_ptr<platform::ui::View> view, const std::string& networkId);
    void didFail(const platform::foundation::Error& error);
    void touchesBegan(const std::vector<platform::ui::Touch*>& touches,
                      const platform::ui::Event& event) override;

private:
    void transitionToView(std::shared_ptr<platform::ui::View> view);
    ADNObjectPrivate& loader_;
    std::unique_ptr<ADNMAdManager> adManager_;
    std::uint32_t numAdsLoaded_ = 0;
};

// Joins the mediation layer to the banner: places the container and turns its events into the
// banner's.
class ADNMToADNGlue {
public:
    explicit ADNMToADNGlue(ADNObjectPrivate& loader) : loader_(loader) {}
    ~ADNMToADNGlue();
    void setConfig(std::shared_ptr<ADNMConfig> config) { config_ = std::move(config); }
    void requestAd();
    ADNMView* adnmAdUnit() const { return unit_.get(); }

private:
    ADNObjectPrivate& loader_;
    std::shared_ptr<ADNMConfig> config_;
    std::shared_ptr<ADNMView> unit_;
};

} // namespace vx
