#pragma once

#include "webserver/responses/HTTPDataResponse.hpp"

#include <string>

namespace vx {

// A text answer of the share: plain text that browsers neither sniff nor cache.
class UHTTPDataResponse : public HTTPDataResponse {
public:
    explicit UHTTPDataResponse(const std::string& text, std::int32_t status = 200);
    explicit UHTTPDataResponse(Bytes text, std::int32_t status = 200);

    std::int32_t status() override { return status_; }
    std::map<std::string, std::string> httpHeaders() override;

private:
    std::int32_t status_;
};

} // namespace vx
