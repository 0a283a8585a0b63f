#pragma once

#include "platform/ui/View.hpp"
#include "shell/CustomSlider.hpp"
#include "shell/RadiusUILabel.hpp"

#include <memory>

namespace vx::shell {

// A playback position slider with a download bar showing how far beyond the played part the
// media has arrived.
class PlaySlider : public platform::ui::View, public SliderDelegate {
public:
    explicit PlaySlider(platform::ui::Rect frame);
    // The archive road: no subviews are built.
    static std::shared_ptr<PlaySlider> initWithCoder();
    ~PlaySlider() override;

    const std::shared_ptr<CustomSlider>& slider() const { return slider_; }
    const std::shared_ptr<RadiusUILabel>& downLbl() const { return downLbl_; }
    float downloadValue() const { return downloadValue_; }
    void setDownloadValue(float value);
    float value() const;
    void setValue(float value);

    void sliderChange() { relayout(); }
    void updatePlaySlider() override { relayout(); }
    void layoutSubviews() override;

private:
    struct Coder {};
    explicit PlaySlider(Coder);
    void relayout();

    std::shared_ptr<CustomSlider> slider_;
    std::shared_ptr<RadiusUILabel> downLbl_;
    float downloadValue_ = 0;
};

} // namespace vx::shell
