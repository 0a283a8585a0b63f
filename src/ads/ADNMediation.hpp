#pragma once

#include "platform/foundation/Error.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/ViewController.hpp"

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
class ADNMAdUnit;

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
    // Interstitial adapters show their ad full screen from the given screen.
    virtual void presentInterstitialFromRootViewController(platform::ui::ViewController*) {}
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

class ADNMInterstitial;

// The mediation layer's listener: the glue, which turns these into the banner's events.
class ADNMDelegate {
public:
    virtual ~ADNMDelegate() = default;
    virtual platform::ui::ViewController* viewControllerForPresentingModalView() = 0;
    virtual void adnmDidReceiveAd(ADNMAdUnit&) {}
    virtual void adnmDidFailToReceiveAd(ADNMAdUnit&, bool /*usingBackup*/) {}
    virtual void adnmDidReceiveInterstitial(ADNMAdUnit&) {}
    virtual void adnmDidFailToReceiveInterstitial(ADNMAdUnit&, bool /*usingBackup*/) {}
    virtual void adnmWillPresentFullScreenModal() {}
    virtual void adnmDidDismissFullScreenModal() {}
    virtual void adnmWillPresentInterstitial() {}
    virtual void adnmWillDismissInterstitial() {}
    virtual void adnmDidDismissInterstitial() {}
};

// The one object an adapter talks to for one attempt.
class ADNMAdNetworkConnector {
public:
    ADNMAdNetworkConnector(ADNMAdManager& manager, std::shared_ptr<ADNMConfig> config,
                           ADNMAdNetworkConfig network);
    ~ADNMAdNetworkConnector();

    // Adapter answers; only the connector's own adapter counts, and only for its unit's kind.
    void adapterDidReceiveAdView(ADNMAdNetworkAdapter* adapter, std::shared_ptr<platform::ui::View> view);
    void adapterDidFailAd(ADNMAdNetworkAdapter* adapter);
    void adapterDidReceiveInterstitial(ADNMAdNetworkAdapter* adapter);
    void adapterDidFailInterstitial(ADNMAdNetworkAdapter* adapter);
    // Full-screen events; they reach the banner for as long as the attempt's unit lives.
    void adapterWillPresentFullScreenModal(ADNMAdNetworkAdapter* adapter);
    void adapterDidDismissFullScreenModal(ADNMAdNetworkAdapter* adapter);
    void adapterWillDismissFullScreenModal(ADNMAdNetworkAdapter*) {}
    void adapterWillPresentInterstitial(ADNMAdNetworkAdapter* adapter);
    void adapterWillDismissInterstitial(ADNMAdNetworkAdapter* adapter);
    void adapterDidDismissInterstitial(ADNMAdNetworkAdapter* adapter);
    void adapterWillLeaveApplication(ADNMAdNetworkAdapter*) {}
    // Data for the adapter.
    const platform::foundation::Value::Dictionary& credentials() const { return network_.credentials; }
    std::optional<std::string> publisherId() const { return network_.pubId(); }
    platform::ui::Rect containerViewBounds() const;
    platform::ui::ViewController* viewControllerForPresentingModalView() const;

    void getAdFromAdapterWithType(std::int32_t type);
    bool askAdapterIsBannerAnimationOK(std::int32_t type);
    void askAdapterToStopBeingDelegate();
    const ADNMAdNetworkConfig& networkConfig() const { return network_; }
    ADNMAdNetworkAdapter* adapter() const { return adapter_.get(); }
    void detach() { manager_ = nullptr; }

private:
    bool isOwn(ADNMAdNetworkAdapter* adapter) const {
        return adapter && adapter == adapter_.get() && manager_;
    }
    ADNMView* view() const;
    ADNMInterstitial* interstitial() const;
    ADNMDelegate* delegate() const;

    ADNMAdManager* manager_;
    std::shared_ptr<ADNMConfig> config_;
    ADNMAdNetworkConfig network_;
    std::unique_ptr<ADNMAdNetworkAdapter> adapter_;
};

