#pragma once

#include "platform/graphics/Image.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::platform::media {

// Plays one audio or video file through GStreamer's playbin: sound to the desktop's default audio
// output, video as pictures handed to the owner one per frame. Every callback arrives on the main
// loop; position and duration are read at any time on the main thread.
class MediaPlayback : public std::enable_shared_from_this<MediaPlayback> {
public:
    enum class State { Stopped, Playing, Paused, Ended, Failed };
    enum class FinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

    struct Listener {
        std::function<void(FinishReason)> finished;
        std::function<void(State)> stateChanged;
        std::function<void(const std::shared_ptr<graphics::Image>&)> frame;
    };

    // Where sound goes: "autoaudiosink" (the desktop's sound server) unless a test routes it to a
    // null sink ("fakesink") for the whole process.
    static void setAudioSinkName(std::string name);

    // Whether GStreamer has what it takes to play the file: its content is recognised (not its name)
    // and a demuxer, parser or decoder installed here takes that kind.
    static bool canPlayFile(const std::string& path);
    // Whether every stream of the file finds a decoder here: it is made ready to its first picture
    // and sound (to nowhere). Blocks up to `limit`, so for a worker; a file not ready by then is
    // taken as playable. `missing` gets what GStreamer says it lacks for the file ("H.264 (High
    // Profile) decoder"), once each.
    static bool decodesFile(const std::string& path, std::vector<std::string>* missing = nullptr,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));

    // A player for a file URL or path; nullptr when the media stack cannot start.
    static std::shared_ptr<MediaPlayback> create(const std::string& urlOrPath, Listener listener);
    ~MediaPlayback();
    MediaPlayback(const MediaPlayback&) = delete;
    MediaPlayback& operator=(const MediaPlayback&) = delete;

    void play();
    void pause();
    // Stops and lets go of the file; no finished call follows.
    void stop();
    // Moves to the time (seconds); before the file is ready, as soon as it is.
    void seek(double seconds);
    State state() const { return state_; }
    // Seconds; 0 when not known yet.
    double currentPlaybackTime() const;
    // The file's length as measured from its content (FFmpeg reads to the end of a file that names
    // no length), GStreamer's where that cannot be measured; 0 while it is being measured.
    double duration() const;
    const std::shared_ptr<graphics::Image>& currentFrame() const { return frame_; }
    const std::string& uri() const { return uri_; }
    // What GStreamer said it lacks to play the file, in its words, once each (empty when nothing).
    const std::vector<std::string>& missingPlugins() const { return missing_; }

private:
    struct Pipeline;
    MediaPlayback(std::string uri, Listener listener);
    bool start();
    void handleEnd(FinishReason reason);
    void setState(State state);
    void applyPendingSeek();
    // A local file's length, measured on a worker: GStreamer guesses the length of an MP3 without a
    // length header from its first frames' bit rate (2 s of a file of 3 that starts loud) and
    // corrects it only while it plays.
    void measureLength();

    std::string uri_;
    Listener listener_;
    State state_ = State::Stopped;
    std::shared_ptr<graphics::Image> frame_;
    std::unique_ptr<Pipeline> pipeline_;
    double pendingSeek_ = -1;
    bool measuring_ = false;
    std::optional<double> length_;
    std::shared_ptr<foundation::WorkerThread> lengthWork_;
    std::vector<std::string> missing_;
};

} // namespace vx::platform::media
