/*
 * Decides the name each key's link is listed under when it greets with an identifier. claim tries
 * these cases in order: an identifier another remembered key claimed last, a remembered key, a
 * contested identifier, and a first or repeated claim by a key not remembered. A second key not
 * remembered displaces the first, makes the identifier contested and lists both as identifier#key.
 * Contested identifiers live in a set up to a limit, then in a fixed bit field where each sets
 * three hashed bits.
 */
#include "platform/peer/room/PeerNames.hpp"

#include <algorithm>
#include <array>

namespace vx::platform::peer {

namespace {

// claimable refuses any identifier holding this mark, so no greeting can claim a keyed name.
constexpr char kKeyMark = '#';

// The three bits of an identifier in the contested field.
std::array<std::size_t, 3> contestedBits(const std::string& id, std::size_t field) {
    // The FNV-1a hash of the bytes is stirred three more times, each yielding one bit position
    // below the field size; positions may coincide.
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a
    for (const unsigned char c : id)
        hash = (hash ^ c) * 0x100000001b3u;
    std::array<std::size_t, 3> bits{};
    for (auto& bit : bits) {
        hash ^= hash >> 31;
        hash *= 0x7fb5d329728ea185u;
        hash ^= hash >> 27;
        bit = static_cast<std::size_t>(hash % field);
    }
    return bits;
}

} // namespace

bool PeerNames::claimable(std::string_view id) {
    // An identifier of 128 characters passes and one of 129 does not; so does "a#b" fail.
    return !id.empty() && id.size() <= kLongestIdentifier && id.find(kKeyMark) == std::string_view::npos;
}

std::string PeerNames::keyed(const std::string& id, const std::string& key) {
    return id + kKeyMark + key;
}

bool PeerNames::contested(const std::string& id) const {
    if (contested_.count(id))
        return true;
    if (contestedField_.empty())
        return false;
    const auto bits = contestedBits(id, limits_.contestedBits);
    // Every one of the three bits must be set; bit 130, for example, is bit 2 of word 2.
    return std::all_of(bits.begin(), bits.end(),
                       [&](std::size_t bit) { return (contestedField_[bit / 64] >> (bit % 64)) & 1u; });
}

void PeerNames::contest(const std::string& id) {
    if (contestedField_.empty() && contested_.size() < limits_.kept) {
        contested_.insert(id);
        return;
    }
    const auto mark = [this](const std::string& what) {
        for (const std::size_t bit : contestedBits(what, limits_.contestedBits))
            contestedField_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    };
    // At the first overflow the field gets contestedBits / 64 words, every kept identifier is
    // marked in it and the set is emptied, so from then on only the field answers.
    if (contestedField_.empty()) {
        contestedField_.resize(limits_.contestedBits / 64);
        for (const auto& kept : contested_)
            mark(kept);
        contested_.clear();
    }
    mark(id);
}

bool PeerNames::ownedByAnother(const std::string& id, const std::string& key,
                               const std::function<bool(const std::string& key)>& remembered) const {
    return std::any_of(rememberedClaims_.begin(), rememberedClaims_.end(), [&](const auto& entry) {
        // Only another key still remembered counts; a key forgotten since no longer blocks the
        // identifier.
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
        // A claimant not remembered loses the identifier to a remembered key without making it
        // contested; the same key, now remembered, just drops its entry.
        if (const auto claimed = claims_.find(id); claimed != claims_.end()) {
            if (claimed->second != key) {
                decision.displaced = claimed->second;
                decision.displacedAs = keyed(id, claimed->second);
            }
            claims_.erase(claimed);
        }
        return decision;
    }
    if (contested(id))
        return apart();
    // Claims of identifiers no link holds are dropped only when a new identifier arrives at the
    // limit; held ones stay, so the map may stay above it.
    if (claims_.size() >= limits_.kept && !claims_.count(id))
        std::erase_if(claims_, [&](const auto& entry) { return !held(entry.first); });
    auto [claimed, first] = claims_.try_emplace(id, key);
    if (first || claimed->second == key)
        return decision;
    // Key A claims "tv" and is listed as tv; key B then claims it, so B is listed as tv#B, A is
    // displaced to tv#A, and A claiming it again is listed apart.
    decision.displaced = claimed->second;
    decision.displacedAs = keyed(id, claimed->second);
    claims_.erase(claimed);
    contest(id);
    return apart();
}

} // namespace vx::platform::peer
