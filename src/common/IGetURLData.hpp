#pragma once

#include "platform/foundation/Error.hpp"

#include <cstdint>
#include <vector>

namespace vx {

// The receiver of a getURLData load. Both operations are optional: an adopter says which it answers,
// and getURLData calls only those.
class IGetURLData {
public:
    virtual ~IGetURLData() = default;

    virtual bool answersFininshedLoad() const { return false; }
    virtual bool answersFailuredLoad() const { return false; }

    virtual void fininshedLoad(const std::vector<std::uint8_t>& /*data*/) {}
    // `error` is present only when the connection itself failed.
    virtual void failuredLoad(const platform::foundation::Error* /*error*/) {}
};

} // namespace vx
