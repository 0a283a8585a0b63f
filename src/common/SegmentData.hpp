#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vx {

// One byte range of a download cut into segments. Every field is read and written whole, from any
// thread; the buffer is handed out as a copy so that no reader sees it change under it.
class SegmentData {
public:
    using Bytes = std::vector<std::uint8_t>;

    SegmentData(std::uint64_t startIndex, std::uint64_t endIndex)
        : startIndex_(startIndex), endIndex_(endIndex) {}

    std::uint64_t startIndex() const { return startIndex_; }
    void setStartIndex(std::uint64_t value) { startIndex_ = value; }
    std::uint64_t endIndex() const { return endIndex_; }
    void setEndIndex(std::uint64_t value) { endIndex_ = value; }
    std::uint64_t realLength() const { return realLength_; }
    void setRealLength(std::uint64_t value) { realLength_ = value; }
    std::int32_t failureCount() const { return failureCount_; }
    void setFailureCount(std::int32_t value) { failureCount_ = value; }
    std::int32_t currentState() const { return currentState_; }
    void setCurrentState(std::int32_t value) { currentState_ = value; }
    bool isError() const { return isError_; }
    void setIsError(bool value) { isError_ = value; }

    Bytes downloadData() const {
        std::lock_guard lock(mutex_);
        return downloadData_;
    }
    void setDownloadData(Bytes data) {
        std::lock_guard lock(mutex_);
        downloadData_ = std::move(data);
    }

private:
    std::atomic<std::uint64_t> startIndex_;
    std::atomic<std::uint64_t> endIndex_;
    std::atomic<std::uint64_t> realLength_{0};
    std::atomic<std::int32_t> failureCount_{0};
    std::atomic<std::int32_t> currentState_{0};
    std::atomic<bool> isError_{false};
    mutable std::mutex mutex_;
    Bytes downloadData_;
};

} // namespace vx
