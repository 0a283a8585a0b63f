/*
 * Builds and drives a full-screen movie screen. The constructor creates the playback object with
 * callbacks that paint each frame into MoviePlayerView and send the end of playback to finish.
 * loadView lays out the bars, Done, play/pause, the name, the time and a seek slider, and starts a
 * quarter-second timer that keeps the time and slider in step with the player. Every way playback
 * ends passes through finish, which acts only the first time.
 */
#include "viewers/MoviePlayerViewController.hpp"

#include "common/PlayTime.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Painter.hpp"
#include "shell/MessageUtil.hpp"

#include <algorithm>

namespace vx {

namespace ui = platform::ui;

namespace {

// The last part of a file URL or path, unescaped.
std::string nameOfURL(const std::string& url) {
    // "/movies/My%20Film.mp4" gives "My Film.mp4". A name that does not decode is shown as it
    // stands, and a string without a slash is taken whole.
    const auto slash = url.find_last_of('/');
    const std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
    return percentDecode(last).value_or(last);
}

} // namespace

using platform::foundation::localizedString;
using platform::media::MediaPlayback;

void MoviePlayerView::setFrameImage(std::shared_ptr<platform::graphics::Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void MoviePlayerView::draw(ui::Painter& painter, ui::Rect dirty) {
    painter.fillRect(bounds(), ui::Color::black());
    (void)dirty;
    // Before the first frame, or for an empty image, only the black fill shows. The check also
    // keeps the scale below from dividing by zero.
    if (!image_ || image_->width() <= 0 || image_->height() <= 0)
        return;
    const auto box = bounds().size;
    // Fits the whole frame, letterboxed: a 1920×1080 frame in an 800×600 view scales by min(0.417,
    // 0.556) = 0.417 to 800×450 and sits 75 from the top.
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
    // Stops the timer and the player so that neither calls back into a destroyed screen.
    if (progressTimer_)
        progressTimer_->invalidate();
    if (player_)
        player_->stop();
}

void MoviePlayerViewController::loadView() {
    movieView_ = std::make_shared<MoviePlayerView>(ui::Application::sharedApplication().screenBounds());
    movieView_->setBackgroundColor(ui::Color::black());
    // A frame the player already has shows at once instead of a black screen.
    if (player_ && player_->currentFrame())
        movieView_->setFrameImage(player_->currentFrame());
    const auto bounds = movieView_->bounds();
    // The white controls lie on translucent dark bars, as a desktop player's do, readable over the
    // lightest picture: one along the top behind Done and the name, one along the bottom behind the
    // time, the slider and play.
    const ui::Color bar = ui::Color::white(0, 0.6);
    auto topBar = std::make_shared<ui::View>(ui::Rect{0, 0, bounds.size.width, 64});
    topBar->setBackgroundColor(bar);
    topBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    movieView_->addSubview(topBar);
    auto bottomBar =
        std::make_shared<ui::View>(ui::Rect{0, bounds.size.height - 108, bounds.size.width, 108});
    bottomBar->setBackgroundColor(bar);
    bottomBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    movieView_->addSubview(bottomBar);
    // The standard controls: Done at the top left, play and pause at the bottom.
    auto doneButton = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect, ui::Rect{10, 24, 70, 32});
    doneButton->setTitle(localizedString("Done"));
    doneButton->addTarget(
        this, [this](ui::Control&) { done(); }, ui::ControlEventTouchUpInside);
    movieView_->addSubview(doneButton);
    auto playButton = std::make_shared<ui::Button>(
        ui::ButtonType::RoundedRect, ui::Rect{(bounds.size.width - 90) / 2, bounds.size.height - 56, 90, 32});
    // The button starts as Pause, the action offered while the movie plays; togglePlayback
    // retitles it after each press.
    playButton->setTitle(localizedString("Pause"));
    playButton->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
    playButton->addTarget(
        this, [this](ui::Control&) { togglePlayback(); }, ui::ControlEventTouchUpInside);
    movieView_->addSubview(playButton);
    playButton_ = playButton;

    // The file's name beside Done; the time, the progress and the length above play and pause.
    const ui::Color white = ui::Color::white(1);
    title_ = std::make_shared<ui::Label>(ui::Rect{90, 24, bounds.size.width - 100, 32});
    title_->setText(nameOfURL(url_));
    title_->setTextColor(white);
    title_->setBackgroundColor(ui::Color::clear());
    title_->setAutoresizingMask(ui::FlexibleWidth);
    movieView_->addSubview(title_);
    const double row = bounds.size.height - 100;
    time_ = std::make_shared<ui::Label>(ui::Rect{10, row, 130, 32});
    time_->setTextColor(white);
    time_->setBackgroundColor(ui::Color::clear());
    time_->setAutoresizingMask(ui::FlexibleTopMargin);
    movieView_->addSubview(time_);
    progress_ = std::make_shared<ui::Slider>(ui::Rect{150, row, bounds.size.width - 160, 32});
    progress_->setAccessibilityLabel(localizedString("MoviePosition"));
    // Not continuous, so ValueChanged comes only when the drag ends, and the player seeks once per
    // drag.
    progress_->setContinuous(false);
    progress_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    progress_->addTarget(
        this,
        [this](ui::Control&) {
            if (player_)
                player_->seek(progress_->value());
            showProgress();
        },
        ui::ControlEventValueChanged);
    movieView_->addSubview(progress_);
    setView(movieView_);
    showProgress();
    // The timer holds only a weak reference, so it does not keep the screen alive. Once the screen
    // is gone, the next tick invalidates the timer.
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    progressTimer_ = platform::foundation::Timer::scheduled(
        platform::foundation::Seconds{0.25}, true, [weak](platform::foundation::Timer& timer) {
            if (auto self = std::dynamic_pointer_cast<MoviePlayerViewController>(weak.lock()))
                self->showProgress();
            else
                timer.invalidate();
        });
}

void MoviePlayerViewController::showProgress() {
    if (!time_ || !progress_)
        return;
    const double length = player_ ? player_->duration() : 0;
    // The played time is clamped into [0, length]: with a length of 90 s, a reported 91.3 shows as
    // 90. A negative length counts as 0.
    const double played = player_ ? std::clamp(player_->currentPlaybackTime(), 0.0, std::max(length, 0.0)) : 0;
    time_->setText(playTimeText(played) + " / " + playTimeText(length));
    // A length of 0 (unknown, or no player) disables seeking.
    progress_->setEnabled(length > 0);
    // While the user drags, only the text updates, so the thumb stays under the finger.
    if (progress_->isTracking())
        return;
    progress_->setMaximumValue(static_cast<float>(std::max(length, 0.0)));
    progress_->setValue(static_cast<float>(played));
}

void MoviePlayerViewController::play() {
    if (!player_) {
        // A file the media stack cannot open ends at once, as a failed playback.
        auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
        // Posted rather than called, so the caller of play returns before the finished handler
        // runs. The weak pointer lets a closed screen go.
        platform::foundation::MainLoop::main().post([weak] {
            if (auto self = std::dynamic_pointer_cast<MoviePlayerViewController>(weak.lock()))
                self->finish(FinishReason::PlaybackError);
        });
        return;
    }
    player_->play();
}

void MoviePlayerViewController::togglePlayback() {
    // Read before the call, so the new title names the next action: Play after pausing, Pause
    // after starting.
    const bool playing = player_ && player_->state() == MediaPlayback::State::Playing;
    if (playing)
        pause();
    else
        play();
    if (playButton_)
        playButton_->setTitle(localizedString(playing ? "Play" : "Pause"));
}

bool MoviePlayerViewController::keyCommand(const ui::KeyEvent& key) {
    // Only a bare space, without Control or Alt, is handled; any other key returns false.
    if (key.key != ui::Key::Character || key.text != " " || key.control() || key.alt())
        return false;
    togglePlayback();
    return true;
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

std::string MoviePlayerViewController::cannotPlayWords(const std::vector<std::string>& missing) {
    if (missing.empty())
        return localizedString("MovieCannotPlay");
    std::string lacking;
    // Joins the names with commas and a final "and": {A, B, C} gives "A, B and C", and a single
    // name stands alone.
    for (std::size_t i = 0; i < missing.size(); ++i)
        lacking += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    std::string words = localizedString("MovieMissesPlugins");
    // The list replaces the first %@ of the localized text; text without one is returned
    // unchanged.
    if (const auto at = words.find("%@"); at != std::string::npos)
        words.replace(at, 2, lacking);
    return words;
}

void MoviePlayerViewController::finish(FinishReason reason) {
    // Only the first end counts, whether it comes from Done, the player or a failed play; later
    // calls do nothing.
    if (finishedOnce_)
        return;
    finishedOnce_ = true;
    if (progressTimer_)
        progressTimer_->invalidate();
    // The player closes at once: the alert outlives it.
    if (reason == FinishReason::PlaybackError)
        shell::MessageUtil::alertMsg(
            cannotPlayWords(player_ ? player_->missingPlugins() : std::vector<std::string>{}));
    // Holds this screen alive through the handler, which may release the last other owner.
    const auto keep = shared_from_this();
    // The handler may replace itself while it runs.
    if (auto handler = finished_)
        handler(*this, reason);
    // Dropped last, after the handler has run.
    keepAlive_.reset();
}

} // namespace vx
