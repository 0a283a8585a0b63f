#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/media/MediaPlayback.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Slider.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// The picture of a playing movie: the latest frame, fitted into the view on black.
class MoviePlayerView : public platform::ui::View {
public:
    using View::View;
    std::string className() const override { return "MPMoviePlayerView"; }
    void setFrameImage(std::shared_ptr<platform::graphics::Image> image);
    const std::shared_ptr<platform::graphics::Image>& frameImage() const { return image_; }
    void draw(platform::ui::Painter& painter, platform::ui::Rect dirty) override;

private:
    std::shared_ptr<platform::graphics::Image> image_;
};

// The full-screen player of one audio or video file: Done, the file's name, play/pause, the time
// played and the whole length, and a slider that shows the progress and seeks. It plays as soon as
// it is told to and reports the end of playback, whatever ended it, once.
class MoviePlayerViewController : public platform::ui::ViewController {
public:
    using FinishReason = platform::media::MediaPlayback::FinishReason;
    using FinishedHandler = std::function<void(MoviePlayerViewController&, FinishReason)>;

    explicit MoviePlayerViewController(std::string url);
    ~MoviePlayerViewController() override;
    // Why a file does not play: what this computer lacks for it, where GStreamer said
    // ("H.264 (High Profile) decoder"), else that it is damaged or of a kind nothing here plays.
    static std::string cannotPlayWords(const std::vector<std::string>& missing);

    void loadView() override;
    void setFinishedHandler(FinishedHandler handler) { finished_ = std::move(handler); }
    void play();
    void pause();
    void stop();
    // Play and pause as the button does; Space presses it.
    void togglePlayback();
    bool keyCommand(const platform::ui::KeyEvent& key) override;
    // The Done button: ends playback as the user leaving.
    void done();
    const std::shared_ptr<platform::media::MediaPlayback>& moviePlayer() const { return player_; }
    const std::shared_ptr<MoviePlayerView>& movieView() const { return movieView_; }
    const std::string& contentURL() const { return url_; }
    // Something that must live as long as playback does (the player object of a screen that its
    // opener presents itself); let go when playback ends.
    void keepUntilFinished(std::shared_ptr<void> owner) { keepAlive_ = std::move(owner); }

    // The name, time and progress as shown now.
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return title_; }
    const std::shared_ptr<platform::ui::Label>& timeLabel() const { return time_; }
    const std::shared_ptr<platform::ui::Slider>& progressSlider() const { return progress_; }

private:
    void finish(FinishReason reason);
    // The time, the length and the slider follow the player (the slider not while it is dragged).
    void showProgress();

    std::string url_;
    std::shared_ptr<platform::media::MediaPlayback> player_;
    std::shared_ptr<MoviePlayerView> movieView_;
    FinishedHandler finished_;
    std::shared_ptr<platform::ui::Button> playButton_;
    std::shared_ptr<platform::ui::Label> title_;
    std::shared_ptr<platform::ui::Label> time_;
    std::shared_ptr<platform::ui::Slider> progress_;
    std::shared_ptr<platform::foundation::Timer> progressTimer_;
    bool finishedOnce_ = false;
    std::shared_ptr<void> keepAlive_;
};

} // namespace vx
