/*
 * Puts a box holding a spinner and a label over a view, as a busy indicator. `Look` picks the
 * dimming colour, box style, label style, layout and animation. `initForView` records the original
 * view weakly, picks a parent (for Bezel, the keyboard's superview when a keyboard is on screen),
 * attaches the subviews, animates in and lays out at once. The box, spinner and label are each
 * created on first access. `layoutSubviews` sizes the overlay to its enclosing frame and centres
 * the box, but skips this while the box carries a transform. `animateRemove` keeps the overlay
 * alive until its animation ends.
 */
#include "shell/ActivityOverlay.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "shell/KeyboardView.hpp"

#include <cmath>

namespace vx::shell {

using namespace platform::ui;

ActivityOverlay::ActivityOverlay(Look look) : View(Rect()), look_(look) {}

ActivityOverlay::~ActivityOverlay() = default;

void ActivityOverlay::initForView(const std::shared_ptr<View>& view, const std::string& text,
                                  unsigned width) {
    // Held weakly (`lock()` is used later), so the overlay does not keep the covered view alive.
    originalView_ = view;
    View* target = viewForView(view.get());
    setupBackground();
    labelWidth_ = width;
    activityLabel()->setText(text);
    // With no target the overlay is still built but is attached to nothing.
    if (target)
        target->addSubview(shared_from_this());
    addSubview(borderView()->shared_from_this());
    borderView()->addSubview(activityIndicator()->shared_from_this());
    borderView()->addSubview(activityLabel()->shared_from_this());
    animateShow();
    setNeedsLayout();
    layoutIfNeeded();
}

View* ActivityOverlay::viewForView(View* view) const {
    // For Bezel with a keyboard in a superview, the overlay goes into that superview so the
    // keyboard is covered too; in every other case it goes into the given view.
    if (look_ == Look::Bezel)
        if (View* keyboard = keyboardView(); keyboard && keyboard->superview())
            return keyboard->superview();
    return view;
}

Rect ActivityOverlay::enclosingFrame() const {
    View* parent = superview();
    // Without a superview the frame is empty.
    if (!parent)
        return {};
    const auto original = originalView_.lock();
    // When it sits in a parent other than the original view, the original's bounds are converted
    // into that parent's coordinates, so only the original's area is covered.
    if (isBezel() && original && parent != original.get())
        return original->convertRect(original->bounds(), parent);
    return parent->bounds();
}

void ActivityOverlay::setupBackground() {
    setOpaque(false);
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Bezel dims with 35% black and Keyboard with 85%; the other looks set no background colour
    // here.
    if (look_ == Look::Bezel)
        setBackgroundColor(Color::white(0, 0.35));
    else if (look_ == Look::Keyboard)
        setBackgroundColor(Color::white(0, 0.85));
}

View* ActivityOverlay::borderView() {
    if (!borderView_) {
        borderView_ = std::make_shared<View>(Rect());
        borderView_->setOpaque(false);
        // All four margins are flexible, so the box stays centred when the overlay resizes.
        borderView_->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin |
                                         FlexibleBottomMargin);
        if (look_ == Look::Bezel || look_ == Look::Keyboard) {
            borderView_->setBackgroundColor(look_ == Look::Bezel ? Color::white(0, 0.5) : Color::clear());
            borderView_->setCornerRadius(10);
        }
    }
    return borderView_.get();
}

ActivityIndicatorView* ActivityOverlay::activityIndicator() {
    if (!activityIndicator_) {
        const auto style = look_ == Look::Plain   ? ActivityIndicatorStyle::Gray
                           : look_ == Look::White ? ActivityIndicatorStyle::White
                                                  : ActivityIndicatorStyle::WhiteLarge;
        activityIndicator_ = std::make_shared<ActivityIndicatorView>(style);
        // Started at creation, so it is already spinning when shown.
        activityIndicator_->startAnimating();
    }
    return activityIndicator_.get();
}

Label* ActivityOverlay::activityLabel() {
    if (!activityLabel_) {
        activityLabel_ = std::make_shared<Label>(Rect());
        activityLabel_->setBackgroundColor(Color::clear());
        if (isBezel()) {
            activityLabel_->setFont(Font::boldSystemFont(Font::systemFontSize()));
            activityLabel_->setTextAlignment(TextAlignment::Center);
            activityLabel_->setTextColor(Color::white(1));
            activityLabel_->setShadowColor(Color::clear());
        } else {
            activityLabel_->setFont(Font::systemFont(Font::systemFontSize()));
            activityLabel_->setTextAlignment(TextAlignment::Left);
            const bool white = look_ == Look::White;
            activityLabel_->setTextColor(white ? Color::white(1) : Color::black());
            activityLabel_->setShadowColor(white ? Color::black() : Color::white(1));
            activityLabel_->setShadowOffset({0, 1});
        }
    }
    return activityLabel_.get();
}

