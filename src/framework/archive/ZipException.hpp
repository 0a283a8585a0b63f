#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vx {

// The one failure of the zip archive classes: a reason text and minizip's error code (0 when the
// failure is not minizip's).
class ZipException : public std::runtime_error {
public:
    static constexpr const char* Name = "ZipException";

    explicit ZipException(const std::string& reason) : ZipException(0, reason) {}
    ZipException(std::int32_t error, const std::string& reason) : std::runtime_error(reason), error_(error) {}

    std::int32_t error() const { return error_; }
    const char* name() const { return Name; }
    std::string reason() const { return what(); }

private:
    std::int32_t error_;
};

} // namespace vx
