/*
 * Prepares home directories so that two test programs start out already paired. Each home gets its
 * own identity as a PEM file and a preferences plist listing the public-key fingerprints of the
 * devices it remembers. PairedKeys supplies a fresh identity pair, and fileBytes reads a
 * transferred file back for an exact comparison.
 */
#pragma once

#include "platform/foundation/Value.hpp"
#include "platform/peer/PeerIdentity.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vx::tests {

// Two devices that accepted each other before: they connect without a code.
struct PairedKeys {
    // Callers assert both identities are non-null before prepareHome dereferences them.
    std::shared_ptr<const platform::peer::PeerIdentity> mine = platform::peer::PeerIdentity::generate();
    std::shared_ptr<const platform::peer::PeerIdentity> theirs = platform::peer::PeerIdentity::generate();
};

// Writes the identity a home's program presents and the device it remembers.
inline void prepareHome(const std::filesystem::path& home, const platform::peer::PeerIdentity& own,
                        const std::vector<const platform::peer::PeerIdentity*>& known) {
    using platform::foundation::Value;
    Value::Array remembered;
    // Remembered devices are stored only as fingerprints of their public keys.
    for (const auto* device : known)
        remembered.emplace_back(platform::peer::PeerIdentity::fingerprint(device->publicKey()));
    // The directories must exist first, or the ofstreams below would fail to open and write
    // nothing.
    std::filesystem::create_directories(home / "Documents");
    std::filesystem::create_directories(home / "Library/Application Support");
    std::filesystem::create_directories(home / "Library/Preferences");
    std::ofstream(home / "Library/Application Support/PeerIdentity.pem") << own.pem();
    std::ofstream(home / "Library/Preferences/com.qorvel.vantorilex.plist")
        << Value(Value::Dictionary{{"System_remembered_peers", remembered}}).toXmlPlist();
}

inline void prepareHome(const std::filesystem::path& home, const platform::peer::PeerIdentity& own,
                        const platform::peer::PeerIdentity& known) {
    // Shorthand for the two-device case with one remembered peer.
    prepareHome(home, own, {&known});
}

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads in binary mode so that sent and received bytes compare exactly.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace vx::tests
