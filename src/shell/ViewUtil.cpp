/*
 * Builds a centred notice label once per screen and stores it on the controller. On every call it
 * re-texts the label and re-frames it to fit the localised text, then fades it toward full alpha.
 */
#include "shell/ViewUtil.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "shell/IViewController.hpp"

namespace vx::shell {

using namespace platform::ui;

void ViewUtil::createNoticeView(IViewController& controller, const std::string& textKey,
                                std::function<void(bool)> didStop) {
    // The tablet gets larger bold text. The height measured below uses this same font.
    const double fontSize = Application::sharedApplication().isPad() ? 25.0 : 20.0;
    const Font font = Font::boldSystemFont(fontSize);
    const auto& view = controller.view();
    const double W = view->bounds().width(), H = view->bounds().height();
    auto label = controller.noticeLbl();
    if (!label) {
        // The first frame is a 60-point band across the middle of the view. Every call replaces it
        // with the measured frame below.
        label = std::make_shared<Label>(Rect(0, H * 0.5 - 30, W, 60));
        label->setCornerRadius(10);
        // All margins and both sizes flex, so the label stays in the middle when the view resizes.
        label->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin |
                                   FlexibleTopMargin | FlexibleHeight | FlexibleBottomMargin);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        label->setTextColor(Color::rgb(0, 0, 1));
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(font);
        label->setNumberOfLines(0);
        controller.setNoticeLbl(label);
        view->addSubview(label);
    }
    // Measured from the text shown, so that a translation longer than its key still fits.
    const std::string text = platform::foundation::localizedString(textKey);
    // Text is measured 10 points narrower than the view, plus 30 points of padding. For example,
    // text 48 points high on a 400-point-tall view gives h = 78 and a frame from y = 161 to 239.
    // An empty string gives h = 30.
    const double h =
        (text.empty() ? 0 : TextMeasurer::measure(text, font, {W - 10, 0}, LineBreakMode::WordWrap).height) +
        30;
    label->setFrame({0, H * 0.5 - h * 0.5, W, h});
    label->setText(text);
    label->setAlpha(0.7);
    Animation::animate(
        2.0, [&label] { label->setAlpha(1.0); }, std::move(didStop));
}

} // namespace vx::shell
