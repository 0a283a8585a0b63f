#pragma once

#include "platform/ui/Slider.hpp"

namespace vx::shell {

class SliderDelegate {
public:
    virtual ~SliderDelegate() = default;
    virtual void updatePlaySlider() = 0;
};

// A slider that tells its delegate of values set in code with the animated form.
class CustomSlider : public platform::ui::Slider {
public:
    using Slider::Slider;
    SliderDelegate* delegate() const { return delegate_; }
    void setDelegate(SliderDelegate* delegate) { delegate_ = delegate; }

    using Slider::setValue;
    void setValue(float value, bool animated) override {
        Slider::setValue(value, animated);
        if (delegate_)
            delegate_->updatePlaySlider();
    }

private:
    SliderDelegate* delegate_ = nullptr;
};

} // namespace vx::shell
