#pragma once

#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Button.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vx::shell {

// Buttons and bar buttons as the screens make them. Actions are bound to their target; `target`
// only names whose action it is. The bar-button factories take the action before the target.
class ControlUtil {
public:
    using Action = std::function<void()>;

    // A button with the localised title (normal state), black or white title, the background image
    // stretchable with left cap 12 (and the pressed image for the highlighted state), the action on
    // touch up inside and a clear background.
    static std::shared_ptr<platform::ui::Button>
    newButtonWithTitle(const std::string& titleKey, const void* target, Action action,
                       platform::ui::Rect frame, platform::ui::ImagePtr image,
                       platform::ui::ImagePtr imagePressed, bool darkTextColor);
    static std::shared_ptr<platform::ui::Button>
    buttonWithTitle(const std::string& titleKey, const void* target, Action action, platform::ui::Rect frame,
                    platform::ui::ImagePtr image, platform::ui::ImagePtr imagePressed, bool darkTextColor) {
        return newButtonWithTitle(titleKey, target, std::move(action), frame, std::move(image),
                                  std::move(imagePressed), darkTextColor);
    }

    static std::shared_ptr<platform::ui::BarButtonItem>
    createSystemBarButtonItem(int systemItem, Action action, const void* target);
    static std::shared_ptr<platform::ui::BarButtonItem>
    createSystemBarButtonItemTitle(const std::string& title, Action action, const void* target);
    // A custom button showing the named resource image at its own size (zero size when missing).
    static std::shared_ptr<platform::ui::BarButtonItem>
    createCustomBarButtonItem(const std::string& imageName, Action action, const void* target);
    static std::shared_ptr<platform::ui::BarButtonItem> createSpaceItem();

    // "Skin/0/<name>".
    static std::string imageSkinPath(const std::string& name);
    static platform::ui::ImagePtr imageSkin(const std::string& name);
};

} // namespace vx::shell
