#pragma once

#include "shell/ActivityOverlay.hpp"

namespace vx::shell {

// The busy overlay a screen keeps: shown from creation, hidden by stopAnimating (it stays in its
// superview, transparent) and shown again by startAnimating. Plain look: no animation.
class UActivityView : public ActivityOverlay {
public:
    static std::shared_ptr<UActivityView> initForView(const std::shared_ptr<platform::ui::View>& view,
                                                      const std::string& text, unsigned width);
    virtual void startAnimating();
    virtual void stopAnimating();

    explicit UActivityView(Look look = Look::Plain) : ActivityOverlay(look) {}

protected:
    template <typename T>
    static std::shared_ptr<T> make(const std::shared_ptr<platform::ui::View>& view, const std::string& text,
                                   unsigned width) {
        auto overlay = std::make_shared<T>();
        overlay->ActivityOverlay::initForView(view, text, width);
        return overlay;
    }
};

class UWhiteActivityView : public UActivityView {
public:
    UWhiteActivityView() : UActivityView(Look::White) {}
    static std::shared_ptr<UWhiteActivityView> initForView(const std::shared_ptr<platform::ui::View>& view,
                                                           const std::string& text, unsigned width) {
        return make<UWhiteActivityView>(view, text, width);
    }
};

// Dimmed background, a dark rounded box with a large spinner above a bold centred label, zoom-in
// and fade animations; covers the keyboard when one shows.
class UBezelActivityView : public UActivityView {
public:
    UBezelActivityView() : UActivityView(Look::Bezel) {}
    static std::shared_ptr<UBezelActivityView> initForView(const std::shared_ptr<platform::ui::View>& view,
                                                           const std::string& text, unsigned width) {
        return make<UBezelActivityView>(view, text, width);
    }
    void startAnimating() override { animateShow(); }
    void stopAnimating() override { animateRemove(); }

protected:
    explicit UBezelActivityView(Look look) : UActivityView(look) {}
};

// Stays in the given view; darker background, a box without colour, plain fades of 1.0 s.
class UKeyboardActivityView : public UBezelActivityView {
public:
    UKeyboardActivityView() : UBezelActivityView(Look::Keyboard) {}
    static std::shared_ptr<UKeyboardActivityView> initForView(const std::shared_ptr<platform::ui::View>& view,
                                                              const std::string& text, unsigned width) {
        return make<UKeyboardActivityView>(view, text, width);
    }
};

} // namespace vx::shell
