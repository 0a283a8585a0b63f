#pragma once

#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"

namespace vx::shell {

// The About screen's header: the application icon (tag 100) and its name and version (tag 101).
class LogoView : public platform::ui::View {
public:
    explicit LogoView(platform::ui::Rect frame);

    double startX() const;
    double startY() const;
    double paddingLeft() const { return 10; }
    platform::ui::ImagePtr getImage() const;
    platform::ui::ImageView* getImageView();
    platform::ui::Label* getLabel();
    platform::ui::Rect getImageFrame() const;
    platform::ui::Rect getLabelFrame();
    void layoutSubviews() override;

    static constexpr int imageTag = 100;
    static constexpr int labelTag = 101;

private:
    platform::ui::ImagePtr image_;
};

} // namespace vx::shell
