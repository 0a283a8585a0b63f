#pragma once

#include "platform/media/AudioFile.hpp"

#include "platform/foundation/MainLoop.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vx::platform::media {

// An output queue for one stream format. There is no sound device here: enqueued buffers are
// "played" at the stream's rate on the main loop's clock (a test clock in tests), returned to the
// buffer callback when done, and the queue's time advances with that clock while it runs.
class AudioQueue : public std::enable_shared_from_this<AudioQueue> {
public:
    struct Buffer {
        std::vector<std::uint8_t> audioData;
        std::uint32_t capacity = 0;
        std::uint32_t byteSize = 0;
    };
    using BufferCallback = std::function<void(AudioQueue&, Buffer&)>;
    using RunningListener = std::function<void(AudioQueue&)>;

    // Callbacks arrive on the main loop.
    static std::shared_ptr<AudioQueue> create(const StreamDescription& format, BufferCallback callback);
    ~AudioQueue();

    void setRunningListener(RunningListener listener) { listener_ = std::move(listener); }
    void setMagicCookie(std::vector<std::uint8_t> cookie) { cookie_ = std::move(cookie); }
    const std::vector<std::uint8_t>& magicCookie() const { return cookie_; }

    Buffer* allocateBuffer(std::uint32_t capacity);
    // `frames` is how many sample frames the bytes hold; false when the buffer is not this queue's,
    // its byte size is over its capacity or the queue was disposed.
    bool enqueue(Buffer* buffer, std::uint32_t frames);

    bool start();
    bool pause();
    // Immediate: drops queued audio and stops now. Otherwise the queued audio finishes first.
    bool stop(bool immediate);
    // Returns every queued buffer unplayed, without callbacks.
    bool flush();
    void dispose();

    bool isRunning() const { return running_; }
    bool isDisposed() const { return disposed_; }
    // Sample frames played since the queue started, none when it is not running.
    std::optional<double> currentSampleTime() const;
    std::size_t queuedBufferCount() const { return queued_.size(); }

private:
    AudioQueue(const StreamDescription& format, BufferCallback callback);
    using Clock = foundation::MainLoop::TimePoint;
    struct Queued {
        Buffer* buffer;
        std::uint32_t frames;
    };
    double playedInHead() const;
    void armHead();
    void headFinished();
    void setRunning(bool running);

    StreamDescription format_;
    BufferCallback callback_;
    RunningListener listener_;
    std::vector<std::uint8_t> cookie_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::deque<Queued> queued_;
    bool running_ = false, playing_ = false, stopping_ = false, disposed_ = false;
    double playedFrames_ = 0;   // of buffers already finished
    double headDoneBefore_ = 0; // frames of the head played before the last pause
    Clock headStartedAt_{};     // when the head resumed playing
    std::shared_ptr<foundation::Timer> timer_;
};

} // namespace vx::platform::media