// Runs one mediated request for one ad unit (the banner container or an interstitial): networks in
// order, a reachability check before each roll-over, a time limit on each attempt, and impression,
// click and no-fill reports.
class ADNMAdManager {
public:
    // An adapter that answers neither way within this time counts as failed.
    static constexpr double kAttemptTimeout = 30.0;

    ADNMAdManager(ADNMAdUnit& unit, std::shared_ptr<ADNMConfig> config);
    ~ADNMAdManager();

    ADNMAdUnit& adUnit() const { return unit_; }
    void setConfig(std::shared_ptr<ADNMConfig> config) { config_ = std::move(config); }
    const std::shared_ptr<ADNMConfig>& config() const { return config_; }
    void buildPrioritizedAdNetCfgsAndMakeRequest();
    void makeAdRequest();
    void rollOver();
    void checkAdManagerReachability();
    bool isRequesting() const { return requesting_; }
    ADNMAdNetworkConnector* currConnector() const { return currConnector_.get(); }
    const std::vector<ADNMAdNetworkConfig>& prioritizedAdNetCfgs() const { return prioritized_; }
    const std::optional<platform::foundation::Error>& lastError() const { return lastError_; }
    void setLastError(std::optional<platform::foundation::Error> error) { lastError_ = std::move(error); }

    // From the connectors: the attempt's ad (a view for the banner container, none for an
    // interstitial), or its failure.
    void connectorDidReceiveAd(ADNMAdNetworkConnector& connector, std::shared_ptr<platform::ui::View> view);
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

    ADNMAdUnit& unit_;
    std::shared_ptr<ADNMConfig> config_;
    std::vector<ADNMAdNetworkConfig> prioritized_;
    bool requesting_ = false;
    std::unique_ptr<ADNMAdNetworkConnector> currConnector_;
    std::unique_ptr<ADNMAdNetworkConnector> lastConnector_;
    const ADNMAdNetworkConnector* lastConnectorNotifiedForAClick_ = nullptr;
    std::map<std::string, ADNMAdNetworkConnector*> pendingConnectors_;
    std::optional<platform::foundation::Error> lastError_;
    std::shared_ptr<platform::foundation::Timer> attemptTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the manager asks of the unit it fills.
class ADNMAdUnit {
public:
    virtual ~ADNMAdUnit() = default;
    virtual ADNMAdManager& adManager() = 0;
    ADNMDelegate* delegate() const { return delegate_; }
    void setDelegate(ADNMDelegate* delegate) { delegate_ = delegate; }
    // False while an ad of the unit is shown full screen: no new attempt starts then.
    virtual bool canGetCreative() const = 0;
    virtual bool adExists() const = 0;
    // Starts the attempt's adapter when the ad type is one the unit shows.
    virtual void getAdType(std::int32_t type, ADNMAdNetworkConnector& connector) = 0;
    // The current attempt served (a view for the banner container).
    virtual void didReceiveAd(std::shared_ptr<platform::ui::View> view, const std::string& networkId) = 0;
    virtual void notifyDelegateOfError(const platform::foundation::Error& error) = 0;
    void notifyDelegateOfErrorWithCode(std::int64_t code, std::string description) {
        notifyDelegateOfError(ADNMError::make(code, std::move(description)));
    }
    // The report's refresh flag: more than one ad of this unit was loaded.
    virtual bool isRefresh() const = 0;

protected:
    explicit ADNMAdUnit(ADNMDelegate& delegate) : delegate_(&delegate) {}

private:
    ADNMDelegate* delegate_;
};

// The mediated banner container inside the banner view (tag 1001); the ad on show carries 1000.
class ADNMView : public platform::ui::View, public ADNMAdUnit {
public:
    static constexpr int kContainerTag = 1001;
    static constexpr int kAdTag = 1000;

