/*
 * Builds the shared background-picture screen. On load the subclass picks its default picture and
 * lists its stored pictures. The screen then adds a photo-library bar button, a table of the
 * stored entries with the transparency bar as its header, and an image picker, which is wrapped in
 * a popover on a pad. A picked photo dismisses the picker and goes to saveImage, which subclasses
 * override with the help of preparePictureVariants and writePicture. Rows resolve their files
 * through storedPictureInside against pictureDirectory.
 */
#include "shell/BackgroundBaseController.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "common/SettingsKeys.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/MessageUtil.hpp"

#include <filesystem>

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;
using platform::graphics::Image;

namespace {
// Height of the transparency bar, which also serves as the table's header.
constexpr double kTransparencyBarHeight = 40;
constexpr int kJpegQuality = 100;
} // namespace

BackgroundBaseController::~BackgroundBaseController() {
    releaseBackgroundBase();
}

void BackgroundBaseController::viewDidLoad() {
    BaseUIViewController::viewDidLoad();
    // getDefaultPicture and getPictures run before the table exists, so contentArray_ is already
    // filled when the table first asks for rows.
    getDefaultPicture();
    CommonUtil::createRightButtonItem(
        *this, [this] { pickLibrary(); }, localizedString("PhotoLibrary"));
    getPictures();

    const auto& root = view();
    defaultTableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Plain);
    defaultTableView_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin | FlexibleHeight);
    // The controller is the table's delegate and data source, and releaseBackgroundBase clears
    // both before the table is released.
    defaultTableView_->setDelegate(this);
    defaultTableView_->setDataSource(this);
    defaultTableView_->setBackgroundColor(Color::clear());
    root->addSubview(defaultTableView_);

    imagePickerController_ = std::make_shared<ImagePickerController>();
    imagePickerController_->setDelegate(this);
    // On a pad the picker is shown from a popover anchored to the bar button. Elsewhere
    // pickLibrary presents it modally.
    if (Application::sharedApplication().isPad())
        popover_ = std::make_shared<PopoverController>(imagePickerController_);
    loadTransparency();
}

void BackgroundBaseController::loadTransparency() {
    const auto& root = view();
    transparencyView_ =
        std::make_shared<TransparencyView>(Rect(0, 0, root->bounds().width(), kTransparencyBarHeight));
    transparencyView_->setAutoresizingMask(FlexibleWidth);
    transparencyView_->progress()->addTarget(
        this, [this](Control& control) { changeBackgroundAlpha(static_cast<Slider&>(control)); },
        ControlEventTouchUpInside | ControlEventTouchUpOutside | ControlEventTouchDragExit);
    if (defaultTableView_)
        defaultTableView_->setTableHeaderView(transparencyView_);
    root->addSubview(transparencyView_);
}

void BackgroundBaseController::changeBackgroundAlpha(Slider& slider) {
    const float alpha = slider.value();
    // Saved first because setBackgroundImageAlpha reads the stored transparency back.
    vx::CommonUtil::saveSystemTransparency(alpha);
    setBackgroundImageAlpha();
    // While a row is selected, the image view shows that row's preview at the chosen transparency,
    // even where setBackgroundImageAlpha picked full opacity for the system background.
    if (defaultTableView_ && defaultTableView_->indexPathForSelectedRow() && imageView())
        imageView()->setAlpha(alpha);
    // Posted after saving, so listeners read the new value.
    NotificationCenter::defaultCenter().postNotification(std::string(keys::MFBackgroundAlphaNotication));
}

void BackgroundBaseController::pickLibrary() {
    // Does nothing when the device has no photo library, or when viewDidUnload has released the
    // picker.
    if (!ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary) ||
        !imagePickerController_)
        return;
    setupImagePicker(ImagePickerControllerSourceType::PhotoLibrary);
    if (popover_)
        popover_->presentFromBarButtonItem(navigationItem().rightBarButtonItem().get(), true);
    else
        presentModalViewController(imagePickerController_, true);
}

