#pragma once

#include "shell/ActivityOverlay.hpp"

#include <memory>
#include <string>

namespace vx::shell {

// The second overlay family: the same looks, and one process-wide current overlay that any code
// can put up and take down without holding it. The registry owns the current overlay. Main thread.
class AltActivityView : public ActivityOverlay {
public:
    static AltActivityView* currentActivityView();
    static AltActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view);
    static AltActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view,
                                                   const std::string& text);
    static AltActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view,
                                                   const std::string& text, unsigned width);
    // Takes the current overlay down at once; nothing when none is current.
    static void removeView();

    // Ends the animated removal: the overlay goes, but the registry is cleared only while it still
    // holds this overlay (a newer one made meanwhile stays up).
    void removeAnimationDidStop(bool finished) override;

    explicit AltActivityView(Look look = Look::Plain) : ActivityOverlay(look) {}

protected:
    // initForView:withLabel:width: for this family: the current overlay goes first.
    template <typename T>
    static T* make(const std::shared_ptr<platform::ui::View>& view, const std::string& text, unsigned width) {
        auto overlay = std::make_shared<T>();
        overlay->initInFamily(view, text, width);
        return overlay.get();
    }
    void initInFamily(const std::shared_ptr<platform::ui::View>& view, const std::string& text,
                      unsigned width);
    static std::string loadingText();
};

class AltWhiteActivityView : public AltActivityView {
public:
    AltWhiteActivityView() : AltActivityView(Look::White) {}
    static AltWhiteActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view) {
        return make<AltWhiteActivityView>(view, loadingText(), 0);
    }
    static AltWhiteActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view,
                                                        const std::string& text, unsigned width = 0) {
        return make<AltWhiteActivityView>(view, text, width);
    }
};

class AltBezelActivityView : public AltActivityView {
public:
    AltBezelActivityView() : AltActivityView(Look::Bezel) {}
    static AltBezelActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view) {
        return make<AltBezelActivityView>(view, loadingText(), 0);
    }
    static AltBezelActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view,
                                                        const std::string& text, unsigned width = 0) {
        return make<AltBezelActivityView>(view, text, width);
    }
    // Animated: the current overlay's removal animation, whose end takes it down; else at once.
    static void removeViewAnimated(bool animated);

protected:
    explicit AltBezelActivityView(Look look) : AltActivityView(look) {}
};

class AltKeyboardActivityView : public AltBezelActivityView {
public:
    AltKeyboardActivityView() : AltBezelActivityView(Look::Keyboard) {}
    static AltKeyboardActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view) {
        return make<AltKeyboardActivityView>(view, loadingText(), 0);
    }
    static AltKeyboardActivityView* newActivityViewForView(const std::shared_ptr<platform::ui::View>& view,
                                                           const std::string& text, unsigned width = 0) {
        return make<AltKeyboardActivityView>(view, text, width);
    }
    // Over the keyboard; null (and nothing changes) when no keyboard shows.
    static AltKeyboardActivityView* newActivityView();
    static AltKeyboardActivityView* newActivityViewWithLabel(const std::string& text);
};

} // namespace vx::shell