    ADNMView(platform::ui::Rect frame, std::shared_ptr<ADNMConfig> config, ADNMDelegate& delegate);
    std::string className() const override { return "ADNMView"; }
    ADNMAdManager& adManager() override { return *adManager_; }
    std::uint32_t numAdsLoaded() const { return numAdsLoaded_; }
    bool showingModalView() const { return showingModalView_; }
    void setShowingModalView(bool showing) { showingModalView_ = showing; }

    bool canGetCreative() const override { return !showingModalView_; }
    bool adExists() const override;
    void getAdType(std::int32_t type, ADNMAdNetworkConnector& connector) override;
    void didReceiveAd(std::shared_ptr<platform::ui::View> view, const std::string& networkId) override;
    void notifyDelegateOfError(const platform::foundation::Error& error) override;
    bool isRefresh() const override { return numAdsLoaded_ > 1; }
    void touchesBegan(const std::vector<platform::ui::Touch*>& touches,
                      const platform::ui::Event& event) override;

private:
    void transitionToView(std::shared_ptr<platform::ui::View> view);
    std::unique_ptr<ADNMAdManager> adManager_;
    bool showingModalView_ = false;
    std::uint32_t numAdsLoaded_ = 0;
};

// The mediated full-screen unit: an interstitial ad fetched through another network's adapter, shown
// by that adapter from a screen of the application.
class ADNMInterstitial : public ADNMAdUnit {
public:
    ADNMInterstitial(std::shared_ptr<ADNMConfig> config, ADNMDelegate& delegate);
    ADNMAdManager& adManager() override { return *adManager_; }
    bool canGetCreative() const override { return true; }
    bool adExists() const override { return true; }
    void getAdType(std::int32_t type, ADNMAdNetworkConnector& connector) override;
    void didReceiveAd(std::shared_ptr<platform::ui::View> view, const std::string& networkId) override;
    void notifyDelegateOfError(const platform::foundation::Error& error) override;
    bool isRefresh() const override { return false; }
    // Has the serving adapter show its ad full screen from `root`.
    void presentFromRootViewController(platform::ui::ViewController* root);

private:
    std::unique_ptr<ADNMAdManager> adManager_;
};

// Joins the mediation layer to the banner: places the container (or makes an interstitial) and
// turns their events into the banner's.
class ADNMToADNGlue : public ADNMDelegate {
public:
    explicit ADNMToADNGlue(ADNObjectPrivate& loader) : loader_(loader) {}
    ~ADNMToADNGlue() override;
    void setConfig(std::shared_ptr<ADNMConfig> config) { config_ = std::move(config); }
    void requestAd();
    void requestBannerAd();
    void requestInterstitialAd();
    // The unit of the latest request: the banner container or the interstitial.
    ADNMAdUnit* adnmAdUnit() const { return unit_; }
    ADNMInterstitial* interstitial() const { return interstitial_.get(); }

    platform::ui::ViewController* viewControllerForPresentingModalView() override;
    void adnmDidReceiveAd(ADNMAdUnit& unit) override;
    void adnmDidFailToReceiveAd(ADNMAdUnit& unit, bool usingBackup) override;
    void adnmDidReceiveInterstitial(ADNMAdUnit& unit) override;
    void adnmDidFailToReceiveInterstitial(ADNMAdUnit& unit, bool usingBackup) override;
    void adnmWillPresentFullScreenModal() override;
    void adnmDidDismissFullScreenModal() override;
    void adnmWillPresentInterstitial() override;
    void adnmWillDismissInterstitial() override;
    void adnmDidDismissInterstitial() override;

private:
    void releaseInterstitial();

    ADNObjectPrivate& loader_;
    std::shared_ptr<ADNMConfig> config_;
    std::shared_ptr<ADNMView> container_;
    std::shared_ptr<ADNMInterstitial> interstitial_;
    ADNMAdUnit* unit_ = nullptr;
};

} // namespace vx
