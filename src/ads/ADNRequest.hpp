#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// An ad request: targeting the application may give, turned into the parameters the ad script reads.
// No location is ever kept or sent, and the only identifier is the random one of this installation.
class ADNRequest {
public:
    using Dictionary = platform::foundation::Value::Dictionary;

    static ADNRequest request() { return {}; }
    static std::string sdkVersion() { return "adn-sdk-i-v5.0.5"; }

    std::vector<std::string> testDevices;
    bool testing = false;
    std::optional<Dictionary> additionalParameters;
    std::int32_t gender = 0;
    std::optional<std::string> birthday; // "yyyyMMdd"
    std::optional<std::vector<std::string>> keywords;
    bool interstitialAd = false;
    std::int32_t counter = 0;

    void setBirthdayWithMonth(int month, int day, int year);
    void addKeyword(const std::string& keyword);
    // Accepted for compatibility and dropped: location never leaves the machine.
    void setLocationWithLatitude(double, double, double) {}
    void setLocationWithDescription(const std::string&) {}

    std::optional<std::string> genderString() const;
    bool isATestDevice() const;
    // Device and application facts, then the request's own, then the statistics (read and reset).
    Dictionary parameters() const;
    // Extra query parameters for the ad URL: none.
    std::vector<std::pair<std::string, std::string>> spamSignals() const { return {}; }

    // The identifier sent as "isu": MD5 of the installation's random identifier.
    static std::string deviceIdentifier();
    static Dictionary deviceParameters();
};

// JSON shortcuts: "" when the writer fails; none when the text is not a JSON object.
std::string jsonify(const platform::foundation::Value& value);
std::optional<platform::foundation::Value::Dictionary> readJson(const std::string& text);

} // namespace vx
