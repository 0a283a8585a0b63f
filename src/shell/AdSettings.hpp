#pragma once

#include <string>
#include <string_view>

namespace vx::shell {

// The user's choices about advertising and the addresses the ad banner talks to. Nothing about ads
// leaves the machine until the user turns "Show ads" on; the identifier sent with ad requests is a
// random one made for this installation (never a hardware or host name), and the user may replace it.
// Every ad endpoint is a setting so that a test can point the banner at a server of its own.
class AdSettings {
public:
    static constexpr std::string_view SYSTEM_SHOW_ADS = "SYSTEM_SHOW_ADS";
    static constexpr std::string_view SYSTEM_AD_INSTALL_ID = "SYSTEM_AD_INSTALL_ID";
    // Posted whenever the consent switch changes (and when the identifier is reset).
    static constexpr std::string_view AdConsentChangeNotification = "AdConsentChangeNotification";

    struct Endpoint {
        std::string_view key;
        std::string_view defaultValue;
    };
    // The ad script (https only; a loopback script host is accepted only when configured here).
    static constexpr Endpoint ScriptURL{"SYSTEM_AD_SCRIPT_URL",
                                        "https://media.adnet.example/sdk-core-v40.js"};
    // Lower-case hexadecimal SHA-256 of the script; empty: not pinned.
    static constexpr Endpoint ScriptSHA256{"SYSTEM_AD_SCRIPT_SHA256", ""};
    static constexpr Endpoint AdBaseURL{"SYSTEM_AD_BASE_URL", "http://ads.adnet.example"};
    static constexpr Endpoint ReportBaseURL{"SYSTEM_AD_REPORT_URL", "http://report.adnet.example"};
    static constexpr Endpoint ClickHostSuffix{"SYSTEM_AD_CLICK_HOST_SUFFIX", ".adnet.example"};
    static constexpr Endpoint NetworkDomain{"SYSTEM_AD_NETWORK_DOMAIN", "adnet.example"};
    static constexpr Endpoint ReachabilityHost{"SYSTEM_AD_REACHABILITY_HOST", "www.adnet.example"};

    static bool showAds();
    // Stores the choice and announces it; turning ads off is acted upon by every listener at once.
    static void setShowAds(bool on);

    // 32 lower-case hexadecimal digits from the system's random source, made on first use.
    static std::string installIdentifier();
    // A new random identifier replaces the old one; answers it.
    static std::string resetInstallIdentifier();

    // The stored value, or the endpoint's default when none (or an empty text) is stored.
    static std::string value(const Endpoint& endpoint);
};

} // namespace vx::shell
