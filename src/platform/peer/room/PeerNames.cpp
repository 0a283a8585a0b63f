#include "platform/peer/room/PeerNames.hpp"

#include <algorithm>

namespace vx::platform::peer {

namespace {

constexpr char kKeyMark = '#';

} // namespace

bool PeerNames::claimable(std::string_view id) {
    return !id.empty() && id.size() <= kLongestIdentifier && id.find(kKeyMark) == std::string_view::npos;
}

std::string PeerNames::keyed(const std::string& id, const std::string& key) {
    return id + kKeyMark + key;
}

bool PeerNames::ownedByAnother(const std::string& id, const std::string& key,
                               const std::function<bool(const std::string& key)>& remembered) const {
    return std::any_of(rememberedClaims_.begin(), rememberedClaims_.end(), [&](const auto& entry) {
        return entry.first != key && entry.second == id && remembered(entry.first);
    });
}

PeerNames::Decision PeerNames::claim(const std::string& id, const std::string& key,
                                     const std::function<bool(const std::string& key)>& remembered,
                                     const std::function<bool(const std::string& id)>& held) {
    Decision decision;
    decision.listedAs = id;
    const auto apart = [&] {
        decision.listedAs = keyed(id, key);
        decision.unverified = true;
        return decision;
    };
    if (ownedByAnother(id, key, remembered))
        return apart();
    if (remembered(key)) {
        rememberedClaims_[key] = id;
        if (const auto claimed = claims_.find(id); claimed != claims_.end()) {
            if (!claimed->second.empty() && claimed->second != key) {
                decision.displaced = claimed->second;
                decision.displacedAs = keyed(id, claimed->second);
            }
            claims_.erase(claimed);
        }
        return decision;
    }
    if (claims_.size() >= kKept && !claims_.count(id))
        std::erase_if(claims_, [&](const auto& entry) { return !held(entry.first); });
    auto [claimed, first] = claims_.try_emplace(id, key);
    if (first || claimed->second == key)
        return decision;
    if (!claimed->second.empty()) {
        decision.displaced = claimed->second;
        decision.displacedAs = keyed(id, claimed->second);
        claimed->second.clear();
    }
    return apart();
}

} // namespace vx::platform::peer
