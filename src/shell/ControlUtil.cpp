/*
 * Builds buttons and bar-button items for screens. Each non-empty action is wrapped in the
 * platform's control or bar-button callback, and button actions are registered for touch up inside
 * against the given target. An empty action leaves the control without a handler. Skin images are
 * read from a fixed "Skin/0/" folder.
 */
#include "shell/ControlUtil.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/graphics/Image.hpp"

namespace vx::shell {

using namespace platform::ui;

std::shared_ptr<Button> ControlUtil::newButtonWithTitle(const std::string& titleKey, const void* target,
                                                        Action action, Rect frame, ImagePtr image,
                                                        ImagePtr imagePressed, bool darkTextColor) {
    // A custom button draws only the images and title set here.
    auto button = std::make_shared<Button>(ButtonType::Custom, frame);
    button->setContentVerticalAlignment(ContentAlignment::Center);
    button->setContentHorizontalAlignment(ContentAlignment::Center);
    button->setTitle(platform::foundation::localizedString(titleKey), ControlStateNormal);
    button->setTitleColor(darkTextColor ? Color::black() : Color::white(1), ControlStateNormal);
    button->setBackgroundImage(std::move(image), ControlStateNormal);
    button->setBackgroundCaps(12, 0);
    // A null pressed image leaves the highlighted state's background unset here.
    if (imagePressed)
        button->setBackgroundImage(std::move(imagePressed), ControlStateHighlighted);
    if (action)
        button->addTarget(
            target, [action = std::move(action)](Control&) { action(); }, ControlEventTouchUpInside);
    button->setBackgroundColor(Color::clear());
    return button;
}

std::shared_ptr<BarButtonItem> ControlUtil::createSystemBarButtonItem(int systemItem, Action action,
                                                                      const void* target) {
    // An empty action becomes an empty callback, so the item is made without a handler.
    return BarButtonItem::withSystemItem(systemItem,
                                         action ? [action = std::move(action)](BarButtonItem&) { action(); }
                                                : BarButtonItem::Action{},
                                         target);
}

std::shared_ptr<BarButtonItem>
ControlUtil::createSystemBarButtonItemTitle(const std::string& title, Action action, const void* target) {
    return BarButtonItem::withTitle(title, BarButtonItemStyle::Bordered,
                                    action ? [action = std::move(action)](BarButtonItem&) { action(); }
                                           : BarButtonItem::Action{},
                                    target);
}

std::shared_ptr<BarButtonItem> ControlUtil::createCustomBarButtonItem(const std::string& imageName,
                                                                      Action action, const void* target) {
    auto image = platform::graphics::Image::imageNamed(imageName);
    // A missing image gives an empty frame, so the button has zero size.
    const Rect frame = image ? Rect(0, 0, image->width(), image->height()) : Rect();
    auto button = std::make_shared<Button>(ButtonType::Custom, frame);
    button->setImage(image, ControlStateNormal);
    // A picture button is named in words for whoever cannot see it: the string table's entry for
    // its picture ("wifi.png": "wifi"). The code knows it by the picture.
    const std::string picture = imageName.substr(0, imageName.rfind('.'));
    button->setAccessibilityLabel(platform::foundation::localizedString(picture));
    button->setAccessibilityIdentifier(picture);
    if (action)
        button->addTarget(
            target, [action = std::move(action)](Control&) { action(); }, ControlEventTouchUpInside);
    return BarButtonItem::withCustomView(button);
}

std::shared_ptr<BarButtonItem> ControlUtil::createSpaceItem() {
    // A flexible space has no action or target; it only takes up width between items.
    return BarButtonItem::withSystemItem(SystemItemFlexibleSpace);
}

std::string ControlUtil::imageSkinPath(const std::string& name) {
    // The skin number is always 0, so "play.png" becomes "Skin/0/play.png".
    return "Skin/" + std::to_string(0) + "/" + name;
}

ImagePtr ControlUtil::imageSkin(const std::string& name) {
    return platform::graphics::Image::imageNamed(imageSkinPath(name));
}

} // namespace vx::shell
