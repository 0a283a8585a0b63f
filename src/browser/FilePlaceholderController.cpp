/*
 * Shows a screen titled with the file's name, with a cancel control and a label repeating that
 * name. The viewer name given at construction goes to the base controller and is also kept.
 */
#include "browser/FilePlaceholderController.hpp"

#include "common/CommonUtil.hpp"

namespace vx::browser {

namespace ui = platform::ui;

FilePlaceholderController::FilePlaceholderController(std::string path, std::string viewerName)
    : AppOtherUIViewController(viewerName), path_(std::move(path)), viewerName_(std::move(viewerName)) {}

void FilePlaceholderController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    const std::string name = CommonUtil::getFileName(path_);
    setTitle(name);
    navigationItem().setTitle(name);
    createCancel();
    // The label sits 20 points down and leaves 10 points on each side; at a width of 320 it is 300
    // wide, and it follows later width changes.
    nameLabel_ = std::make_shared<ui::Label>(ui::Rect(10, 20, view()->bounds().size.width - 20, 30));
    nameLabel_->setText(name);
    nameLabel_->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(nameLabel_);
}

} // namespace vx::browser
