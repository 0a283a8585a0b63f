/*
 * Keeps, under one mutex, the Digest nonces issued in this process. generate appends a random one,
 * check looks one up by nonce and owner, and accept raises its highest count once an answer has
 * proved right, so for each request check comes before accept. Entries leave on expiry, when the
 * list is full, or through remove.
 */
#include "webserver/core/HTTPDigestNonces.hpp"

#include "platform/net/CryptoLibrary.hpp"
#include "webserver/core/HSData.hpp"

#include <algorithm>
#include <openssl/rand.h>
#include <stdexcept>

namespace vx {

HTTPDigestNonces& HTTPDigestNonces::shared() {
    static HTTPDigestNonces nonces;
    return nonces;
}

std::string HTTPDigestNonces::generate(const void* owner, Clock::time_point now) {
    platform::net::prepareCryptoLibrary();
    Bytes random(16);
    // A nonce that could be guessed would let a recorded answer be prepared in advance.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw std::runtime_error("no random bytes for a Digest nonce");
    // Sixteen random bytes become a 32-character hex nonce.
    std::string nonce = HSData::hexStringValue(random);
    std::lock_guard guard(lock_);
    prune(now);
    // Expired entries go first; if the list is still full, the front entry goes, the oldest since
    // entries are only appended.
    if (nonces_.size() >= maxNonces)
        nonces_.erase(nonces_.begin());
    nonces_.push_back({nonce, owner, now + lifetime, 0});
    return nonce;
}

HTTPDigestNonces::Use HTTPDigestNonces::check(const std::string& nonce, const void* owner, std::uint32_t nc,
                                              Clock::time_point now) const {
    std::lock_guard guard(lock_);
    const auto it = std::find_if(nonces_.begin(), nonces_.end(),
                                 [&](const Entry& e) { return e.nonce == nonce && e.owner == owner; });
    if (it == nonces_.end())
        return Use::unknown;
    if (now >= it->expiry)
        return Use::stale;
    // highestNC starts at 0, so the first count accepted must be at least 1.
    if (nc <= it->highestNC)
        return Use::replayed;
    return Use::accepted;
}

void HTTPDigestNonces::accept(const std::string& nonce, std::uint32_t nc) {
    std::lock_guard guard(lock_);
    for (auto& entry : nonces_)
        if (entry.nonce == nonce)
            entry.highestNC = std::max(entry.highestNC, nc);
}

void HTTPDigestNonces::remove(const std::string& nonce) {
    std::lock_guard guard(lock_);
    std::erase_if(nonces_, [&](const Entry& e) { return e.nonce == nonce; });
}

void HTTPDigestNonces::prune(Clock::time_point now) {
    std::erase_if(nonces_, [&](const Entry& e) { return now >= e.expiry; });
}

} // namespace vx
