#pragma once

#include "platform/foundation/Value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::ui {
class View;
class Window;
} // namespace vx::platform::ui

namespace vx::hosts::automation {

// The window's tree as the automation interface shows it: per view its class, frame in window
// points, label, role, text (secure text masked), hidden, alpha, enabled, selected and children;
// with the interface-file name of the screen in front.
platform::foundation::Value snapshotWindow(platform::ui::Window& window);
platform::foundation::Value snapshotView(const platform::ui::View& view);

// Where to find a view: by accessibility label (the front-most shown view that carries it), by a
// path of subview indices from the window ("0/2/1"), or by nothing (the window itself).
platform::ui::View* findByLabel(platform::ui::Window& window, std::string_view label);
platform::ui::View* findByPath(platform::ui::Window& window, std::string_view path);

} // namespace vx::hosts::automation
