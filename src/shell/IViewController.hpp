#pragma once

#include <memory>

namespace vx::platform::ui {
class Label;
class View;
} // namespace vx::platform::ui

namespace vx::shell {

// The face of a screen that the notice view factory uses.
class IViewController {
public:
    virtual ~IViewController() = default;
    virtual const std::shared_ptr<platform::ui::View>& view() = 0;
    virtual std::shared_ptr<platform::ui::Label> noticeLbl() const = 0;
    virtual void setNoticeLbl(std::shared_ptr<platform::ui::Label> label) = 0;
};

} // namespace vx::shell
