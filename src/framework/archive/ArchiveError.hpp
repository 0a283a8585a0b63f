#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vx {

// An error object of the archive layer: a domain, a code and texts under their keys. Stands in until
// the foundation layer's error type is available.
struct ArchiveError {
    static constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";

    std::string domain;
    std::int64_t code = 0;
    std::map<std::string, std::string> userInfo;

    std::string localizedDescription() const {
        auto it = userInfo.find(LocalizedDescriptionKey);
        return it == userInfo.end() ? std::string() : it->second;
    }
};

} // namespace vx
