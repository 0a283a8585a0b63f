#pragma once

#include "platform/ui/View.hpp"

#include <functional>
#include <utility>

namespace vx::shell {

// An invisible view spanning the host's view that hears each change of its size, so that what a
// screen lays out by hand follows the window when it is resized.
class SizeWatcher : public platform::ui::View {
public:
    SizeWatcher(platform::ui::Rect frame, std::function<void()> resized)
        : View(frame), resized_(std::move(resized)) {
        setHidden(true);
        setUserInteractionEnabled(false);
        setAutoresizingMask(platform::ui::FlexibleWidth | platform::ui::FlexibleHeight);
    }
    void layoutSubviews() override {
        if (resized_)
            resized_();
    }

private:
    std::function<void()> resized_;
};

} // namespace vx::shell
