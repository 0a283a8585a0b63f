#include "viewers/MoviePlayerViewController.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Painter.hpp"

#include <algorithm>

namespace vx {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::media::MediaPlayback;

void MoviePlayerView::setFrameImage(std::shared_ptr<platform::graphics::Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void MoviePlayerView::draw(ui::Painter& painter, ui::Rect dirty) {
    painter.fillRect(bounds(), ui::Color::black());
    (void)dirty;
    if (!image_ || image_->width() <= 0 || image_->height() <= 0)
        return;
    const auto box = bounds().size;
    const double scale = std::min(box.width / image_->width(), box.height / image_->height());
    const double width = image_->width() * scale;
    const double height = image_->height() * scale;
    painter.drawImage(*image_, ui::Rect{(box.width - width) / 2, (box.height - height) / 2, width, height});
}

MoviePlayerViewController::MoviePlayerViewController(std::string url) : url_(std::move(url)) {
    MediaPlayback::Listener listener;
    // The player lives no longer than this screen; its callbacks come on the main loop.
    listener.finished = [this](FinishReason reason) { finish(reason); };
    listener.frame = [this](const std::shared_ptr<platform::graphics::Image>& image) {
        if (movieView_)
            movieView_->setFrameImage(image);
    };
    player_ = MediaPlayback::create(url_, std::move(listener));
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withSystemItem(
        0, [this](ui::BarButtonItem&) { done(); }, this));
}

MoviePlayerViewController::~MoviePlayerViewController() {
    if (player_)
        player_->stop();
}

void MoviePlayerViewController::loadView() {
    movieView_ = std::make_shared<MoviePlayerView>(ui::Application::sharedApplication().screenBounds());
    movieView_->setBackgroundColor(ui::Color::black());
    if (player_ && player_->currentFrame())
        movieView_->setFrameImage(player_->currentFrame());
    // The standard controls: Done at the top left, play and pause at the bottom.
    auto doneButton = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect, ui::Rect{10, 24, 70, 32});
    doneButton->setTitle(localizedString("Done"));
    doneButton->addTarget(
        this, [this](ui::Control&) { done(); }, ui::ControlEventTouchUpInside);
    movieView_->addSubview(doneButton);
    const auto bounds = movieView_->bounds();
    auto playButton = std::make_shared<ui::Button>(
        ui::ButtonType::RoundedRect, ui::Rect{(bounds.size.width - 90) / 2, bounds.size.height - 56, 90, 32});
    playButton->setTitle(localizedString("Pause"));
    playButton->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
    playButton->addTarget(
        this,
        [this, button = playButton.get()](ui::Control&) {
            const bool playing = player_ && player_->state() == MediaPlayback::State::Playing;
            if (playing)
                pause();
            else
                play();
            button->setTitle(localizedString(playing ? "Play" : "Pause"));
        },
        ui::ControlEventTouchUpInside);
    movieView_->addSubview(playButton);
    setView(movieView_);
}

void MoviePlayerViewController::play() {
    if (!player_) {
        // A file the media stack cannot open ends at once, as a failed playback.
        auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
        platform::foundation::MainLoop::main().post([weak] {
            if (auto self = std::dynamic_pointer_cast<MoviePlayerViewController>(weak.lock()))
                self->finish(FinishReason::PlaybackError);
        });
        return;
    }
    player_->play();
}

void MoviePlayerViewController::pause() {
    if (player_)
        player_->pause();
}

void MoviePlayerViewController::stop() {
    if (player_)
        player_->stop();
}

void MoviePlayerViewController::done() {
    finish(FinishReason::UserExited);
}

void MoviePlayerViewController::finish(FinishReason reason) {
    if (finishedOnce_)
        return;
    finishedOnce_ = true;
    const auto keep = shared_from_this();
    // The handler may replace itself while it runs.
    if (auto handler = finished_)
        handler(*this, reason);
    keepAlive_.reset();
}

} // namespace vx
