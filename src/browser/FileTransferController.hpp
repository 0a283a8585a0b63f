#pragma once

#include "browser/FileManagerController.hpp"

#include <string_view>

namespace vx::browser {

// The copy and cut destination picker: a browser of the documents folder in which the user walks to
// a folder and taps Done; the items of the copy list are then pasted there and the picker closes.
// The browser that opened it (the source) has its folder watcher paused around the paste.
class FileTransferController : public FileManagerController {
public:
    static constexpr std::string_view kNibName = "FileTransferController";

    explicit FileTransferController(std::string nibName = std::string(kNibName));
    static void registerScreens();

    // The browser that opened the picker; not owned.
    FileManagerBaseController* source() const { return source_; }
    void setSource(FileManagerBaseController* source) { source_ = source; }

    void viewDidLoad() override;
    void createToolbarItems(bool animated) override;
    std::shared_ptr<FileManagerController> createFileManager() override;
    // Done: pastes the copy list into the shown folder.
    void saveCategory();
    void pasteActionEnd(bool isCopy) override;
    void cancelAct() override;
    void handleLongPress(const IndexPath&) override {}
    void alertActionSheet() override {}

private:
    FileManagerBaseController* source_ = nullptr;
    bool holding_ = false;
};

} // namespace vx::browser
