#pragma once

#include "browser/FileManagerController.hpp"

namespace vx::browser {

// The browser screen pushed for a subfolder on the tablet; it behaves as the browser itself.
class FileManagerController_ipad : public FileManagerController {
public:
    static constexpr std::string_view kNibName = "FileManagerController~ipad";
    explicit FileManagerController_ipad(std::string nibName = std::string(kNibName))
        : FileManagerController(std::move(nibName)) {}
};

} // namespace vx::browser
