/*
 * Serves a body held in memory by offset; a null buffer becomes an empty one, so data_ is never
 * null.
 */
#include "webserver/responses/HTTPDataResponse.hpp"

#include <algorithm>

namespace vx {

HTTPDataResponse::HTTPDataResponse(Bytes data) : data_(std::make_shared<const Bytes>(std::move(data))) {}

HTTPDataResponse::HTTPDataResponse(std::shared_ptr<const Bytes> data)
    : data_(data ? std::move(data) : std::make_shared<const Bytes>()) {}

ResponseData HTTPDataResponse::readDataOfLength(std::uint32_t length) {
    const std::uint64_t size = data_->size();
    // n is clamped to what remains: size 10, offset 8 and length 4 give bytes 8 and 9, and at or
    // past the end the piece is empty.
    const std::uint64_t n = offset_ >= size ? 0 : std::min<std::uint64_t>(length, size - offset_);
    const std::uint64_t start = offset_;
    offset_ = static_cast<std::uint32_t>(start + n);
    if (start == 0 && n == size)
        return data_;
    return std::make_shared<const Bytes>(data_->begin() + static_cast<std::ptrdiff_t>(start),
                                         data_->begin() + static_cast<std::ptrdiff_t>(start + n));
}

} // namespace vx
