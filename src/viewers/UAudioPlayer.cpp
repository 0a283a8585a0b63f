/*
 * Plays an audio file through a queue of three buffers, which read packets from the file starting
 * at mCurrentPacket. A separate playback object follows play, pause, seek and stop. The current
 * time is the queue's sample time plus startTime_, and a seek moves startTime_ and the packet
 * position together. The queue is built lazily at play and refilled by handleBuffler. disposeQueue
 * tears it down on stop, or when the queue reports that it stopped running.
 */
#include "viewers/UAudioPlayer.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

using platform::media::AudioFile;
using platform::media::AudioQueue;

namespace {
constexpr std::uint32_t kMaxBufferSize = 0x50000;
constexpr std::uint32_t kMinBufferSize = 0x4000;
} // namespace

// The file is opened at once. A failure leaves mAudioFile null, and allocateQueue then builds no
// queue.
UAudioPlayer::UAudioPlayer(const std::string& url) : url_(url) {
    initFile();
}

UAudioPlayer::~UAudioPlayer() {
    disposeQueue(true);
}

// Packets per second, times half a second, times the largest packet, then clamped. Example: 44100
// Hz, 1152 frames per packet, 1044-byte packets: 38.28 × 0.5 × 1044 gives 19982 bytes after
// truncation. That lies within limits and holds 19 packets.
UAudioPlayer::BufferSize UAudioPlayer::deriveBufferSize(const platform::media::StreamDescription& format,
                                                        std::uint32_t maxPacketSize) {
    double size = 0;
    if (format.framesPerPacket != 0)
        size = format.sampleRate / format.framesPerPacket * 0.5 * maxPacketSize;
    else
        size = std::max<double>(kMaxBufferSize, maxPacketSize);
    // Clamped to the 32-bit maximum before the cast, so a huge size cannot overflow.
    std::uint32_t bytes = static_cast<std::uint32_t>(std::min<double>(size, 0xFFFFFFFFu));
    // The upper cap applies only when one packet still fits. A packet larger than the cap keeps
    // its own size, so each read can take at least one packet.
    if (bytes > kMaxBufferSize && bytes > maxPacketSize)
        bytes = kMaxBufferSize;
    else if (bytes < kMinBufferSize)
        bytes = kMinBufferSize;
    // A zero packet size gives zero packets; allocateQueue raises that to one.
    return {bytes, maxPacketSize ? bytes / maxPacketSize : 0};
}

bool UAudioPlayer::initFile() {
    // An already open file is kept as is.
    if (aqData_.mAudioFile)
        return true;
    auto file = AudioFile::open(url_);
    if (!file)
        return false;
    aqData_.mDataFormat = file->dataFormat();
    if (!file->infoDictionary().empty())
        mp3Info_ = file->infoDictionary();
    aqData_.mAudioFile = std::move(file);
    return true;
}

std::string UAudioPlayer::info(const char* key) const {
    const auto found = mp3Info_.find(key);
    return found == mp3Info_.end() ? std::string() : found->second;
}

double UAudioPlayer::getMusicInfoDuration() const {
    // The tag is text, and only its leading number is taken. A missing tag or a non-finite number
    // gives zero.
    const std::string text = info("approximate duration in seconds");
    if (text.empty())
        return 0;
    const double value = platform::foundation::leadingNumber(text);
    return std::isfinite(value) ? value : 0;
}

bool UAudioPlayer::prepareForPlay() {
    // Builds the queue only when none exists.
    allocateQueue();
    return true;
}

bool UAudioPlayer::play() {
    if (aqData_.mIsRunning)
        return true;
    // Set before the queue is built: handleBuffler fills nothing while mIsRunning is false, so
    // allocateQueue's first fills depend on this order.
    aqData_.mIsRunning = true;
    prepareForPlay();
    // After a flush the queue holds no buffers. The three existing ones are refilled from
    // mCurrentPacket, which pause(true) moved to the paused point.
    if (aqData_.mQueue && aqData_.mQueue->queuedBufferCount() == 0) // flushed while paused
        for (auto* buffer : aqData_.mBuffers)
            if (buffer)
                handleBuffler(*aqData_.mQueue, *buffer);
    isPause = false;
    const bool started = aqData_.mQueue && aqData_.mQueue->start();
    if (!started) {
        aqData_.mIsRunning = false; // nothing to play: a damaged or missing file
        return false;
    }
    // The playback object is made on the first successful start. It is then seeked to the queue's
    // time so both agree after a pause or a seek.
    if (!sound_)
        sound_ = platform::media::MediaPlayback::create(url_, {});
    if (sound_) {
        sound_->seek(currentTime());
        sound_->play();
    }
    return true;
}

