#pragma once

#include "shell/BackgroundBaseController.hpp"

#include <string_view>

namespace vx::shell {

// Keeps the one custom background that every ordinary screen shows, in a portrait and a landscape
// form; a new picture replaces the earlier one.
class OtherBackgroundController : public BackgroundBaseController {
public:
    static constexpr std::string_view kNibName = "OtherBackgroundController";
    static constexpr std::string_view kPortraitName = "Default1.png";
    static constexpr std::string_view kLandscapeName = "Landscape-Default1.png";

    explicit OtherBackgroundController(std::string nibName = std::string(kNibName));

    static void registerScreens();

    void getPictures() override;
    bool saveImage(const platform::ui::ImagePtr& image) override;
    void deleteFileWithIndexPath(const platform::ui::IndexPath& indexPath) override;

protected:
    std::string pictureDirectory() const override;
};

} // namespace vx::shell
