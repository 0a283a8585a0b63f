/*
 * Two table screens over the saved transfer history. The list screen orders the history file paths
 * by modification time, newest first. A row tap asks the screen registry for the detail screen by
 * name, hands it the file's full path and pushes it. The detail screen reads that one file, takes
 * its record array, counts successes and skips, and keeps in records_ only what the three-button
 * filter admits. The path must be set before the detail's view loads, because its viewDidLoad runs
 * configureSections through the base.
 */
#include "transfer/BluetoothHistoryController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/ShownText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "shell/ControlUtil.hpp"
#include "transfer/session/BluetoothUtil.hpp"
#include "transfer/session/TransferSession.hpp"
#include "transfer/session/receive/ItemReceipt.hpp"

#include <algorithm>
#include <filesystem>

namespace vx {

namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::foundation::localizedString;
using platform::foundation::Value;

namespace {

// Item paths came from a peer too; a path gets more room than a name.
constexpr std::size_t kShownPathCharacters = 255;

// Empty for a missing key or a value of another type, so callers need no checks of their own.
std::string stringOf(const Value* value) {
    return value && value->isString() ? value->asString() : std::string();
}

// One bold 15-point font for drawing and for measuring a record's text, so the height heightForRow
// computes fits the text cellForRow sets.
const ui::Font& recordFont() {
    static const ui::Font font = ui::Font::boldSystemFont(15);
    return font;
}

// The filter's three buttons share the bar's width whatever width the bar is given, so that none
// is cut off when the screen is shown narrower or wider than it was made. Each is as wide as its
// title and an equal share of the room left, so that a phone's third of the width need not hold
// "Successful(857)"; titles too long for the bar even so all take a smaller size.
class SegmentBar : public ui::View {
public:
    using View::View;
    void layoutSubviews() override {
        static constexpr double kTitleSize = 15, kSmallestTitleSize = 10, kTitleMargin = 6;
        const auto& buttons = subviews();
        if (buttons.empty())
            return;
        const double room = bounds().width();
        double size = kTitleSize;
        std::vector<double> natural;
        double total = 0;
        // Starts at 15 points and goes down one point at a time. It stops at the first size where
        // every title plus 6 points of margin on each side fits, or at 10 points even if they
        // still overflow; a subview that is not a button counts as its 12 points of margin only.
        for (;; size -= 1) {
            natural.clear();
            total = 0;
            for (const auto& view : buttons) {
                const auto* button = dynamic_cast<const ui::Button*>(view.get());
                const double title =
                    button ? ui::TextMeasurer::measure(button->currentTitle(), ui::Font::boldSystemFont(size),
                                                       {}, ui::LineBreakMode::Clip)
                                 .width
                           : 0;
                natural.push_back(title + 2 * kTitleMargin);
                total += natural.back();
            }
            if (total <= room || size <= kSmallestTitleSize)
                break;
        }
        // Leftover room is shared equally: in a 300-point bar, natural widths 60, 90 and 70 each
        // gain 80/3, giving 86.7, 116.7 and 96.7. If even 10 points overflows, every width is
        // scaled instead, e.g. 400 in 320 by 0.8. Either way the buttons end exactly at the bar's
        // width.
        const double extra = total < room ? (room - total) / static_cast<double>(buttons.size()) : 0;
        const double squeeze = total > room ? room / total : 1;
        double x = 0;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const double width = natural[i] * squeeze + extra;
            buttons[i]->setFrame(ui::Rect(x, 0, width, bounds().height()));
            x += width;
            // The font is replaced only when its size differs, so layout passes that change
            // nothing leave the buttons as they are.
            if (auto* button = dynamic_cast<ui::Button*>(buttons[i].get());
                button && button->titleFont().pointSize != size)
                button->setTitleFont(ui::Font::boldSystemFont(size));
        }
    }
};

} // namespace

BluetoothHistoryController::BluetoothHistoryController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

BluetoothHistoryController::~BluetoothHistoryController() {
    releaseTable();
}

// Lets didSelectRow create the detail screen by name; each factory passes the registered name on
// as the nib name.
void BluetoothHistoryController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    registry.registerScreen(std::string(kNibName), [](const std::string& name) {
        return std::make_shared<BluetoothHistoryController>(name);
    });
    registry.registerScreen(
        std::string(BluetoothHistoryDetailController::kDetailNibName),
        [](const std::string& name) { return std::make_shared<BluetoothHistoryDetailController>(name); });
}

