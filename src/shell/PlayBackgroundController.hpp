#pragma once

#include "shell/BackgroundBaseController.hpp"

#include <string>
#include <string_view>

namespace vx::shell {

// Keeps the player's list of background pictures, each numbered in a portrait and a landscape form.
class PlayBackgroundController : public BackgroundBaseController {
public:
    static constexpr std::string_view kNibName = "PlayBackgroundController";

    explicit PlayBackgroundController(std::string nibName = std::string(kNibName));

    static void registerScreens();

    // "Default<N>.png" and "Landscape-Default<N>.png".
    static std::string portraitName(int number);
    static std::string landscapeName(int number);

    void getPictures() override;
    bool saveImage(const platform::ui::ImagePtr& image) override;
    void deleteFileWithIndexPath(const platform::ui::IndexPath& indexPath) override;

protected:
    std::string pictureDirectory() const override;

private:
    // The first number whose portrait file is free; numbered files the stored list does not name
    // are stale and deleted on the way (only while the list has entries).
    int nextFreeNumber(const std::string& folder);
};

} // namespace vx::shell
