#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::peer {

// Under which identifier each device is listed. A greeting only claims an identifier: a remembered
// key is listed under the one it claims unless another remembered key claims it too, and however
// many identifiers others greet with, it is not forgotten. A key not remembered is listed under it
// only while no other key claims it: once two do, neither can be told for the device, and every
// key claiming it from then on is listed apart, however many identifiers are greeted with later.
// Apart is a name space of keys that no greeting can claim (the identifier, a mark no claimable
// identifier holds, and the whole fingerprint of the key), its name marked. So two links are listed alike
// only when they are of one key: no link can take another key's listing, or close its link as a duplicate.
class PeerNames {
public:
    struct Decision {
        std::string listedAs;
        bool unverified = false; // another key claims the identifier it claimed
        // The key listed under the identifier until now, not remembered: its links are listed
        // under displacedAs from now on, their names marked.
        std::optional<std::string> displaced;
        std::string displacedAs;
    };
    static constexpr std::size_t kLongestIdentifier = 128;
    // How many identifiers' claims by keys not remembered are kept beyond those of the links open.
    static constexpr std::size_t kKept = 4096;
    // Bits of the field that marks contested identifiers once more than kKept are, three per
    // identifier.
    static constexpr std::size_t kContestedBits = std::size_t{1} << 21;
    struct Limits {
        std::size_t kept = kKept;
        std::size_t contestedBits = kContestedBits; // a multiple of 64
    };

    PeerNames() = default;
    explicit PeerNames(Limits limits) : limits_(limits) {}

    // Whether a greeting may claim `id`: not empty, not too long, and not of the keys' name space.
    static bool claimable(std::string_view id);
    // What a key is listed as when it does not own the identifier it claims.
    static std::string keyed(const std::string& id, const std::string& key);

    // A link whose key has fingerprint `key` greets with the claimable identifier `id`;
    // `remembered` tells whether the user accepted a key before. `held` tells whether a link still
    // claims an identifier: anyone can greet with fresh ones, so once many are kept, those no link
    // holds are let go of.
    Decision claim(const std::string& id, const std::string& key,
                   const std::function<bool(const std::string& key)>& remembered,
                   const std::function<bool(const std::string& id)>& held);

    // Whether two keys not remembered claimed `id`.
    bool contested(const std::string& id) const;

private:
    void contest(const std::string& id);
    bool ownedByAnother(const std::string& id, const std::string& key,
                        const std::function<bool(const std::string& key)>& remembered) const;

    // Identifier -> the one key not remembered that claimed it, while no other did.
    std::map<std::string, std::string> claims_;
    // Contested identifiers are never let go of: no flood of fresh ones makes one plain again. The
    // first are kept as they are; beyond those, all are marked in a field of fixed size, where a
    // mark shared by chance can only list an uncontested identifier's claimant apart, never the
    // other way round.
    std::set<std::string> contested_;
    std::vector<std::uint64_t> contestedField_;
    // Remembered key -> the identifier it claimed last.
    std::map<std::string, std::string> rememberedClaims_;
    Limits limits_;
};

} // namespace vx::platform::peer