void BluetoothHistoryController::loadView() {
    AppOtherUIViewController::loadView();
    const auto& root = view();
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(tableView_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
}

void BluetoothHistoryController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    navigationItem().setRightBarButtonItem(shell::ControlUtil::createSystemBarButtonItemTitle(
        localizedString("Clear"), [this] { ClearHistory(); }, this));
    // loadData is virtual: here it adds Cancel on phones, titles the screen and reads the files;
    // the detail screen overrides it to read its one file only.
    loadData();
    if (ui::Application::sharedApplication().isPad())
        setContentSizeForViewInPopover(ui::Size{500, 500});
    if (tableView_)
        tableView_->reloadData();
}

void BluetoothHistoryController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseTable();
}

// The table was added to the root view, so dropping tableView_ need not end it; clearing its data
// source and delegate first stops it calling into this controller. A second call finds no table
// and does nothing, so both the destructor and viewDidUnload can call it.
void BluetoothHistoryController::releaseTable() {
    if (!tableView_)
        return;
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
    tableView_.reset();
}

void BluetoothHistoryController::loadData() {
    if (!ui::Application::sharedApplication().isPad())
        createCancel();
    setTitle(localizedString("History"));
    configureSections();
}

void BluetoothHistoryController::configureSections() {
    // With an error code, last_write_time gives file_time_type::min() for a file it cannot read,
    // so such files sort last; stable_sort keeps equal times in the order getActionHistoryFiles
    // returned them.
    std::vector<std::pair<fs::file_time_type, std::string>> dated;
    for (auto& file : BluetoothUtil::getActionHistoryFiles()) {
        std::error_code ec;
        dated.emplace_back(fs::last_write_time(file, ec), std::move(file));
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    files_.clear();
    for (auto& [time, file] : dated)
        files_.push_back(std::move(file));
}

void BluetoothHistoryController::reloadData() {
    configureSections();
    if (tableView_)
        tableView_->reloadData();
}

void BluetoothHistoryController::ClearHistory() {
    removeAllHistory();
    reloadData();
}

void BluetoothHistoryController::removeHistoryFile(const std::string& path) {
    BluetoothUtil::removeActionHistoryByPlist(path);
}

void BluetoothHistoryController::removeAllHistory() {
    BluetoothUtil::removeActionHistoryAll();
}

std::string_view BluetoothHistoryController::detailNibName() const {
    return BluetoothHistoryDetailController::kDetailNibName;
}

std::string BluetoothHistoryController::displayname(const std::string& path) {
    // The folder is named after the peer's own name, which may predate any cleaning.
    return platform::foundation::oneLineText(
        CommonUtil::getFileName(CommonUtil::getFileDirectory(CommonUtil::getFileDirectory(path))));
}

int BluetoothHistoryController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(files_.size());
}

std::shared_ptr<ui::TableViewCell> BluetoothHistoryController::cellForRow(ui::TableView& table,
                                                                          const ui::IndexPath& indexPath) {
    // Rows outside files_ get the cell with its disclosure mark but no new text; the subtitle is
    // the file's name without its extension.
    auto cell = table.dequeueReusableCell("ListCell", ui::TableViewCellStyle::Subtitle);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(files_.size()))
        return cell;
    const auto& path = files_[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel()->setText(displayname(path));
    cell->detailTextLabel()->setText(CommonUtil::getFileNameNoExtension(path));
    return cell;
}

void BluetoothHistoryController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                    const ui::IndexPath& indexPath) {
    // Only a delete for an existing row removes anything. The list is then read again from the
    // store rather than trimmed.
    if (style != ui::TableViewCellEditingStyle::Delete || indexPath.row < 0 ||
        indexPath.row >= static_cast<int>(files_.size()))
        return;
    removeHistoryFile(files_[static_cast<std::size_t>(indexPath.row)]);
    reloadData();
}

void BluetoothHistoryController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(files_.size()))
        return;
    const auto& path = files_[static_cast<std::size_t>(indexPath.row)];
    // The virtual detailNibName lets a subclass open its own detail screen. If the registry gives
    // something other than a detail controller, or there is no navigation controller, the tap does
    // nothing.
    auto screen = std::dynamic_pointer_cast<BluetoothHistoryDetailController>(
        ui::ScreenRegistry::shared().make(std::string(detailNibName())));
    if (!screen || !navigationController())
        return;
    // Set before the screen's view loads, since its viewDidLoad reads fullpath_ through
    // configureSections.
    screen->setFullpath(path);
    screen->setTitle(displayname(path));
    navigationController()->pushViewController(screen, true);
}

// ---- detail ----

BluetoothHistoryDetailController::BluetoothHistoryDetailController(std::string nibName)
    : BluetoothHistoryController(std::move(nibName)) {}

// The base run adds Clear and reads the file before any filter exists, so the counts cover every
// record. Clear is then taken away, and loadSegment builds its titles from those counts.
void BluetoothHistoryDetailController::viewDidLoad() {
    BluetoothHistoryController::viewDidLoad();
    navigationItem().setRightBarButtonItem(nullptr);
    loadSegment();
}

