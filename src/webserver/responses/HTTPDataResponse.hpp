#pragma once

#include "webserver/http/HTTPResponse.hpp"

namespace vx {

// A body held in memory; handed out without copying when read whole.
class HTTPDataResponse : public HTTPResponse {
public:
    explicit HTTPDataResponse(Bytes data);
    explicit HTTPDataResponse(std::shared_ptr<const Bytes> data);

    std::uint64_t contentLength() override { return data_->size(); }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = static_cast<std::uint32_t>(offset); }
    ResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return offset_ == data_->size(); }

private:
    std::uint32_t offset_ = 0;
    std::shared_ptr<const Bytes> data_;
};

} // namespace vx
