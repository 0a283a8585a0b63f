/*
 * Builds navigation-bar buttons for a screen, finds and deletes stored background pictures, and
 * draws images scaled or clipped to rounded corners. Pictures are stored by documents-relative
 * name; documentsPath turns a name back into a full path and gives none when resolveInside refuses
 * it, so such a name yields a null image or deletes nothing. The button helpers pass each plain
 * Action through bind or a lambda into the platform's own callback type. The image helpers answer
 * null when the source image or the canvas is missing.
 */
#include "shell/CommonUtil.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "common/Settings.hpp"
#include "common/SettingsKeys.hpp"
#include "framework/image/RoundedCorner.hpp"
#include "platform/graphics/Canvas.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ViewController.hpp"

#include <filesystem>

namespace vx::shell {

using namespace platform::ui;
using platform::graphics::Canvas;
using platform::graphics::Image;

namespace {

// Adapts an argument-less action to the bar button's callback; an empty action stays empty, so the
// item gets no handler rather than one that calls an empty function.
BarButtonItem::Action bind(CommonUtil::Action action) {
    if (!action)
        return {};
    return [action = std::move(action)](BarButtonItem&) { action(); };
}

// A stored picture name back to a full path; none when it would lead outside the documents folder.
std::optional<std::string> documentsPath(const std::string& relative) {
    // With no documents folder there is nothing to resolve against, so every stored name counts as
    // unresolvable.
    const auto documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty())
        return std::nullopt;
    const auto full = resolveInside(documents, relative);
    return full ? std::optional<std::string>(full->string()) : std::nullopt;
}

// The error_code overload reports failure instead of throwing, so a file that cannot be deleted is
// left in place without stopping the caller.
void removeQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// A name that does not resolve removes nothing at all, the landscape companion included.
void removePictureFiles(const std::string& relativePath) {
    const auto full = documentsPath(relativePath);
    if (!full)
        return;
    std::error_code ec;
    if (std::filesystem::exists(*full, ec))
        removeQuietly(*full);
    // The companion is checked on its own, so it is deleted even when the main picture was already
    // gone.
    CommonUtil::removeBackgroundLandscape(*full);
}

} // namespace

void CommonUtil::createRightDoneItem(ViewController& screen, Action action) {
    screen.navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(SystemItemDone, bind(std::move(action)), &screen));
}

// The system item number is passed through unchanged to the platform.
void CommonUtil::createRightSystemItem(ViewController& screen, Action action, int systemItem) {
    screen.navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(systemItem, bind(std::move(action)), &screen));
}

void CommonUtil::createLeftSystemItem(ViewController& screen, Action action, int systemItem) {
    screen.navigationItem().setLeftBarButtonItem(
        BarButtonItem::withSystemItem(systemItem, bind(std::move(action)), &screen));
}

void CommonUtil::createRightButtonItem(ViewController& screen, Action action, const std::string& title) {
    screen.navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle(title, BarButtonItemStyle::Bordered, bind(std::move(action)), &screen));
}

void CommonUtil::createLeftButtonItem(ViewController& screen, Action action, const std::string& title) {
    screen.navigationItem().setLeftBarButtonItem(
        BarButtonItem::withTitle(title, BarButtonItemStyle::Bordered, bind(std::move(action)), &screen));
}

// The action is attached only when non-empty; the image is set even if the resource is missing.
void CommonUtil::createNowPlayingItem(ViewController& screen, Action action) {
    auto button = std::make_shared<Button>(ButtonType::Custom, Rect(0, 0, 30, 30));
    button->setImage(Image::imageNamed("now_play.png"), ControlStateNormal);
    if (action)
        button->addTarget(
            &screen, [action = std::move(action)](Control&) { action(); }, ControlEventTouchUpInside);
    screen.navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(button));
}

// The flag is written only when a pointer is given. A stored but empty name counts as none and
// falls back to the resource; a stored name that does not resolve gives null with the flag false.
CommonUtil::ImagePtr CommonUtil::getOtherBackgroundImagePath(bool* isSystem) {
    const auto stored = settings::otherBackgroundName();
    if (stored && !stored->empty()) {
        if (isSystem)
            *isSystem = false;
        const auto full = documentsPath(*stored);
        return full ? Image::fromFile(*full) : nullptr;
    }
    if (isSystem)
        *isSystem = true;
    return Image::imageNamed("Background.png");
}

void CommonUtil::saveOtherBackgroundName(const std::string& fullPath) {
    settings::setOtherBackgroundName(FileOpertion::getDocumentRelativePath(fullPath));
}

// The setting is forgotten first, so it no longer names the picture even when no file is deleted.
void CommonUtil::removeOtherBackgroundImage(const std::string& relativePath) {
    settings::forgetOtherBackgroundName();
    removePictureFiles(relativePath);
}