std::optional<Value::Dictionary>
BluetoothHistoryDetailController::readHistory(const std::string& path) const {
    return BluetoothUtil::getActionHistoryByFullPath(path);
}

std::string_view BluetoothHistoryDetailController::listKey() const {
    return BluetoothUtil::kHistoryList;
}

// Only a numeric success flag counts; a missing key or a value of another type reads as a failure.
bool BluetoothHistoryDetailController::isSuccessTransfer(const Value& record) {
    const auto* success = record.find(std::string(BluetoothUtil::kIsSuccess));
    return success && success->isNumber() && success->asBool();
}

void BluetoothHistoryDetailController::configureSections() {
    // A vanished or unreadable file shows as a transfer without items.
    dictInfo_ = readHistory(fullpath_).value_or(Value::Dictionary{});
    // A missing list key, or a value that is not an array, leaves the list empty, so total_ is 0
    // and the titles show no counts.
    Value::Array list;
    if (const auto found = dictInfo_.find(std::string(listKey()));
        found != dictInfo_.end() && found->second.isArray())
        list = found->second.asArray();
    total_ = list.size();
    successTotal_ = 0;
    skippedTotal_ = 0;
    records_.clear();
    for (auto& record : list) {
        const bool success = recordSucceeded(record);
        const bool skipped = !success && recordSkipped(record);
        // Before the bar exists, and under All, every record is kept and tallied. Under Successful
        // (1) only successes are kept; under Failed (2) only records neither successful nor
        // skipped, so skipped items show only under All. Under 1 or 2, successTotal_ and
        // skippedTotal_ stay 0 while total_ still counts every record.
        if (!segmentLoaded_ || segment_ == 0) {
            successTotal_ += success ? 1 : 0;
            skippedTotal_ += skipped ? 1 : 0;
            records_.push_back(std::move(record));
        } else if (!skipped && (segment_ == 1) == success) {
            records_.push_back(std::move(record));
        }
    }
}

bool BluetoothHistoryDetailController::recordSkipped(const Value& record) const {
    // A missing or non-string outcome is passed on as an empty token.
    return receive::endingOfToken(stringOf(record.find(std::string(BluetoothUtil::kOutcome)))) ==
           receive::Ending::Skipped;
}

void BluetoothHistoryDetailController::loadSegment() {
    // Three buttons stand in for the segmented filter; the titles keep the first counts.
    const double height = ui::Application::sharedApplication().isPad() ? 48 : 40;
    const double width = view()->bounds().width();
    auto bar = std::make_shared<SegmentBar>(ui::Rect(0, 0, width, height));
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    segments_.clear();
    const std::string titles[] = {totalString(), successString(), failedString()};
    for (int i = 0; i < 3; ++i) {
        auto button = ui::Button::withType(ui::ButtonType::RoundedRect);
        // Each button first takes an equal third of the width; the bar's layout below replaces
        // these frames and title sizes.
        button->setFrame(ui::Rect(width / 3 * i, 0, width / 3, height));
        button->setTitle(titles[i]);
        button->setSelected(i == 0);
        // Each handler carries its own index, so the buttons select filters 0, 1 and 2 in order.
        button->addTarget(
            this, [this, i](ui::Control&) { segmentAction(i); }, ui::ControlEventTouchUpInside);
        bar->addSubview(button);
        segments_.push_back(button);
    }
    // The titles' size is chosen as the bar lays its buttons out.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    segmentLoaded_ = true;
    if (tableView_)
        tableView_->setTableHeaderView(bar);
}

// Out-of-range indices are ignored. Otherwise only the chosen button is marked, and the records
// are read again from the file under the new filter.
void BluetoothHistoryDetailController::segmentAction(int index) {
    if (index < 0 || index > 2)
        return;
    segment_ = index;
    for (std::size_t i = 0; i < segments_.size(); ++i)
        segments_[i]->setSelected(static_cast<int>(i) == index);
    reloadData();
}

std::string BluetoothHistoryDetailController::totalString() const {
    // With no records the title is the bare word; with 12 records it reads All(12).
    return total_ ? localizedString("All") + "(" + std::to_string(total_) + ")" : localizedString("All");
}

std::string BluetoothHistoryDetailController::successString() const {
    return total_ ? localizedString("Successful") + "(" + std::to_string(successTotal_) + ")"
                  : localizedString("Successful");
}

std::string BluetoothHistoryDetailController::failedString() const {
    // Failed counts what is neither successful nor skipped: 10 records with 6 successful and 1
    // skipped give Failed(3).
    return total_ ? localizedString("Failed") + "(" + std::to_string(total_ - successTotal_ - skippedTotal_) +
                        ")"
                  : localizedString("Failed");
}

