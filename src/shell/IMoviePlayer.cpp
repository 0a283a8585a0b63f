/*
 * Holds one process-wide player factory in a function-local static. make calls the factory when
 * one is set and returns null otherwise, and setFactory replaces it.
 */
#include "shell/IMoviePlayer.hpp"

namespace vx::shell {

namespace {
IMoviePlayer::Factory& factory() {
    static IMoviePlayer::Factory instance;
    return instance;
}
} // namespace

void IMoviePlayer::setFactory(Factory maker) {
    factory() = std::move(maker);
}

std::shared_ptr<IMoviePlayer> IMoviePlayer::make(platform::ui::ViewController& presenting,
                                                 const std::string& url) {
    return factory() ? factory()(presenting, url) : nullptr;
}

} // namespace vx::shell
