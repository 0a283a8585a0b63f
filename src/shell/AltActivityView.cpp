/*
 * Keeps one process-wide current overlay in a static shared pointer that owns it. The factories
 * construct an overlay, and initInFamily first takes down any current overlay before registering
 * the new one, so at most one is registered at a time. The returned raw pointers stay valid only
 * while the registry holds the overlay. Removal either happens at once through removeView or runs
 * the removal animation, whose end calls removeAnimationDidStop.
 */
#include "shell/AltActivityView.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "shell/KeyboardView.hpp"

namespace vx::shell {

using platform::ui::View;

namespace {

std::shared_ptr<AltActivityView>& current() {
    static std::shared_ptr<AltActivityView> overlay;
    return overlay;
}

} // namespace

std::string AltActivityView::loadingText() {
    return platform::foundation::localizedString("Loading...");
}

AltActivityView* AltActivityView::currentActivityView() {
    return current().get();
}

AltActivityView* AltActivityView::newActivityViewForView(const std::shared_ptr<View>& view) {
    // The text-less overload uses the localized loading text with width 0.
    return make<AltActivityView>(view, loadingText(), 0);
}

AltActivityView* AltActivityView::newActivityViewForView(const std::shared_ptr<View>& view,
                                                         const std::string& text) {
    return make<AltActivityView>(view, text, 0);
}

AltActivityView* AltActivityView::newActivityViewForView(const std::shared_ptr<View>& view,
                                                         const std::string& text, unsigned width) {
    return make<AltActivityView>(view, text, width);
}

void AltActivityView::initInFamily(const std::shared_ptr<View>& view, const std::string& text,
                                   unsigned width) {
    if (current())
        removeView();
    // Registered before initForView, so the registry holds the overlay once make's local pointer
    // goes out of scope.
    current() = std::static_pointer_cast<AltActivityView>(shared_from_this());
    ActivityOverlay::initForView(view, text, width);
}

void AltActivityView::removeView() {
    // A local copy keeps the overlay alive through removeFromSuperview, even if something clears
    // the registry during it.
    auto overlay = current();
    if (!overlay)
        return;
    if (overlay->showNetworkActivityIndicator())
        platform::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    overlay->removeFromSuperview();
    // Cleared only when the registry still holds this same overlay afterwards.
    if (current() == overlay)
        current().reset();
}

void AltActivityView::removeAnimationDidStop(bool) {
    if (current().get() == this) {
        removeView();
        return;
    }
    // Already replaced: only this overlay leaves the screen.
    removeFromSuperview();
}

void AltBezelActivityView::removeViewAnimated(bool animated) {
    auto overlay = current();
    if (!overlay)
        return;
    // The animated path leaves the registry alone; removeAnimationDidStop clears it later.
    if (animated)
        overlay->animateRemove();
    else
        removeView();
}

AltKeyboardActivityView* AltKeyboardActivityView::newActivityView() {
    return newActivityViewWithLabel(loadingText());
}

AltKeyboardActivityView* AltKeyboardActivityView::newActivityViewWithLabel(const std::string& text) {
    View* keyboard = keyboardView();
    // With no keyboard view, nothing is made and the current overlay stays up.
    if (!keyboard)
        return nullptr;
    return newActivityViewForView(keyboard->shared_from_this(), text);
}

} // namespace vx::shell