void BackgroundBaseController::setupImagePicker(ImagePickerControllerSourceType sourceType) {
    if (imagePickerController_)
        imagePickerController_->setSourceType(sourceType);
}

void BackgroundBaseController::imagePickerController(ImagePickerController&,
                                                     const ImagePickerMediaInfo& info) {
    const ImagePtr picked = info.originalImage;
    // The picker is dismissed first, then the picture is stored.
    disMissPicture();
    saveImage(picked);
}

void BackgroundBaseController::imagePickerControllerDidCancel(ImagePickerController&) {
    disMissPicture();
}

// With a popover the picker is closed there. Otherwise it is dismissed only if something is being
// presented modally.
void BackgroundBaseController::disMissPicture() {
    if (popover_)
        popover_->dismissPopoverAnimated(true);
    else if (modalViewController())
        dismissModalViewControllerAnimated(true);
}

// The base stores nothing and reports failure; subclasses do the writing.
bool BackgroundBaseController::saveImage(const ImagePtr&) {
    return false;
}

// Uses the screen bounds as the portrait size. The landscape form below swaps width and height, so
// 320x480 becomes 480x320.
Size BackgroundBaseController::getDefault1PictureSize() {
    const Rect screen = Application::sharedApplication().screenBounds();
    return {screen.width(), screen.height()};
}

Size BackgroundBaseController::getDefaultLandscapePictureSize() {
    const Rect screen = Application::sharedApplication().screenBounds();
    return {screen.height(), screen.width()};
}

std::string BackgroundBaseController::backgroundFullPath(const std::string& relativePath) {
    // relative_path strips any root, so an absolute entry such as /a/b.jpg still joins as a/b.jpg
    // under Documents instead of replacing the Documents path.
    return (std::filesystem::path(FileOpertion::applicationDocumentsDirectory()) /
            std::filesystem::path(relativePath).relative_path())
        .string();
}

std::optional<BackgroundBaseController::PictureVariants>
BackgroundBaseController::preparePictureVariants(const ImagePtr& image) {
    if (!image) {
        MessageUtil::alertMsg(localizedString("PictureUnreadable"));
        return std::nullopt;
    }
    const Size portraitSize = getDefault1PictureSize();
    const Size landscapeSize = getDefaultLandscapePictureSize();
    ImagePtr portrait;
    ImagePtr landscape;
    // A picture is scaled only when it is larger than the portrait screen in either dimension. On
    // a 320x480 screen, a 640x400 photo becomes 320x480 and 480x320 images.
    if (image->width() > portraitSize.width || image->height() > portraitSize.height) {
        // Redrawn to exactly the screen's size either way round; the aspect is not kept.
        portrait = CommonUtil::scaleToSize(image, portraitSize.width, portraitSize.height);
        landscape = CommonUtil::scaleToSize(image, landscapeSize.width, landscapeSize.height);
    } else {
        // JPEG bytes carry no orientation here: store the picture as it is seen.
        portrait = landscape = image->upright();
    }
    PictureVariants variants;
    if (portrait && landscape) {
        variants.portrait = portrait->encodeJPEG(kJpegQuality);
        variants.landscape = landscape == portrait ? variants.portrait : landscape->encodeJPEG(kJpegQuality);
    }
    // An empty encoding and a failed scale that left a variant null both end here.
    if (variants.portrait.empty() || variants.landscape.empty()) {
        MessageUtil::alertMsg(localizedString("PictureUnreadable"));
        return std::nullopt;
    }
    return variants;
}

bool BackgroundBaseController::writePicture(const std::vector<std::uint8_t>& data, const std::string& folder,
                                            const std::string& fileName) {
    return FileOpertion::SaveBackgroundImage(data, folder, fileName);
}

std::optional<std::string> BackgroundBaseController::storedPictureInside(const std::string& folder,
                                                                         const std::string& relativePath) {
    const auto documents = FileOpertion::applicationDocumentsDirectory();
    // Without a documents folder or a target folder there is nothing to check the entry against,
    // so none is returned.
    if (documents.empty() || folder.empty())
        return std::nullopt;
    const auto full = resolveInside(documents, relativePath);
    // resolveInside places the entry under Documents, and liesInside then requires the result to
    // fall within folder. If either check fails, the entry is rejected.
    if (!full || !liesInside(folder, *full))
        return std::nullopt;
    return full->string();
}

