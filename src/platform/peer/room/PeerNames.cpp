#include "platform/peer/room/PeerNames.hpp"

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

PeerNames::Decision PeerNames::claim(const std::string& id, const std::string& key,
                                     const std::function<bool(const std::string& key)>& remembered,
                                     const std::function<bool(const std::string& id)>& held) {
    if (owners_.size() >= kKept && !owners_.count(id))
        std::erase_if(owners_, [&](const auto& entry) { return !held(entry.first); });
    auto [owner, first] = owners_.try_emplace(id, key);
    Decision decision;
    decision.listedAs = id;
    if (first || owner->second == key)
        return decision;
    const std::string previous = owner->second;
    if (!remembered(key) || remembered(previous)) {
        decision.listedAs = keyed(id, key);
        decision.unverified = true;
        return decision;
    }
    owner->second = key;
    decision.displaced = previous;
    decision.displacedAs = keyed(id, previous);
    return decision;
}

} // namespace vx::platform::peer
