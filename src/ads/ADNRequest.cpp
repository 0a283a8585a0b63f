/*
 * Builds the parameter dictionary for an ad request. deviceParameters supplies device and
 * application facts, and parameters lays the request's own targeting over them, then the shared
 * statistics, then the request counter. Later keys overwrite earlier ones, so that order decides
 * which source wins a clash. Reading the statistics resets several of them, so each call to
 * parameters also uses up figures. jsonify and readJson wrap the JSON writer and reader.
 */
#include "ads/ADNRequest.hpp"

#include "ads/ADNCachedFile.hpp"
#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNNumberUtilities.hpp"
#include "ads/ADNStatistics.hpp"
#include "ads/ADN_JSON.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/ui/Application.hpp"
#include "shell/AdSettings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vx {

using platform::foundation::Value;

// The year comes first whatever the argument order: (3, 7, 1990) gives "19900307".
void ADNRequest::setBirthdayWithMonth(int month, int day, int year) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    birthday = text;
}

// Empty keywords are ignored, and the list is only created on the first real one, so "kw" is sent
// only when a keyword was added.
void ADNRequest::addKeyword(const std::string& keyword) {
    if (keyword.empty())
        return;
    if (!keywords)
        keywords.emplace();
    keywords->push_back(keyword);
}

// Only 1 and 2 are sent; the default 0 and any other value leave "cust_gender" out.
std::optional<std::string> ADNRequest::genderString() const {
    if (gender == 1 || gender == 2)
        return std::to_string(gender);
    return std::nullopt;
}

std::string ADNRequest::deviceIdentifier() {
    return md5HexUpper(shell::AdSettings::installIdentifier());
}

// Compares the raw installation identifier, not the hashed one sent as "isu", so test devices must
// be listed by that raw value.
bool ADNRequest::isATestDevice() const {
    const std::string id = shell::AdSettings::installIdentifier();
    return std::find(testDevices.begin(), testDevices.end(), id) != testDevices.end();
}

ADNRequest::Dictionary ADNRequest::deviceParameters() {
    auto& app = platform::ui::Application::sharedApplication();
    Dictionary p;
    p["ios_metadata"] = Dictionary{};
    p["app_name"] = "iphone.com.qorvel.vantorilex";
    p["isu"] = deviceIdentifier();
    p["platform"] = app.deviceModel();
    std::string language = "en";
    // Takes the first preferred language, lowercased, so "en-US" becomes "en-us". It stays "en"
    // when none is set or the first entry is not a string.
    if (auto languages = settings::array(keys::AppleLanguages);
        languages && !languages->empty() && languages->front().isString())
        language = languages->front().asString();
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    p["hl"] = language;
    p["u_audio"] = "1";
    const auto orientation = app.statusBarOrientation();
    // Only the two landscape orientations report "l"; every other value, including portrait upside
    // down, reports "p".
    const bool landscape = orientation == platform::ui::InterfaceOrientation::LandscapeLeft ||
                           orientation == platform::ui::InterfaceOrientation::LandscapeRight;
    p["u_so"] = landscape ? "l" : "p";
    p["u_sd"] = ADNNumberUtilities::stringWithFloat(1.0f);
    const auto screen = app.screenBounds();
    p["u_w"] = ADNNumberUtilities::stringWithFloat(static_cast<float>(screen.width()));
    p["u_h"] = ADNNumberUtilities::stringWithFloat(static_cast<float>(screen.height()));
    return p;
}

ADNRequest::Dictionary ADNRequest::parameters() const {
    Dictionary p = deviceParameters();
    p["js"] = sdkVersion();
    // Parameters are built only for a request the user agreed to; the watch starts with the first.
    auto& checker = ADNNetworkChecker::shared();
    checker.startNetworkChecking(shell::AdSettings::value(shell::AdSettings::ReachabilityHost));
    if (auto net = checker.networkTypeString())
        p["net"] = *net;
    if (testing) {
        platform::foundation::log(
            platform::foundation::LogLevel::Info,
            "<AdNet> \"testing\" property has been deprecated.  Use \"testDevices\" instead.");
        p["testing"] = "1";
    }
    if (isATestDevice())
        p["adtest"] = "on";
    if (additionalParameters)
        p["extras"] = *additionalParameters;
    if (auto g = genderString())
        p["cust_gender"] = *g;
    if (birthday)
        p["cust_age"] = *birthday;
    if (keywords) {
        Value::Array list;
        for (const auto& k : *keywords)
            list.emplace_back(k);
        p["kw"] = list;
    }
    // The statistics come after the request's own keys and overwrite any clash; reading them also
    // resets their flags and counters.
    for (auto& [key, value] : ADNStatistics::sharedStatistics().parameters())
        p[key] = value;
    // Set last, so the request's counter overrides any "preqs" the statistics supplied.
    p["preqs"] = static_cast<std::int64_t>(counter);
    return p;
}

std::string jsonify(const Value& value) {
    ADN_JSON writer;
    auto text = writer.stringWithObject(value);
    return text ? *text : std::string();
}

std::optional<Value::Dictionary> readJson(const std::string& text) {
    ADN_JSON reader;
    auto value = reader.objectWithString(text);
    if (!value || !value->isDictionary())
        return std::nullopt;
    return value->asDictionary();
}

} // namespace vx
