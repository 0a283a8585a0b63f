/*
 * Fits the transfer history screens to the cloud-service store. The list controller reads, orders
 * and removes files through HistoryUtil, and the detail controller reads one file and turns its
 * records into row text and a header. configureSections builds the list from each file's name read
 * as a date. The detail rows take the action and paths from the file's dictionary (dictInfo), and
 * the relative path, outcome and message from each record.
 */
#include "transfer/CloudDriveHistoryController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "transfer/HistoryUtil.hpp"

#include <algorithm>
#include <utility>

namespace vx {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::Value;

namespace {

std::string stringAt(const Value::Dictionary& dictionary, std::string_view key) {
    const auto found = dictionary.find(std::string(key));
    // A present key whose value is not a string counts as empty, like a missing one.
    return found != dictionary.end() && found->second.isString() ? found->second.asString() : std::string();
}

std::string trimSlashes(std::string path) {
    // Strips only leading and trailing slashes, so "/a/b/" gives "a/b". A path that is empty or
    // made only of slashes gives an empty string.
    const auto first = path.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    return path.substr(first, path.find_last_not_of('/') - first + 1);
}

} // namespace

CloudDriveHistoryController::CloudDriveHistoryController(std::string nibName)
    : BluetoothHistoryController(std::move(nibName)) {}

void CloudDriveHistoryController::registerScreens() {
    // Both screens are registered, so the registry can build the detail screen that detailNibName
    // names.
    auto& registry = ui::ScreenRegistry::shared();
    registry.registerScreen(std::string(kCloudNibName), [](const std::string& name) {
        return std::make_shared<CloudDriveHistoryController>(name);
    });
    registry.registerScreen(
        std::string(CloudDriveHistoryDetailController::kCloudDetailNibName),
        [](const std::string& name) { return std::make_shared<CloudDriveHistoryDetailController>(name); });
}

void CloudDriveHistoryController::configureSections() {
    // Each file is paired with the date read from its name without extension; a name that does not
    // parse pairs with nothing.
    std::vector<std::pair<std::optional<Value::Date>, std::string>> dated;
    for (auto& file : HistoryUtil::getCloudDriveHistoryFiles())
        dated.emplace_back(CommonUtil::StringToDate(CommonUtil::getFileNameNoExtension(file)),
                           std::move(file));
    // Undated names first, then newest first.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        // An undated entry sorts before a dated one, and two undated entries compare equal, so
        // stable_sort keeps their listing order.
        if (!a.first || !b.first)
            return !a.first && b.first;
        // Later dates sort first.
        return *a.first > *b.first;
    });
    files_.clear();
    for (auto& entry : dated)
        files_.push_back(std::move(entry.second));
}

void CloudDriveHistoryController::removeHistoryFile(const std::string& path) {
    HistoryUtil::removeCloudDriveHistoryByPlist(path);
}

void CloudDriveHistoryController::removeAllHistory() {
    HistoryUtil::removeCloudDriveHistoryAll();
}

std::string_view CloudDriveHistoryController::detailNibName() const {
    return CloudDriveHistoryDetailController::kCloudDetailNibName;
}

// ---- detail ----

CloudDriveHistoryDetailController::CloudDriveHistoryDetailController(std::string nibName)
    : BluetoothHistoryDetailController(std::move(nibName)) {}

std::optional<Value::Dictionary>
CloudDriveHistoryDetailController::readHistory(const std::string& path) const {
    return HistoryUtil::getHistoryContentsByFullPath(path);
}

std::string_view CloudDriveHistoryDetailController::listKey() const {
    return HistoryUtil::kHistoryListInfo;
}

bool CloudDriveHistoryDetailController::recordSucceeded(const Value& record) const {
    const auto* success = record.find(std::string(HistoryUtil::kIsSuccess));
    // Only a number counts as success, read as a bool. A missing field, or a value of any other
    // kind, is failure.
    return success && success->isNumber() && success->asBool();
}

std::string CloudDriveHistoryDetailController::fromPathToPath() const {
    const auto type = dictInfo().find(std::string(HistoryUtil::kActionType));
    // A missing or non-number action type counts as 0, which falls through to the upload text.
    const auto action = type != dictInfo().end() && type->second.isNumber() ? type->second.asInteger() : 0;
    // Action 5 and action 4 have their own words, 3 reads as download, and any other value reads
    // as upload.
    if (action == 5)
        return localizedString("Delete");
    if (action == 4)
        return localizedString("CreateDir");
    auto client = stringAt(dictInfo(), HistoryUtil::kClientPath);
    // An empty client path shows as the root "/".
    if (client.empty())
        client = "/";
    const bool download = action == 3;
    // For example, action 3 with client path "docs" gives the localized Download and To words
    // before 'docs'.
    return localizedString(download ? "Download" : "Upload") + " " +
           localizedString(download ? "To" : "From") + " '" + client + "'";
}

std::string CloudDriveHistoryDetailController::textLabelValue(const Value& record) const {
    const Value::Dictionary empty;
    // A record that is not a dictionary is read as empty, so its row shows just " -- " and the
    // action.
    const auto& fields = record.isDictionary() ? record.asDictionary() : empty;
    // The row reads the relative path without edge slashes, then the action, then, only on
    // failure, the record's message.
    auto text = trimSlashes(stringAt(fields, HistoryUtil::kRelativePath)) + " -- " + fromPathToPath() + " ";
    if (!recordSucceeded(record))
        text += stringAt(fields, HistoryUtil::kMessage);
    return text;
}

std::optional<std::string> CloudDriveHistoryDetailController::titleForHeader(ui::TableView&, int) {
    // Every section's header is the server path from the file's dictionary, or empty when it is
    // missing.
    return stringAt(dictInfo(), HistoryUtil::kServerPath);
}

} // namespace vx