bool UAudioPlayer::pause() {
    if (!aqData_.mIsRunning)
        return true;
    // The running flag is cleared even when the queue's pause fails; only the result reports that
    // failure.
    const bool paused = aqData_.mQueue && aqData_.mQueue->pause();
    if (sound_)
        sound_->pause();
    aqData_.mIsRunning = false;
    isPause = true;
    return paused;
}

bool UAudioPlayer::pause(bool flush) {
    pause();
    if (flush && aqData_.mQueue) {
        // The dropped buffers are read again from the paused point when playing resumes.
        const double at = currentTime();
        for (int i = 0; i < 3; ++i)
            aqData_.mQueue->flush();
        const auto& format = aqData_.mDataFormat;
        // Example: 44100 Hz, 1152 frames per packet, paused at 10 s: floor(38.28125 × 10) = 382,
        // so reading resumes at packet 382.
        if (format.framesPerPacket > 0)
            aqData_.mCurrentPacket = static_cast<std::int64_t>(
                std::floor(format.sampleRate / format.framesPerPacket * std::max(0.0, at)));
    }
    return true;
}

bool UAudioPlayer::stop(bool immediate) {
    // Without a queue there is nothing to stop, and the call succeeds.
    if (!aqData_.mQueue)
        return true;
    return disposeQueue(immediate) == 0;
}

bool UAudioPlayer::isPlaying() {
    if (!aqData_.mQueue) {
        platform::foundation::log(platform::foundation::LogLevel::Warning,
                                  "Couldn't get play state of queue.");
        return false;
    }
    return aqData_.mQueue->isRunning();
}

double UAudioPlayer::duration() {
    // The file's estimate is read once and cached. A file whose estimate is zero is asked again on
    // each call.
    if (innerDuration_ > 0)
        return innerDuration_;
    if (aqData_.mAudioFile)
        innerDuration_ = aqData_.mAudioFile->estimatedDuration();
    return innerDuration_;
}

double UAudioPlayer::currentTime() {
    double seconds = 0;
    if (aqData_.mQueue && aqData_.mDataFormat.sampleRate > 0)
        if (const auto samples = aqData_.mQueue->currentSampleTime())
            seconds = *samples / aqData_.mDataFormat.sampleRate;
    // The sample time counts from the queue's start, and startTime_ shifts it to file time.
    // Without a queue or a sample rate, this is just startTime_.
    innerCurrentTime_ = seconds + startTime_;
    return innerCurrentTime_;
}

void UAudioPlayer::setCurrentTime(double seconds) {
    // Does nothing until duration() has cached a non-zero duration.
    if (innerDuration_ == 0)
        return;
    // The queue keeps counting from where it started, so the seek point is taken relative to it
    // for the time read next to be the time asked for.
    double queued = 0;
    if (aqData_.mQueue && aqData_.mDataFormat.sampleRate > 0)
        if (const auto samples = aqData_.mQueue->currentSampleTime())
            queued = *samples / aqData_.mDataFormat.sampleRate;
    // Example: queue at 3 s, seek to 30 s: startTime_ becomes 27, so the next currentTime reads 3
    // + 27 = 30.
    startTime_ = seconds - queued;
    const auto& format = aqData_.mDataFormat;
    // The file read position moves to the packet holding the seek point, counted from the file's
    // start.
    if (format.framesPerPacket > 0)
        aqData_.mCurrentPacket = static_cast<std::int64_t>(
            std::floor(format.sampleRate / format.framesPerPacket * std::max(0.0, seconds)));
    if (sound_)
        sound_->seek(seconds);
}

