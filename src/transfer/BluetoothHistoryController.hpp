#pragma once

#include "platform/foundation/Value.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The transfer history: one row per history file, newest first, with the peer's name and the time
// of the transfer; a swipe deletes one, "Clear" all; a row opens its items.
class BluetoothHistoryController : public shell::AppOtherUIViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "BluetoothHistoryController";

    explicit BluetoothHistoryController(std::string nibName = std::string(kNibName));
    ~BluetoothHistoryController() override;

    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    // Full paths of the history files, newest first.
    const std::vector<std::string>& files() const { return files_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    virtual void loadData();
    virtual void configureSections();
    void reloadData();
    void ClearHistory();
    // The peer folder's name: two levels above the file.
    static std::string displayname(const std::string& path);

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool answersCommitEditing() const override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

protected:
    void releaseTable();
    // The store behind the list; the cloud-service history swaps them.
    virtual void removeHistoryFile(const std::string& path);
    virtual void removeAllHistory();
    virtual std::string_view detailNibName() const;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::vector<std::string> files_;
};

// The items of one transfer, filtered by all, successful or failed.
class BluetoothHistoryDetailController : public BluetoothHistoryController {
public:
    using Value = platform::foundation::Value;
    static constexpr std::string_view kDetailNibName = "BluetoothHistoryDetailController";

    explicit BluetoothHistoryDetailController(std::string nibName = std::string(kDetailNibName));

    const std::string& fullpath() const { return fullpath_; }
    void setFullpath(std::string path) { fullpath_ = std::move(path); }
    std::size_t total() const { return total_; }
    std::size_t successTotal() const { return successTotal_; }
    const Value::Array& records() const { return records_; }

    void viewDidLoad() override;
    void loadData() override { configureSections(); }
    void configureSections() override;
    void loadSegment();
    // The filter: 0 all, 1 successful, 2 failed.
    int selectedSegment() const { return segment_; }
    void segmentAction(int index);
    const std::vector<std::shared_ptr<platform::ui::Button>>& segments() const { return segments_; }
    std::string totalString() const;
    std::string successString() const;
    std::string failedString() const;
    std::string getServerClientPath() const;
    virtual std::string textLabelValue(const Value& record) const;
    static bool isSuccessTransfer(const Value& record);

    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    // The height the row's text needs at the table's present width.
    std::optional<double> heightForRow(platform::ui::TableView& table,
                                       const platform::ui::IndexPath& indexPath) override;
    bool answersCommitEditing() const override { return false; }
    platform::ui::TableViewCellEditingStyle editingStyleForRow(platform::ui::TableView&,
                                                               const platform::ui::IndexPath&) override;
    void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath&) override {}

protected:
    // The file's header and records as the screen reads them.
    virtual std::optional<Value::Dictionary> readHistory(const std::string& path) const;
    virtual std::string_view listKey() const;
    virtual bool recordSucceeded(const Value& record) const { return isSuccessTransfer(record); }
    // An item its user chose to leave out: neither a success nor a failure.
    virtual bool recordSkipped(const Value& record) const;
    const Value::Dictionary& dictInfo() const { return dictInfo_; }

private:
    std::string fullpath_;
    Value::Dictionary dictInfo_;
    Value::Array records_;
    std::size_t total_ = 0;
    std::size_t successTotal_ = 0;
    std::size_t skippedTotal_ = 0;
    int segment_ = 0;
    bool segmentLoaded_ = false;
    std::vector<std::shared_ptr<platform::ui::Button>> segments_;
};

} // namespace vx
