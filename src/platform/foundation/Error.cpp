/*
 * Builds the text of an error. A non-empty description stored under the localized key wins;
 * otherwise a generic sentence is built, e.g. domain "X" with code 3 gives "The operation couldn't
 * be completed. (X error 3.)".
 */
#include "platform/foundation/Error.hpp"

namespace vx::platform::foundation {

std::string Error::localizedDescription() const {
    if (auto it = userInfo.find(std::string(localizedDescriptionKey));
        it != userInfo.end() && !it->second.asString().empty())
        return it->second.asString();
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

Error Error::make(std::string domain, std::int64_t code, std::string description) {
    Error error{std::move(domain), code, {}};
    // An empty description adds no key, so localizedDescription falls back to the generic text.
    if (!description.empty())
        error.userInfo[std::string(localizedDescriptionKey)] = std::move(description);
    return error;
}

} // namespace vx::platform::foundation
