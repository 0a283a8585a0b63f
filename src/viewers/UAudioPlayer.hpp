#pragma once

#include "viewers/IUAudioPlayer.hpp"

#include "platform/media/AudioFile.hpp"
#include "platform/media/AudioQueue.hpp"
#include "platform/media/MediaPlayback.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx {

struct AQPlayerState {
    platform::media::StreamDescription mDataFormat;
    std::shared_ptr<platform::media::AudioQueue> mQueue;
    std::array<platform::media::AudioQueue::Buffer*, 3> mBuffers{};
    std::unique_ptr<platform::media::AudioFile> mAudioFile;
    std::uint32_t bufferByteSize = 0;
    std::int64_t mCurrentPacket = 0;
    std::uint32_t mNumPacketsToRead = 0;
    bool usesPacketDescs = false; // variable-rate formats only
    std::vector<platform::media::PacketDescription> mPacketDescs;
    bool mIsRunning = false;
    std::shared_ptr<IUAudioPlayer> _delegate;
};

// Streams an audio file through an output queue of three buffers. A main-thread object: the queue's
// callbacks arrive on the main loop too. A file that cannot be opened gives a player that never plays.
class UAudioPlayer {
public:
    explicit UAudioPlayer(const std::string& url);
    ~UAudioPlayer();
    UAudioPlayer(const UAudioPlayer&) = delete;
    UAudioPlayer& operator=(const UAudioPlayer&) = delete;

    // Half a second of packets per buffer, kept between 16 KiB and 320 KiB (unless one packet is
    // larger), and how many packets one read takes.
    struct BufferSize {
        std::uint32_t bytes;
        std::uint32_t packets;
    };
    static BufferSize deriveBufferSize(const platform::media::StreamDescription& format,
                                       std::uint32_t maxPacketSize);

    bool initFile();
    std::string getMusicInfoTitle() const { return info("title"); }
    std::string getMusicInfoSingerName() const { return info("artist"); }
    std::string getMusicInfoAlbum() const { return info("album"); }
    double getMusicInfoDuration() const;

    bool prepareForPlay();
    bool play();
    bool pause();
    bool pause(bool flush);
    bool stop(bool immediate = false);
    bool isPlaying();
    bool playing() const { return aqData_.mIsRunning; }

    double duration();
    void setDuration(double duration) { duration_ = duration; }
    double currentTime();
    void setCurrentTime(double seconds);

    void setDelegate(std::shared_ptr<IUAudioPlayer> delegate) { aqData_._delegate = std::move(delegate); }
    int stopQueue() { return 0; }
    double getQueueTime() { return 0; }
    int disposeQueue(bool immediate);

    const std::string& url() const { return url_; }
    const std::shared_ptr<platform::media::MediaPlayback>& soundOutput() const { return sound_; }
    const std::map<std::string, std::string>& mp3Info() const { return mp3Info_; }
    const AQPlayerState* paqData() const { return &aqData_; }
    double startTime() const { return startTime_; }
    void setStartTime(double seconds) { startTime_ = seconds; }

    std::atomic<std::uint32_t> numberOfLoops{0};
    std::atomic<float> volume{1};
    std::atomic<bool> isPause{false};
    std::atomic<bool> isSetCurrentTime{false};

private:
    std::string info(const char* key) const;
    int allocateQueue();
    void handleBuffler(platform::media::AudioQueue& queue, platform::media::AudioQueue::Buffer& buffer);
    void queueRunningChanged(platform::media::AudioQueue& queue);

    std::string url_;
    AQPlayerState aqData_;
    double duration_ = 0;
    double startTime_ = 0;
    double innerDuration_ = 0;
    double innerCurrentTime_ = 0;
    std::map<std::string, std::string> mp3Info_;
    // What is heard: the file played by the media stack, following play, pause, seek and stop;
    // the queue above keeps the player's state and time.
    std::shared_ptr<platform::media::MediaPlayback> sound_;
};

} // namespace vx
