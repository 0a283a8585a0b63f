#pragma once

#include "transfer/BluetoothHistoryController.hpp"

#include <string>
#include <string_view>

namespace vx {

// The cloud-service history: the transfer history's list over the CloudDrive store, dated files
// newest first and any file with another name before them.
class CloudDriveHistoryController : public BluetoothHistoryController {
public:
    static constexpr std::string_view kCloudNibName = "CloudDriveHistoryController";

    explicit CloudDriveHistoryController(std::string nibName = std::string(kCloudNibName));

    static void registerScreens();

    void configureSections() override;

protected:
    void removeHistoryFile(const std::string& path) override;
    void removeAllHistory() override;
    std::string_view detailNibName() const override;
};

// One cloud-service transfer's items: the relative path and the action per row, the server path as
// the header.
class CloudDriveHistoryDetailController : public BluetoothHistoryDetailController {
public:
    static constexpr std::string_view kCloudDetailNibName = "CloudDriveHistoryDetailController";

    explicit CloudDriveHistoryDetailController(std::string nibName = std::string(kCloudDetailNibName));

    // The header's action: "Delete", "CreateDir", or "Download To '<client path>'" / "Upload From ...".
    std::string fromPathToPath() const;
    std::string textLabelValue(const Value& record) const override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;

protected:
    std::optional<Value::Dictionary> readHistory(const std::string& path) const override;
    std::string_view listKey() const override;
    bool recordSucceeded(const Value& record) const override;
};

} // namespace vx