std::optional<std::string> BackgroundBaseController::entryAt(const IndexPath& indexPath) const {
    // Only section 0 holds entries. Any other section, a negative row or a row past the end gives
    // none.
    if (!contentArray_ || indexPath.section != 0 || indexPath.row < 0 ||
        indexPath.row >= static_cast<int>(contentArray_->size()))
        return std::nullopt;
    return (*contentArray_)[static_cast<std::size_t>(indexPath.row)];
}

int BackgroundBaseController::numberOfRows(TableView&, int) {
    return contentArray_ ? static_cast<int>(contentArray_->size()) : 0;
}

std::shared_ptr<TableViewCell> BackgroundBaseController::cellForRow(TableView& table,
                                                                    const IndexPath& indexPath) {
    static const std::string identifier = "Cell";
    auto cell = table.dequeueReusableCell(identifier, TableViewCellStyle::Value1);
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    // A row with no entry shows an empty name.
    const std::string entry = entryAt(indexPath).value_or("");
    cell->textLabel()->setText(StringUtil::subString(entry, "/", BackwardsSearch));
    cell->textLabel()->setFont(Font::boldSystemFont(15));
    // An entry outside pictureDirectory shows a size of 0 instead of the size of that file.
    const auto full = storedPictureInside(pictureDirectory(), entry);
    cell->detailTextLabel()->setText(
        vx::CommonUtil::formattedFileSize(full ? vx::CommonUtil::getFileSize(*full) : 0));
    return cell;
}

void BackgroundBaseController::didSelectRow(TableView&, const IndexPath& indexPath) {
    const auto entry = entryAt(indexPath);
    if (!entry || !imageView())
        return;
    const auto full = storedPictureInside(pictureDirectory(), *entry);
    // Only a preview: the choice is not stored.
    imageView()->setAlpha(static_cast<float>(vx::CommonUtil::getSystemTransparency()));
    // An entry that fails the folder check clears the preview.
    imageView()->setImage(full ? Image::fromFile(*full) : nullptr);
}

void BackgroundBaseController::commitEditingStyle(TableView&, TableViewCellEditingStyle style,
                                                  const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete)
        return;
    deleteFileWithIndexPath(indexPath);
}

// The base deletes no file. It rereads the list, reloads this screen's background from
// getBackgroundImage and redraws the table.
void BackgroundBaseController::deleteFileWithIndexPath(const IndexPath&) {
    getPictures();
    setBackgroundImage(getBackgroundImage());
    if (defaultTableView_)
        defaultTableView_->reloadData();
}

// Calls the base first, then detaches the slider and drops the table, list, picker and bar.
// popover_ is kept, and pickLibrary returns early while imagePickerController_ is empty.
void BackgroundBaseController::viewDidUnload() {
    BaseUIViewController::viewDidUnload();
    if (transparencyView_)
        transparencyView_->progress()->removeTarget(this);
    defaultTableView_.reset();
    contentArray_.reset();
    imagePickerController_.reset();
    transparencyView_.reset();
}

void BackgroundBaseController::releaseBackgroundBase() {
    // The bar may outlive the screen inside a view someone still holds: its slider must not call back.
    if (transparencyView_)
        transparencyView_->progress()->removeTarget(this);
    // Delegates are cleared before release, so a picker or table still held elsewhere cannot call
    // back into this controller.
    if (imagePickerController_)
        imagePickerController_->setDelegate(nullptr);
    if (defaultTableView_) {
        defaultTableView_->setDelegate(nullptr);
        defaultTableView_->setDataSource(nullptr);
    }
    popover_.reset();
    contentArray_.reset();
    defaultTableView_.reset();
    imagePickerController_.reset();
    transparencyView_.reset();
}

} // namespace vx::shell
