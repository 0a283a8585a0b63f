/*
 * Simulates playback with one timer for the head of the queue. enqueue and start arm it for the
 * frames the head has left; when it fires, headFinished counts those frames as played, hands the
 * buffer back to the callback and arms the next. Progress within the head is computed from the
 * main loop's clock, so pause, flush and currentSampleTime need no ticking. Buffers stay owned by
 * the queue from allocateBuffer until it is destroyed; the queue only keeps pointers to them while
 * they wait.
 */
#include "platform/media/AudioQueue.hpp"

#include <algorithm>
#include <chrono>

namespace vx::platform::media {

using foundation::MainLoop;
using foundation::Seconds;

std::shared_ptr<AudioQueue> AudioQueue::create(const StreamDescription& format, BufferCallback callback) {
    if (format.sampleRate <= 0 || !callback)
        return nullptr;
    return std::shared_ptr<AudioQueue>(new AudioQueue(format, std::move(callback)));
}

AudioQueue::AudioQueue(const StreamDescription& format, BufferCallback callback)
    : format_(format), callback_(std::move(callback)) {}

AudioQueue::~AudioQueue() {
    if (timer_)
        timer_->invalidate();
}

AudioQueue::Buffer* AudioQueue::allocateBuffer(std::uint32_t capacity) {
    if (disposed_)
        return nullptr;
    auto buffer = std::make_unique<Buffer>();
    buffer->audioData.resize(capacity);
    buffer->capacity = capacity;
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

bool AudioQueue::enqueue(Buffer* buffer, std::uint32_t frames) {
    // Only buffers this queue allocated are accepted, found by a linear search.
    const bool ours =
        std::any_of(buffers_.begin(), buffers_.end(), [&](const auto& b) { return b.get() == buffer; });
    if (disposed_ || !ours || buffer->byteSize > buffer->capacity)
        return false;
    queued_.push_back({buffer, frames});
    // A new buffer starts playing here only when nothing was ahead of it, which also resumes a
    // starved queue; otherwise the running timer reaches it in turn.
    if (playing_ && queued_.size() == 1) {
        headStartedAt_ = MainLoop::main().now();
        armHead();
    }
    return true;
}

bool AudioQueue::start() {
    if (disposed_)
        return false;
    if (!running_)
        setRunning(true);
    if (!playing_) {
        playing_ = true;
        headStartedAt_ = MainLoop::main().now();
        armHead();
    }
    return true;
}

bool AudioQueue::pause() {
    if (disposed_)
        return false;
    if (playing_) {
        headDoneBefore_ = playedInHead();
        playing_ = false;
        if (timer_)
            timer_->invalidate();
    }
    return true;
}

bool AudioQueue::stop(bool immediate) {
    if (disposed_)
        return false;
    // With an empty queue a non-immediate stop falls through and stops at once.
    if (!immediate && !queued_.empty()) { // also before starting: what was queued plays first
        stopping_ = true;
        return true;
    }
    if (timer_)
        timer_->invalidate();
    queued_.clear();
    playing_ = stopping_ = false;
    playedFrames_ = headDoneBefore_ = 0;
    if (running_)
        setRunning(false);
    return true;
}

bool AudioQueue::flush() {
    if (disposed_)
        return false;
    playedFrames_ += playedInHead(); // what was heard of the head still counts
    queued_.clear();
    headDoneBefore_ = 0;
    headStartedAt_ = MainLoop::main().now();
    if (timer_)
        timer_->invalidate();
    return true;
}

void AudioQueue::dispose() {
    if (timer_)
        timer_->invalidate();
    queued_.clear();
    disposed_ = true;
    running_ = playing_ = stopping_ = false;
    listener_ = nullptr;
}

std::optional<double> AudioQueue::currentSampleTime() const {
    if (!running_)
        return std::nullopt;
    return playedFrames_ + playedInHead();
}

double AudioQueue::playedInHead() const {
    if (queued_.empty())
        return 0;
    double done = headDoneBefore_;
    if (playing_)
        done += Seconds(MainLoop::main().now() - headStartedAt_).count() * format_.sampleRate;
    // Clamped to the head's length, so a late timer never counts more frames than the buffer
    // holds.
    return std::min(done, double(queued_.front().frames));
}

void AudioQueue::armHead() {
    if (timer_)
        timer_->invalidate();
    if (!playing_)
        return;
    if (queued_.empty()) {
        if (stopping_)
            stop(true);
        return; // starved: waits for the next buffer
    }
    // Example: a 4410-frame head at 44100 Hz, with 1000 frames played before a pause, fires after
    // about 0.077 s.
    const double left = (queued_.front().frames - headDoneBefore_) / format_.sampleRate;
    std::weak_ptr<AudioQueue> weak = weak_from_this();
    // The timer holds only a weak pointer, so a destroyed queue is never called back.
    timer_ = MainLoop::main().scheduleTimer(Seconds(std::max(0.0, left)), false, [weak](foundation::Timer&) {
        if (auto self = weak.lock())
            self->headFinished();
    });
}

void AudioQueue::headFinished() {
    if (queued_.empty() || !playing_)
        return;
    const Queued head = queued_.front();
    queued_.pop_front();
    playedFrames_ += head.frames;
    headDoneBefore_ = 0;
    headStartedAt_ = MainLoop::main().now();
    // During a draining stop the buffers are not handed back for refilling.
    if (!stopping_)
        callback_(*this, *head.buffer);
    // The callback may dispose the queue, which must then arm nothing.
    if (!disposed_)
        armHead();
}

void AudioQueue::setRunning(bool running) {
    running_ = running;
    std::weak_ptr<AudioQueue> weak = weak_from_this();
    // The listener hears of the change later on the main loop, not within start or stop.
    MainLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self || !self->listener_)
            return;
        const auto listener = self->listener_; // it may dispose the queue, dropping its own listener
        listener(*self);
    });
}

} // namespace vx::platform::media
