#pragma once

#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/AdDisplayerController.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

// The browser screen that opened the bookmarks: it opens a document by its documents-relative path
// exactly as a tapped item.
class IBookMarkControllerDelegate {
public:
    virtual ~IBookMarkControllerDelegate() = default;
    virtual void openBookMarkPath(const std::string& relativePath) = 0;
};

// The documents that have a reading position (the bookmark setting), one row each: swipe or edit to
// delete an entry, tap to close the screen and open the document through the browser. The ad banner
// host is not built yet, so the screen sits on the background-following base.
class BookMarkController : public shell::AdDisplayerController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "BookMarkController";
    static constexpr std::string_view kCellIdentifier = "whatever";

    explicit BookMarkController(std::string nibName = std::string(kNibName));
    ~BookMarkController() override;
    // Makes the screen known by its interface-file name.
    static void registerScreens();

    IBookMarkControllerDelegate* delegate() const { return delegate_; }
    // Not owned.
    void setDelegate(IBookMarkControllerDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<platform::ui::TableView>& defaultTableView() const { return defaultTableView_; }
    // Relative paths, in the order the bookmark dictionary gives its keys.
    const std::vector<std::string>& sectionsArray() const { return sectionsArray_; }
    // The right bar button: "Edit", or "Done" while editing.
    const std::shared_ptr<platform::ui::BarButtonItem>& editButtonItem() const { return editButton_; }

    void loadSectionArray();
    void reloadData();
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);

    // The navigation bar turns black and translucent over the PDF viewer, default elsewhere; the
    // host calls this before a screen shows in the navigation controller.
    void navigationControllerWillShow(platform::ui::ViewController& screen);

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
    std::shared_ptr<platform::ui::TableViewCell> createTableViewCell(platform::ui::TableView& table,
                                                                     const std::string& identifier);
    bool answersCommitEditing() const override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;

    void viewDidLoad() override;
    void viewDidUnload() override;
    void releaseObjectsBookMark();

private:
    IBookMarkControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::ui::TableView> defaultTableView_;
    std::vector<std::string> sectionsArray_;
    std::shared_ptr<platform::ui::BarButtonItem> editButton_;
    bool editing_ = false;
};

} // namespace vx::browser