void CommonUtil::savePlayBackgroundName(const std::string& fullPath) {
    settings::addPlayBackgroundName(FileOpertion::getDocumentRelativePath(fullPath));
}

void CommonUtil::removePlayBackgroundImage(const std::string& relativePath) {
    removePictureFiles(relativePath);
    settings::forgetPlayBackgroundName(relativePath);
}

// An index outside the list restarts at the first picture, and index + 1 is saved as the next one:
// with 3 pictures, index 5 shows picture 0 and saves 1, index 1 shows picture 1 and saves 2. With
// no list the fallback is the tablet-adjusted resource.
CommonUtil::ImagePtr CommonUtil::getPlayBackgroundName(int index, bool* isSystem) {
    const auto list = vx::CommonUtil::getPlayBackgroundArray();
    if (list && !list->empty()) {
        if (index < 0 || index >= static_cast<int>(list->size()))
            index = 0;
        vx::CommonUtil::savePlayBackgoundIndex(index + 1);
        if (isSystem)
            *isSystem = false;
        const auto full = documentsPath((*list)[static_cast<std::size_t>(index)]);
        return full ? Image::fromFile(*full) : nullptr;
    }
    if (isSystem)
        *isSystem = true;
    return initWithImageNameContainsIPad("Background.png");
}

void CommonUtil::removeBackgroundLandscape(const std::string& fullPath) {
    // Inserts the prefix after the last slash: "/d/p/a.png" has its slash at 4, giving
    // "/d/p/Landscape-a.png". A path with no slash or ending in one is left alone.
    const auto slash = fullPath.rfind('/');
    if (slash == std::string::npos || slash + 1 >= fullPath.size())
        return;
    const std::string landscape = fullPath.substr(0, slash + 1) + "Landscape-" + fullPath.substr(slash + 1);
    std::error_code ec;
    if (std::filesystem::exists(landscape, ec))
        removeQuietly(landscape);
}

void CommonUtil::setBaseBackgroundImage(ImageView& target, const std::string& imageName) {
    target.setImage(Image::imageNamed(imageName));
}

void CommonUtil::setUIViewBackGround(ViewController& screen, const std::string& imageName) {
    // The new image view replaces the screen's view and has user interaction turned on.
    auto view = std::make_shared<ImageView>(Application::sharedApplication().applicationFrame());
    view->setImage(Image::imageNamed(imageName));
    view->setUserInteractionEnabled(true);
    screen.setView(view);
}

void CommonUtil::setIndexBackGroundColor(View& view, const std::string& imageName) {
    view.setBackgroundPatternImage(Image::imageNamed(imageName));
}

CommonUtil::ImagePtr CommonUtil::scaleToSize(const ImagePtr& image, double width, double height) {
    if (!image)
        return nullptr;
    // The size is truncated to whole pixels for the canvas, while the drawing uses the unrounded
    // width and height.
    auto canvas = Canvas::create(static_cast<int>(width), static_cast<int>(height), Canvas::Origin::TopLeft);
    if (!canvas)
        return nullptr;
    canvas->drawImage(*image, 0, 0, width, height);
    return canvas->image();
}

CommonUtil::ImagePtr CommonUtil::createRoundedRectImage(const ImagePtr& image, double width, double height,
                                                        double arcWidth, double arcHeight) {
    if (!image)
        return nullptr;
    // This canvas starts at the bottom left. The rounded path is built and clipped before drawing,
    // so pixels outside the corners stay unpainted.
    auto canvas =
        Canvas::create(static_cast<int>(width), static_cast<int>(height), Canvas::Origin::BottomLeft);
    if (!canvas)
        return nullptr;
    canvas->beginPath();
    image::RoundedCorner::addRoundedRectToPath({0, 0, width, height}, *canvas, arcWidth, arcHeight);
    canvas->clip();
    canvas->drawBitmap(*image, 0, 0, width, height);
    return canvas->image();
}

CommonUtil::ImagePtr CommonUtil::createRoundedRectImage(const ImagePtr& image, double arcWidth,
                                                        double arcHeight) {
    if (!image)
        return nullptr;
    // Uses the image's own width and height as the output size.
    return createRoundedRectImage(image, image->width(), image->height(), arcWidth, arcHeight);
}

// The last dot decides the extension: on the tablet "icon.png" becomes "icon~ipad.png" and
// "a.b.png" becomes "a.b~ipad.png".
std::string CommonUtil::getIpadImageName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (!Application::sharedApplication().isPad() || dot == std::string::npos)
        return name;
    return name.substr(0, dot) + "~ipad" + name.substr(dot);
}

CommonUtil::ImagePtr CommonUtil::initWithImageNameContainsIPad(const std::string& name) {
    return Image::imageNamed(getIpadImageName(name));
}

} // namespace vx::shell
