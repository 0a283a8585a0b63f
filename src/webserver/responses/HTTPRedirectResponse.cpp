/*
 * Builds a redirect only when the path has no CR, LF or NUL. The explicit length 3 keeps the NUL
 * in the search set.
 */
#include "webserver/responses/HTTPRedirectResponse.hpp"

namespace vx {

std::unique_ptr<HTTPRedirectResponse> HTTPRedirectResponse::create(std::string path) {
    if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return nullptr;
    return std::unique_ptr<HTTPRedirectResponse>(new HTTPRedirectResponse(std::move(path)));
}

} // namespace vx
