#pragma once

#include "shell/IMoviePlayer.hpp"
#include "viewers/MoviePlayerViewController.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vx {

// Plays one audio or video file full-screen from the presenting screen. The device stays awake
// from creation until playback ends (or, for a player never played, until it is released); every
// end of playback dismisses the player and gives the hold back, exactly once.
class UMoviePlayer : public shell::IMoviePlayer, public std::enable_shared_from_this<UMoviePlayer> {
public:
    UMoviePlayer(platform::ui::ViewController* controller, const std::string& url);
    ~UMoviePlayer() override;
    UMoviePlayer(const UMoviePlayer&) = delete;
    UMoviePlayer& operator=(const UMoviePlayer&) = delete;

    // Installs the maker the browser's opener uses.
    static void registerFactory();
    // For an opener that presents the player screen itself: the screen, already playing, with the
    // same hold and the same end (dismissed, hold given back) as play(), after which `ended` runs
    // on a later turn of the main loop.
    static std::shared_ptr<MoviePlayerViewController> playingScreen(const std::string& url,
                                                                    std::function<void()> ended = {});

    void play() override;
    void movieFinishedCallback(MoviePlayerViewController& player);
    const std::shared_ptr<MoviePlayerViewController>& moviePlayer() const { return moviePlayer_; }
    bool holdsScreen() const { return holding_; }

private:
    void releaseHold();

    std::shared_ptr<MoviePlayerViewController> moviePlayer_;
    platform::ui::ViewController* controller_ = nullptr;
    bool holding_ = false;
};

} // namespace vx
