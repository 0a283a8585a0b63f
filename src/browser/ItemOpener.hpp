#pragma once

#include "browser/BookMarkController.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vx::platform::ui {
class ViewController;
}

namespace vx::browser {

class FileManagerController;

// Opens what the browser shows: a folder as the next browser screen, a file in the viewer for its
// kind (the minimal file screen when the application supplies none), an archive by its unzip sheet,
// and what a bookmark names.
class ItemOpener : public IBookMarkControllerDelegate {
public:
    explicit ItemOpener(FileManagerController& screen) : screen_(screen) {}

    // Once the row thumbnails' jobs have reported (see FileManagerBaseController::afterThumbnailJobs).
    void open(const std::string& path);
    void openPDF(const std::string& path);
    // The document hand-over of one file, from the item sheet or a row's detail button.
    void handOpenIn(const std::string& path);
    void openBookMark();
    void openBookMarkPath(const std::string& relativePath) override;

    // Sound and video the desktop's media stack takes, beyond the kinds known by name.
    static bool playsAsMedia(const std::string& path);

private:
    void openNow(const std::string& path);
    void present(std::shared_ptr<platform::ui::ViewController> viewer);
    void openImage(const std::string& path);
    void openMovie(const std::string& path);
    // What the viewer factory gave, else the minimal file screen named `placeholder` for the device.
    std::shared_ptr<platform::ui::ViewController>
    orPlaceholder(std::shared_ptr<platform::ui::ViewController> viewer, const std::string& path,
                  std::string_view placeholder, std::string_view tablet = {});

    FileManagerController& screen_;
};

} // namespace vx::browser
