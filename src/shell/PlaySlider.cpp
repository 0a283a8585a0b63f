/*
 * A playback slider with a thin rounded bar behind it for the downloaded part. `downloadValue_` is
 * a fraction of the whole media (0 to 1) and is compared with the played fraction, value divided
 * by maximum. The bar spans from the played point to the downloaded point. It has zero width when
 * the download does not reach beyond the played point. Any change to the value, the download or
 * the slider relays out the view at once.
 */
#include "shell/PlaySlider.hpp"

namespace vx::shell {

using namespace platform::ui;

PlaySlider::PlaySlider(Rect frame) : View(frame) {
    // The slider fills the view and stretches with it in both directions.
    slider_ = std::make_shared<CustomSlider>(bounds());
    slider_->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin |
                                 FlexibleTopMargin | FlexibleBottomMargin);
    slider_->setDelegate(this);
    addSubview(slider_);
    // The bar starts with zero width, at a fixed y of 8 and a height of 9.
    downLbl_ = std::make_shared<RadiusUILabel>(Rect(0, 8, 0, 9));
    downLbl_->setBackgroundColor(Color::white(0.5));
    addSubview(downLbl_);
    // Repeats the field's default so a freshly built slider shows no download.
    downloadValue_ = 0;
}

// The coder constructor builds no subviews, so `value` returns 0 and `layoutSubviews` returns at
// once.
PlaySlider::PlaySlider(Coder) {}

std::shared_ptr<PlaySlider> PlaySlider::initWithCoder() {
    // `new` is used because the private constructor is out of `make_shared`'s reach.
    return std::shared_ptr<PlaySlider>(new PlaySlider(Coder{}));
}

PlaySlider::~PlaySlider() {
    // The slider is detached from this view before it goes, since the slider may outlive it.
    if (slider_)
        slider_->setDelegate(nullptr);
}

void PlaySlider::setDownloadValue(float value) {
    downloadValue_ = value;
    relayout();
}

float PlaySlider::value() const {
    return slider_ ? slider_->value() : 0;
}

void PlaySlider::setValue(float value) {
    if (slider_)
        slider_->setValue(value);
}

void PlaySlider::relayout() {
    // Marking the layout and laying out immediately makes the bar follow each change in the same
    // pass.
    setNeedsLayout();
    layoutIfNeeded();
}

void PlaySlider::layoutSubviews() {
    // A maximum of 0 would divide by zero, so the layout is skipped.
    if (!slider_ || slider_->maximumValue() == 0)
        return;
    const float p = slider_->value() / slider_->maximumValue();
    const float d = downloadValue_;
    if (d <= p) {
        downLbl_->setFrame({0, 8, 0, 9});
    } else {
        const Rect B = bounds();
        // The start is `x + 20 + p*(width - 20)`. For example, with bounds x 0 and width 200, p
        // 0.5 and d 0.8, the start is 110. The width is then 160 - 110 = 50, giving a frame of
        // {110, 8, 50, 9}.
        const double start = B.x() + p * B.width() + 20 - 20 * static_cast<double>(p);
        const double width = B.x() + d * B.width() - start;
        // A start past the downloaded point would give a negative width, so the bar collapses
        // instead.
        if (width > 0)
            downLbl_->setFrame({static_cast<float>(start), 8, static_cast<float>(width), 9});
        else
            downLbl_->setFrame({0, 8, 0, 9});
    }
    View::layoutSubviews();
}

} // namespace vx::shell
