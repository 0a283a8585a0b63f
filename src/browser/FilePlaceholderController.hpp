#pragma once

#include "platform/ui/Label.hpp"
#include "shell/BaseUIViewController.hpp"

#include <memory>
#include <string>

namespace vx::browser {

// The screen a tapped file opens in while its viewer is not there: the file's name and kind, and a
// button that closes it.
class FilePlaceholderController : public shell::AppOtherUIViewController {
public:
    // `viewerName` is the interface-file name of the viewer the file belongs to.
    FilePlaceholderController(std::string path, std::string viewerName);

    const std::string& path() const { return path_; }
    const std::string& viewerName() const { return viewerName_; }
    const std::shared_ptr<platform::ui::Label>& nameLabel() const { return nameLabel_; }
    void viewDidLoad() override;

private:
    std::string path_;
    std::string viewerName_;
    std::shared_ptr<platform::ui::Label> nameLabel_;
};

} // namespace vx::browser