void ActivityOverlay::setShowNetworkActivityIndicator(bool show) {
    // Recorded so that `animateRemove` turns the network indicator off again for Bezel.
    showNetworkActivityIndicator_ = show;
    Application::sharedApplication().setNetworkActivityIndicatorVisible(show);
}

void ActivityOverlay::layoutSubviews() {
    View* box = borderView();
    // Non-bezel looks take the enclosing frame before checking the transform. For bezel, the frame
    // is left untouched while the box is scaled during its show or hide animation.
    if (!isBezel()) {
        setFrame(enclosingFrame());
        if (!box->transform().isIdentity())
            return;
    } else {
        if (!box->transform().isIdentity())
            return;
        setFrame(enclosingFrame());
    }
    const double W = frame().width(), H = frame().height();
    Label* label = activityLabel();
    ActivityIndicatorView* spinner = activityIndicator();
    const Size indicator = spinner->frame().size;
    const Font font =
        isBezel() ? Font::boldSystemFont(Font::systemFontSize()) : Font::systemFont(Font::systemFontSize());
    // Measured unbounded with Clip, so one line at its natural width. A `labelWidth_` over 10
    // replaces that width: 200 gives a 200-wide label whatever the text.
    Size text = TextMeasurer::measure(label->text(), font, {}, LineBreakMode::Clip);
    if (labelWidth_ > 10)
        text.width = labelWidth_;
    // Spinner on the left and label on the right. With a 20×20 spinner and 100×18 text: box
    // 145×30, centred 10 points above the middle; spinner at (10, 5), label at (35, 6).
    if (!isBezel()) {
        label->setFrame({label->frame().origin, text});
        const double bw = indicator.width + text.width + 25, bh = indicator.height + 10;
        box->setFrame({std::floor((W - bw) * 0.5), std::floor((H - bh - 20) * 0.5), bw, bh});
        spinner->setFrame({{10, (bh - indicator.height) * 0.5}, indicator});
        label->setFrame(
            {bw - text.width - 10, std::floor((bh - text.height) * 0.5), text.width, text.height});
        return;
    }
    // For bezel, the label is at least 10 wider than the spinner, and an empty label takes no
    // height.
    if (text.width < indicator.width)
        text.width = indicator.width + 10;
    if (label->text().empty())
        text.height = 0;
    // With a 37×37 spinner and 120×20 text: box 150×97, spinner at (56.5, 20), label at (15, 67).
    const double bw = text.width + 30, bh = indicator.height + text.height + 40;
    box->setFrame({std::floor((W - bw) * 0.5), std::floor((H - bh) * 0.5), bw, bh});
    spinner->setFrame({{(bw - indicator.width) * 0.5, 20}, indicator});
    label->setFrame({std::floor((bw - text.width) * 0.5), bh - text.height - 10, text.width, text.height});
}

void ActivityOverlay::animateShow() {
    // Bezel starts transparent at three times its size and grows to normal as it fades in;
    // Keyboard fades in over one second. Other looks appear at once.
    if (look_ == Look::Bezel) {
        setAlpha(0);
        borderView()->setTransform(AffineTransform::makeScale(3, 3));
        Animation::beginAnimations();
        borderView()->setTransform(AffineTransform::identity());
        setAlpha(1);
        Animation::commitAnimations();
    } else if (look_ == Look::Keyboard) {
        setAlpha(0);
        Animation::animate(1.0, [this] { setAlpha(1); });
    }
}

void ActivityOverlay::animateRemove() {
    // The strong `self` captured in the completion keeps the overlay alive until the animation
    // stops.
    auto self = std::static_pointer_cast<ActivityOverlay>(shared_from_this());
    // Bezel turns the network indicator off if this overlay turned it on, then shrinks to half
    // size while fading out. Keyboard fades out over one second. The other looks start no
    // animation here.
    if (look_ == Look::Bezel) {
        if (showNetworkActivityIndicator_)
            Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
        borderView()->setTransform(AffineTransform::identity());
        Animation::beginAnimations();
        Animation::setAnimationDidStop([self](bool finished) { self->removeAnimationDidStop(finished); });
        borderView()->setTransform(AffineTransform::makeScale(0.5, 0.5));
        setAlpha(0);
        Animation::commitAnimations();
    } else if (look_ == Look::Keyboard) {
        Animation::animate(
            1.0, [this] { setAlpha(0); }, [self](bool finished) { self->removeAnimationDidStop(finished); });
    }
}

void ActivityOverlay::removeAnimationDidStop(bool) {}

} // namespace vx::shell
