#pragma once

#include "browser/FileManagerBaseController.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

// The receiver of a picker's choice; it also keeps the selection shared by the pickers of one stack.
class PickDirectoryDelegate {
public:
    virtual ~PickDirectoryDelegate() = default;
    // Full paths, shared by every picker of the stack.
    virtual std::vector<std::string>& selectedRows() = 0;
    // The chosen folder, relative to the documents folder.
    virtual void selectDirectory(const std::string& relativePath) = 0;
    // The chosen items, full paths.
    virtual void saveMusicListFile(const std::vector<std::string>& paths) = 0;
};

// A listing screen that picks a folder (type 0), files (type 1, folders open on a tap) or files and
// folders (type 2, folders open through the accessory button), one folder per pushed screen.
// Locked items are picked or opened only after their password.
class PickFileDirectory : public FileManagerBaseController {
public:
    static constexpr std::string_view kNibName = "PickFileDirectory";
    static constexpr int kOpenPasswordTag = 2021;
    static constexpr int kChoosePasswordTag = 2022;
    enum PickType : std::int32_t { PickFolder = 0, PickFiles = 1, PickFilesAndFolders = 2 };

    explicit PickFileDirectory(std::string nibName = std::string(kNibName));
    ~PickFileDirectory() override;

    PickDirectoryDelegate* delegate() const { return delegate_; }
    // Not owned.
    void setDelegate(PickDirectoryDelegate* delegate) { delegate_ = delegate; }
    std::int32_t picktype() const { return picktype_; }
    void setPicktype(std::int32_t type) { picktype_ = type; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The Done button: always for a folder pick, otherwise only while something is selected.
    void isCreateRightButton();

    void saveCategory();
    void saveCategory(const std::string& relativePath);
    void cancelAct() override;

    void didSelectRow(platform::ui::TableView&, const IndexPath& indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView&, const IndexPath& indexPath) override;
    void tableSelect(const std::string& path, const IndexPath& indexPath);
    void selectFile(const std::string& path, const IndexPath& indexPath, bool isDir);
    void pushSelfController(const std::string& folder);
    void handleCell(FileListCell& cell, bool isDir, const std::string& path) override;
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

protected:
    virtual std::shared_ptr<PickFileDirectory> createPickFileDirectory();

private:
    // The shown folder relative to the documents folder, without a leading "/".
    std::string relativeFolder() const;
    bool isSelected(const std::string& path) const;
    // `open`: the folder is to be opened (accessory button), else the row is to be selected.
    void askOpenPassword(const std::string& path, const IndexPath& indexPath, bool open);
    static void alertWrongPassword(const std::string& shownPath);

    PickDirectoryDelegate* delegate_ = nullptr;
    std::int32_t picktype_ = PickFolder;
    std::string pendingPath_;
    IndexPath pendingIndexPath_{};
    bool pendingOpen_ = false;
};

// The same picker whose sub-folders open as file pickers of its own class.
class PickFilesController : public PickFileDirectory {
public:
    static constexpr std::string_view kNibName = "PickFilesController";
    explicit PickFilesController(std::string nibName = std::string(kNibName))
        : PickFileDirectory(std::move(nibName)) {}

protected:
    std::shared_ptr<PickFileDirectory> createPickFileDirectory() override;
};

} // namespace vx::browser
