#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vx::platform::ui {
class ViewController;
}

namespace vx::shell {

// The audio and video player as the browser opens it: made for the presenting screen and a file URL
// (it keeps the device awake from then until playback ends), then told to play, which presents it.
class IMoviePlayer {
public:
    using Factory = std::function<std::shared_ptr<IMoviePlayer>(platform::ui::ViewController& presenting,
                                                                const std::string& url)>;
    virtual ~IMoviePlayer() = default;
    virtual void play() = 0;

    // The viewers install the maker at start; empty until then.
    static void setFactory(Factory factory);
    static std::shared_ptr<IMoviePlayer> make(platform::ui::ViewController& presenting,
                                              const std::string& url);
};

} // namespace vx::shell
