#pragma once

#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/Slider.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"
#include "shell/TransparencyView.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::shell {

// The shared machinery of the screens that keep background pictures: the list of stored pictures
// (tapping one previews it as this screen's background, swiping deletes it), the photo-library
// picker behind the bar button, and the transparency bar above the list. Subclasses say where the
// pictures live and how a picked one is stored.
class BackgroundBaseController : public BaseUIViewController,
                                 public platform::ui::TableViewDataSource,
                                 public platform::ui::TableViewDelegate,
                                 public platform::ui::ImagePickerControllerDelegate {
public:
    using BaseUIViewController::BaseUIViewController;
    ~BackgroundBaseController() override;

    const std::shared_ptr<platform::ui::TableView>& defaultTableView() const { return defaultTableView_; }
    // Documents-relative paths of the stored pictures; none when none are stored.
    const std::optional<std::vector<std::string>>& contentArray() const { return contentArray_; }
    const std::shared_ptr<platform::ui::ImagePickerController>& imagePickerController() const {
        return imagePickerController_;
    }
    const std::shared_ptr<platform::ui::PopoverController>& popover() const { return popover_; }
    const std::shared_ptr<TransparencyView>& transparencyView() const { return transparencyView_; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    virtual void getPictures() {}
    // Stores a picked picture; false (with the user told) when it could not be stored.
    virtual bool saveImage(const platform::ui::ImagePtr& image);
    virtual void getDefaultPicture() {}
    virtual void deleteFileWithIndexPath(const platform::ui::IndexPath& indexPath);

    void loadTransparency();
    void changeBackgroundAlpha(platform::ui::Slider& slider);
    void pickLibrary();
    void setupImagePicker(platform::ui::ImagePickerControllerSourceType sourceType);
    void disMissPicture();

    static platform::ui::Size getDefault1PictureSize();
    static platform::ui::Size getDefaultLandscapePictureSize();
    static std::string backgroundFullPath(const std::string& relativePath);

    // Table.
    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
    bool answersCommitEditing() const override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            const platform::ui::IndexPath& indexPath) override;

    // Picker.
    void imagePickerController(platform::ui::ImagePickerController& picker,
                               const platform::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;

protected:
    // The portrait and landscape forms of a picked picture as JPEG bytes, each at most the screen's
    // size; none (with the user told) when the picture cannot be used.
    struct PictureVariants {
        std::vector<std::uint8_t> portrait;
        std::vector<std::uint8_t> landscape;
    };
    std::optional<PictureVariants> preparePictureVariants(const platform::ui::ImagePtr& image);
    // Writes one picture file atomically; false when it could not be written.
    static bool writePicture(const std::vector<std::uint8_t>& data, const std::string& folder,
                             const std::string& fileName);
    // The full path of a stored entry when it lies inside `folder`; none for anything else, so a
    // tampered setting can neither show nor delete files elsewhere.
    static std::optional<std::string> storedPictureInside(const std::string& folder,
                                                          const std::string& relativePath);
    // The folder the subclass keeps its pictures in.
    virtual std::string pictureDirectory() const = 0;

    void setContentArray(std::optional<std::vector<std::string>> content) {
        contentArray_ = std::move(content);
    }
    std::optional<std::string> entryAt(const platform::ui::IndexPath& indexPath) const;

private:
    void releaseBackgroundBase();

    std::shared_ptr<platform::ui::TableView> defaultTableView_;
    std::optional<std::vector<std::string>> contentArray_;
    std::shared_ptr<platform::ui::ImagePickerController> imagePickerController_;
    std::shared_ptr<platform::ui::PopoverController> popover_;
    std::shared_ptr<TransparencyView> transparencyView_;
};

} // namespace vx::shell
