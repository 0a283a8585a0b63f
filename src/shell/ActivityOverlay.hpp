#pragma once

#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <string>

namespace vx::shell {

// The design both loading-overlay families share: a full-size view holding a centred box with a
// spinner and one line of text. The four looks (plain, white, bezel, keyboard) differ only in the
// hooks below; each family's classes pick a look.
class ActivityOverlay : public platform::ui::View {
public:
    enum class Look { Plain, White, Bezel, Keyboard };

    ~ActivityOverlay() override;

    // Held weakly: the overlay usually lives inside the view it covers.
    std::shared_ptr<platform::ui::View> originalView() const { return originalView_.lock(); }
    platform::ui::View* borderView();
    platform::ui::ActivityIndicatorView* activityIndicator();
    platform::ui::Label* activityLabel();
    unsigned labelWidth() const { return labelWidth_; }
    bool showNetworkActivityIndicator() const { return showNetworkActivityIndicator_; }
    void setShowNetworkActivityIndicator(bool show);

    // Where the overlay goes for a given view: the bezel looks go over the keyboard when one shows.
    platform::ui::View* viewForView(platform::ui::View* view) const;
    platform::ui::Rect enclosingFrame() const;
    void setupBackground();
    void layoutSubviews() override;
    void animateShow();
    void animateRemove();
    // The end of the removal animation.
    virtual void removeAnimationDidStop(bool finished);

    Look look() const { return look_; }

protected:
    explicit ActivityOverlay(Look look);
    // initForView:withLabel:width: after the zero-frame construction.
    void initForView(const std::shared_ptr<platform::ui::View>& view, const std::string& text,
                     unsigned width);

private:
    bool isBezel() const { return look_ == Look::Bezel || look_ == Look::Keyboard; }

    Look look_;
    std::weak_ptr<platform::ui::View> originalView_;
    std::shared_ptr<platform::ui::View> borderView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::ui::Label> activityLabel_;
    unsigned labelWidth_ = 0;
    bool showNetworkActivityIndicator_ = false;
};

} // namespace vx::shell
