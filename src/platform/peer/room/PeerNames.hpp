#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::peer {

// Which key owns each identifier devices greet with, and under which identifier each device is
// listed. A greeting only claims an identifier: it is the device's own when its key claimed it
// first, or is remembered while the first key is not. Any other key claiming it is listed in a name
// space of keys that no greeting can claim (the identifier, a mark no claimable identifier holds,
// and the whole fingerprint of the key), its name marked. So two links are listed alike only when
// they are of one key: no link can take another key's listing, or close its link as a duplicate.
class PeerNames {
public:
    struct Decision {
        std::string listedAs;
        bool unverified = false; // another key owns the identifier it claimed
        // The key that owned the identifier until now (this one is remembered, that one not): its
        // links are listed under displacedAs from now on, their names marked.
        std::optional<std::string> displaced;
        std::string displacedAs;
    };
    static constexpr std::size_t kLongestIdentifier = 128;
    // How many identifiers' owners are kept beyond those of the links open.
    static constexpr std::size_t kKept = 4096;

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

private:
    std::map<std::string, std::string> owners_;
};

} // namespace vx::platform::peer