int UAudioPlayer::disposeQueue(bool) {
    // Tears down the playback object first, even when no queue exists.
    if (sound_) {
        sound_->stop();
        sound_.reset();
    }
    if (!aqData_.mQueue)
        return 0;
    // The running listener is detached before the queue is disposed.
    aqData_.mQueue->setRunningListener(nullptr);
    aqData_.mQueue->dispose();
    aqData_.mPacketDescs.clear();
    // The buffer pointers go with the queue; the next allocateQueue allocates three new ones.
    aqData_.mBuffers = {};
    startTime_ = 0;
    aqData_.mQueue.reset();
    aqData_.mIsRunning = false;
    aqData_.mCurrentPacket = 0;
    isPause = false;
    return 0;
}

int UAudioPlayer::allocateQueue() {
    // There is no queue without an open file, and an existing queue is reused.
    if (aqData_.mQueue || !aqData_.mAudioFile)
        return 0;
    auto queue = AudioQueue::create(aqData_.mDataFormat,
                                    [this](AudioQueue& q, AudioQueue::Buffer& b) { handleBuffler(q, b); });
    if (!queue)
        return 0;
    queue->setRunningListener([this](AudioQueue& q) { queueRunningChanged(q); });
    const auto size = deriveBufferSize(aqData_.mDataFormat, aqData_.mAudioFile->packetSizeUpperBound());
    aqData_.bufferByteSize = size.bytes;
    // At least one packet per read, even when the derived count is zero.
    aqData_.mNumPacketsToRead = std::max<std::uint32_t>(1, size.packets);
    // Packet descriptions are needed when packets vary in bytes or in frames.
    aqData_.usesPacketDescs =
        aqData_.mDataFormat.bytesPerPacket == 0 || aqData_.mDataFormat.framesPerPacket == 0;
    aqData_.mPacketDescs.clear();
    if (aqData_.usesPacketDescs)
        aqData_.mPacketDescs.reserve(aqData_.mNumPacketsToRead);
    // The file's codec cookie, when present, reaches the queue before any buffer is filled.
    if (!aqData_.mAudioFile->magicCookie().empty())
        queue->setMagicCookie(aqData_.mAudioFile->magicCookie());
    aqData_.mQueue = queue;
    // Each of the three buffers is allocated and filled straight away.
    for (auto& buffer : aqData_.mBuffers) {
        buffer = queue->allocateBuffer(aqData_.bufferByteSize);
        handleBuffler(*queue, *buffer);
    }
    return 0;
}

// Reads the next run of packets from mCurrentPacket into the buffer and queues it. The queue's
// buffer callback calls this again, so the three buffers cycle through the file.
void UAudioPlayer::handleBuffler(AudioQueue& queue, AudioQueue::Buffer& buffer) {
    if (!aqData_.mIsRunning || !aqData_.mAudioFile)
        return;
    std::vector<std::uint8_t> bytes;
    aqData_.mPacketDescs.clear();
    const std::uint32_t read =
        aqData_.mAudioFile->readPackets(aqData_.mCurrentPacket, aqData_.mNumPacketsToRead, buffer.capacity,
                                        bytes, aqData_.usesPacketDescs ? &aqData_.mPacketDescs : nullptr);
    if (read == 0) {
        queue.stop(false); // the end: what is queued still plays
        return;
    }
    std::copy(bytes.begin(), bytes.end(), buffer.audioData.begin());
    buffer.byteSize = static_cast<std::uint32_t>(bytes.size());
    // Frames enqueued are packets times frames per packet, counting one frame per packet when that
    // is zero. Example: 19 packets of 1152 frames give 21888.
    queue.enqueue(&buffer, read * std::max<std::uint32_t>(1, aqData_.mDataFormat.framesPerPacket));
    aqData_.mCurrentPacket += read;
}

void UAudioPlayer::queueRunningChanged(AudioQueue& queue) {
    {
        // When the queue reports it has stopped, the position rewinds and the queue is disposed
        // before the delegate hears of the end.
        aqData_.mIsRunning = queue.isRunning();
        if (!aqData_.mIsRunning) {
            aqData_.mCurrentPacket = 0;
            startTime_ = 0;
            // A finished queue has given all its buffers back; the next play builds a new one
            // from the start of the file.
            disposeQueue(true);
            if (aqData_._delegate)
                aqData_._delegate->audioPlayerDidFinishPlaying(*this, true);
        }
    }
    // Every running-state change clears isSetCurrentTime.
    isSetCurrentTime = false;
}

} // namespace vx
