/*
 * Keeps the device awake while one file plays and gives the hold back when playback ends or the
 * object goes. The constructor takes the hold and routes the player screen's finish report to
 * movieFinishedCallback, which dismisses, stops and releases. The flag checked in releaseHold
 * makes the later release in the destructor do nothing.
 */
#include "viewers/UMoviePlayer.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "shell/GlobalUtil.hpp"

namespace vx {

UMoviePlayer::UMoviePlayer(platform::ui::ViewController* controller, const std::string& url)
    : controller_(controller) {
    GlobalUtil::unLockScreen();
    holding_ = true;
    moviePlayer_ = std::make_shared<MoviePlayerViewController>(url);
    // The handler holds a raw this, so the destructor clears it before the object goes.
    moviePlayer_->setFinishedHandler(
        [this](MoviePlayerViewController& player, MoviePlayerViewController::FinishReason) {
            movieFinishedCallback(player);
        });
}

UMoviePlayer::~UMoviePlayer() {
    if (moviePlayer_) {
        moviePlayer_->setFinishedHandler({});
        moviePlayer_->stop();
    }
    releaseHold();
    controller_ = nullptr;
}

void UMoviePlayer::registerFactory() {
    shell::IMoviePlayer::setFactory([](platform::ui::ViewController& presenting, const std::string& url) {
        return std::make_shared<UMoviePlayer>(&presenting, url);
    });
}

std::shared_ptr<MoviePlayerViewController> UMoviePlayer::playingScreen(const std::string& url,
                                                                       std::function<void()> ended) {
    // With no presenting controller, play() would not present anything. The screen is played
    // directly and handed the player, which is its only owner once this returns.
    auto player = std::make_shared<UMoviePlayer>(nullptr, url);
    auto screen = player->moviePlayer();
    if (ended)
        screen->setFinishedHandler([raw = player.get(), ended](MoviePlayerViewController& movie,
                                                               MoviePlayerViewController::FinishReason) {
            raw->movieFinishedCallback(movie);
            // Not inside the media stack's callback: what follows may start another player.
            platform::foundation::MainLoop::main().post(ended);
        });
    screen->play();
    screen->keepUntilFinished(player);
    return screen;
}

void UMoviePlayer::play() {
    if (!moviePlayer_)
        return;
    moviePlayer_->play();
    if (controller_)
        controller_->presentModalViewController(moviePlayer_, true);
}

void UMoviePlayer::movieFinishedCallback(MoviePlayerViewController& player) {
    player.setFinishedHandler({});
    if (player.presentingViewController())
        player.dismissModalViewControllerAnimated(true);
    player.stop();
    releaseHold();
}

void UMoviePlayer::releaseHold() {
    // The flag turns every call after the first into nothing, so lockScreen runs once per hold,
    // whether playback ended first or the object was destroyed first.
    if (!holding_)
        return;
    holding_ = false;
    GlobalUtil::lockScreen();
}

} // namespace vx
