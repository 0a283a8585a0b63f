#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// The bytes of one finished read: a window into a buffer, shared rather than copied. For a read
// into the caller's own buffer the window starts at the caller's offset.
class SocketData {
public:
    SocketData() = default;
    SocketData(std::shared_ptr<Bytes> buffer, std::size_t offset, std::size_t length)
        : buffer_(std::move(buffer)), offset_(offset), length_(length) {}

    const std::uint8_t* data() const { return buffer_ ? buffer_->data() + offset_ : nullptr; }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::span<const std::uint8_t> span() const { return {data(), length_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), length_}; }
    Bytes bytes() const { return Bytes(data(), data() + length_); }

    // The whole buffer the window lies in (the caller's buffer for reads into one).
    const std::shared_ptr<Bytes>& buffer() const { return buffer_; }
    std::size_t offset() const { return offset_; }

private:
    std::shared_ptr<Bytes> buffer_;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

} // namespace vx
