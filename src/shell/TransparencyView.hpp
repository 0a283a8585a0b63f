#pragma once

#include "platform/ui/Slider.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace vx::shell {

// A bar with a "Transparency" label and a slider from 0 to 1 that starts at the stored transparency,
// underlined by a white line.
class TransparencyView : public platform::ui::View {
public:
    explicit TransparencyView(platform::ui::Rect frame);

    const std::shared_ptr<platform::ui::Slider>& progress() const { return progress_; }

private:
    std::shared_ptr<platform::ui::Slider> progress_;
};

} // namespace vx::shell
