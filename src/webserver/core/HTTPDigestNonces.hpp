#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

// The Digest nonces recently handed out, process-wide. Each one is random, belongs to the server
// that issued it, lives a fixed time, and remembers the highest nonce count accepted with it, so
// that an answer overheard once cannot be sent again on this or any other connection.
class HTTPDigestNonces {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds lifetime{300};
    // Unanswered challenges must not grow the list without bound; the oldest go first.
    static constexpr std::size_t maxNonces = 4096;

    enum class Use { accepted, unknown, stale, replayed };

    static HTTPDigestNonces& shared();

    // A new nonce for `owner` (the issuing server; any stable identity).
    std::string generate(const void* owner, Clock::time_point now = Clock::now());
    // Whether `nonce` of `owner` is still live and `nc` is above every count accepted with it.
    Use check(const std::string& nonce, const void* owner, std::uint32_t nc,
              Clock::time_point now = Clock::now()) const;
    // Records `nc` as accepted; call only once the answer proved right.
    void accept(const std::string& nonce, std::uint32_t nc);
    void remove(const std::string& nonce);

private:
    struct Entry {
        std::string nonce;
        const void* owner;
        Clock::time_point expiry;
        std::uint32_t highestNC;
    };
    void prune(Clock::time_point now);

    mutable std::mutex lock_;
    std::vector<Entry> nonces_;
};

} // namespace vx
