#pragma once

#include "platform/ui/ImageView.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vx::platform::ui {
class View;
class ViewController;
} // namespace vx::platform::ui

namespace vx::shell {

// The screen-side operations of the shared helpers (vx::CommonUtil holds the settings they read):
// navigation-bar buttons, background pictures and resource images for the device.
class CommonUtil {
public:
    using Action = std::function<void()>;
    using ImagePtr = platform::ui::ImagePtr;

    // Each new button replaces the screen's item on that side; its target is the screen.
    static void createRightDoneItem(platform::ui::ViewController& screen, Action action);
    static void createRightSystemItem(platform::ui::ViewController& screen, Action action, int systemItem);
    static void createLeftSystemItem(platform::ui::ViewController& screen, Action action, int systemItem);
    static void createRightButtonItem(platform::ui::ViewController& screen, Action action,
                                      const std::string& title);
    static void createLeftButtonItem(platform::ui::ViewController& screen, Action action,
                                     const std::string& title);
    // A 30 x 30 button showing "now_play.png".
    static void createNowPlayingItem(platform::ui::ViewController& screen, Action action);

    // The chosen background picture (flag false), else the resource "Background.png" (flag true).
    static ImagePtr getOtherBackgroundImagePath(bool* isSystem);
    // Stores the picture's documents-relative path.
    static void saveOtherBackgroundName(const std::string& fullPath);
    static void removeOtherBackgroundImage(const std::string& relativePath);
    static void savePlayBackgroundName(const std::string& fullPath);
    static void removePlayBackgroundImage(const std::string& relativePath);
    // The player's picture at `index` (0 when outside), storing the next index; with no pictures
    // the tablet-adjusted resource "Background.png" and the flag true.
    static ImagePtr getPlayBackgroundName(int index, bool* isSystem);
    // Deletes "<folder>/Landscape-<name>" beside the picture when present.
    static void removeBackgroundLandscape(const std::string& fullPath);

    static void setBaseBackgroundImage(platform::ui::ImageView& target, const std::string& imageName);
    // Makes the screen's view an image view of the application frame showing the named image.
    static void setUIViewBackGround(platform::ui::ViewController& screen, const std::string& imageName);
    // The view's background becomes the named image as a pattern.
    static void setIndexBackGroundColor(platform::ui::View& view, const std::string& imageName);

    // Images drawn at exactly that size / clipped to rounded corners of (arcWidth, arcHeight).
    static ImagePtr scaleToSize(const ImagePtr& image, double width, double height);
    static ImagePtr createRoundedRectImage(const ImagePtr& image, double width, double height,
                                           double arcWidth, double arcHeight);
    static ImagePtr createRoundedRectImage(const ImagePtr& image, double arcWidth, double arcHeight);

    // On the tablet "name~ipad.ext"; unchanged on the phone and for names without ".".
    static std::string getIpadImageName(const std::string& name);
    static ImagePtr initWithImageNameContainsIPad(const std::string& name);
};

} // namespace vx::shell
