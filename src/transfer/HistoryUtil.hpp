#pragma once

#include "platform/foundation/Value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// History of a cloud-storage service: System/<type>/History/<yyyy-MM-dd HH:mm:ss>.plist in the
// application-support folder, each file the caller's header with the items under "HistoryListInfo".
class HistoryUtil {
public:
    using Value = platform::foundation::Value;
    using Date = Value::Date;

    static constexpr std::string_view kCloudDrive = "CloudDrive";
    static constexpr std::string_view kHistoryListInfo = "HistoryListInfo";
    // Header keys read by the screens.
    static constexpr std::string_view kServerPath = "Histroy_Server_Path";
    static constexpr std::string_view kActionType = "History_ActionType";
    static constexpr std::string_view kClientPath = "History_Client_Path";
    // Item keys read by the screens.
    static constexpr std::string_view kIsSuccess = "History_IsSuccess";
    static constexpr std::string_view kRelativePath = "History_RelativePath";
    static constexpr std::string_view kMessage = "History_Message";

    // Created when missing; empty for a type that is no single safe folder name.
    static std::string historyTypeDirectory(std::string_view type);
    static std::string HistoryDirectory(std::string_view type);

    static bool saveHistory(const Value::Dictionary& header, const Value::Array& lists,
                            std::string_view type);
    static bool saveHistory(const Value::Dictionary& header, const Value::Array& lists, std::string_view type,
                            Date now);
    static bool saveCloudDriveHistory(const Value::Dictionary& header, const Value::Array& lists);

    static std::vector<std::string> getCloudDriveHistoryList();
    static std::vector<std::string> getCloudDriveHistoryFiles();
    static bool removeCloudDriveHistoryByPlist(const std::string& path);
    static bool removeCloudDriveHistoryAll();
    static std::optional<Value::Dictionary> getHistoryContentsByFullPath(const std::string& path);
};

} // namespace vx
