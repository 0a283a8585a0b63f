#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "platform/photos/AssetsGroup.hpp"
#include "platform/photos/AssetsLibrary.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vx {

class MultiImagePickerController;

// The picker's root: the albums of the photo library, each opening a grid of its items.
class MultiAlbumPickerController : public platform::ui::ViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate,
                                   public platform::ui::AlertViewDelegate {
public:
    using GroupPtr = std::shared_ptr<platform::photos::AssetsGroup>;
    static constexpr double kRowHeight = 57;

    static constexpr std::string_view kNibName = "MultiAlbumPickerController";

    MultiAlbumPickerController();
    ~MultiAlbumPickerController() override;

    static void registerScreens();

    // Whether the device lets the application read the library. There is no location service on
    // this platform: the answer is yes unless a host (or a test) says otherwise.
    static void setLocationServicesEnabled(std::function<bool()> query);
    static bool locationServicesEnabled();

    MultiImagePickerController* parent() const { return parent_; }
    void setParent(MultiImagePickerController* parent) { parent_ = parent; }
    const std::vector<GroupPtr>& assetGroups() const { return assetGroups_; }
    // The library the albums were read through; the grid re-reads chosen items through it.
    std::shared_ptr<platform::photos::AssetsLibrary> library() const { return library_; }
    platform::ui::TableView* tableView() const { return tableView_.get(); }
    int iLoad() const { return iLoad_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

    void loadAsserts();
    void alertNotice();
    void reloadTableView();
    bool groupContainsName(const platform::photos::AssetsGroup& group) const;
    // Passes the grid's chosen items on to the picker unchanged.
    void selectedAssets(const std::vector<std::shared_ptr<platform::photos::Asset>>& assets);

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override;
    std::optional<double> heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override {
        return kRowHeight;
    }
    void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath&) override;
    void clickedButtonAtIndex(platform::ui::AlertView&, int index) override;

private:
    MultiImagePickerController* parent_ = nullptr;
    std::vector<GroupPtr> assetGroups_;
    std::shared_ptr<platform::photos::AssetsLibrary> library_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    int iLoad_ = 0;
    platform::dispatch::Job reading_; // cancelled by a newer read, so only the newest answers
};

} // namespace vx