// The server path is preferred, then the client path. A missing, non-string or empty value is
// passed over, and with neither the header shows /.
std::string BluetoothHistoryDetailController::getServerClientPath() const {
    for (auto key : {BluetoothUtil::kServerPath, BluetoothUtil::kClientPath}) {
        const auto found = dictInfo_.find(std::string(key));
        if (found != dictInfo_.end() && found->second.isString() && !found->second.asString().empty())
            return found->second.asString();
    }
    return "/";
}

std::string BluetoothHistoryDetailController::textLabelValue(const Value& record) const {
    const auto type = dictInfo_.find(std::string(BluetoothUtil::kActionType));
    // Only an action type of the number 1 reads as a receive; anything else, a missing type
    // included, reads as a send.
    const bool received = type != dictInfo_.end() && type->second.isNumber() && type->second.asInteger() == 1;
    std::string path = stringOf(record.find(std::string(BluetoothUtil::kActionPath)));
    const std::string name = stringOf(record.find(std::string(BluetoothUtil::kItemName)));
    // Path and name are joined with one slash: docs and a.txt, docs and /a.txt, or docs/ and
    // /a.txt all give docs/a.txt. name.front() is read only after the empty check.
    if (!name.empty()) {
        if (!path.empty() && path.back() != '/' && name.front() != '/')
            path += '/';
        path += (!path.empty() && path.back() == '/' && name.front() == '/') ? name.substr(1) : name;
    }
    // A receive reads Receive To '…' and a send reads Send From '…', with the path passed to
    // oneLineText with the 255-character allowance.
    std::string text = localizedString(received ? "Receive" : "Send") + " " +
                       localizedString(received ? "To" : "From") + " '" +
                       platform::foundation::oneLineText(path, kShownPathCharacters) + "'";
    // How the item ended, where the record says it (one filed before that does not).
    if (const auto ending =
            receive::endingOfToken(stringOf(record.find(std::string(BluetoothUtil::kOutcome)))))
        text +=
            ": " + platform::foundation::oneLineText(
                       TransferSession::outcomeInWords(
                           {*ending, stringOf(record.find(std::string(BluetoothUtil::kOutcomeName))), {}}),
                       kShownPathCharacters);
    return text;
}

int BluetoothHistoryDetailController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(records_.size());
}

std::shared_ptr<ui::TableViewCell>
BluetoothHistoryDetailController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Text wraps over as many lines as it needs, in the font heightForRow measures with; rows
    // outside records_ get the styled cell without text.
    auto cell = table.dequeueReusableCell("ListCell", ui::TableViewCellStyle::Default);
    cell->textLabel()->setLineBreakMode(ui::LineBreakMode::WordWrap);
    cell->textLabel()->setNumberOfLines(0);
    cell->textLabel()->setFont(recordFont());
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(records_.size()))
        return cell;
    const auto& record = records_[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel()->setText(textLabelValue(record));
    // A skip its user chose has no mark: it neither arrived nor failed.
    cell->imageView()->setImage(recordSucceeded(record) ? platform::graphics::Image::imageNamed("select.png")
                                : recordSkipped(record)
                                    ? nullptr
                                    : platform::graphics::Image::imageNamed("delete.png"));
    return cell;
}

std::optional<double> BluetoothHistoryDetailController::heightForRow(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
    // Rows outside records_, and rows with empty text, get a 20-point row.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(records_.size()))
        return 20.0;
    const std::string text = textLabelValue(records_[static_cast<std::size_t>(indexPath.row)]);
    if (text.empty())
        return 20.0;
    // The text's width in a row of this table: the cell leaves room for the mark and its margins.
    const auto mark = platform::graphics::Image::imageNamed("select.png");
    // A 320-point table with a 24-point-wide mark leaves 276 points for text, and a text 54 points
    // high there gives a 74-point row. The width is kept at least 1 so that a very narrow table
    // can still be measured.
    const double textWidth = table.bounds().width() - (mark ? mark->width() : 0) - 20;
    return ui::TextMeasurer::measure(text, recordFont(), {std::max(textWidth, 1.0), 0},
                                     ui::LineBreakMode::WordWrap)
               .height +
           20;
}

// Every section's header is the transfer's server or client path.
std::optional<std::string> BluetoothHistoryDetailController::titleForHeader(ui::TableView&, int) {
    return getServerClientPath();
}

// No detail row can be deleted; with answersCommitEditing false, a swipe removes nothing.
ui::TableViewCellEditingStyle BluetoothHistoryDetailController::editingStyleForRow(ui::TableView&,
                                                                                   const ui::IndexPath&) {
    return ui::TableViewCellEditingStyle::None;
}

} // namespace vx
