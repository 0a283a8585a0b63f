#include "transfer/BluetoothPromptSameFileController.hpp"

#include "common/FileUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>

namespace vx {

namespace ui = platform::ui;
using platform::foundation::localizedString;

BluetoothPromptSameFileController::BluetoothPromptSameFileController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

BluetoothPromptSameFileController::~BluetoothPromptSameFileController() {
    delegate_ = nullptr;
    releaseTable();
}

void BluetoothPromptSameFileController::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& name) {
        return std::make_shared<BluetoothPromptSameFileController>(name);
    });
}

void BluetoothPromptSameFileController::loadView() {
    AppOtherUIViewController::loadView();
    const auto& root = view();
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(tableView_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
}

void BluetoothPromptSameFileController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    createCancel();
    initParameter();
    if (tableView_ && !note_.empty()) {
        // Above the choices, wrapped: a section's title is one line.
        const double width = tableView_->bounds().width() - 30;
        const auto font = ui::Font::systemFont(14);
        const double height = ui::TextMeasurer::measure(note_, font, {width, 0}, ui::LineBreakMode::WordWrap).height;
        auto label = std::make_shared<ui::Label>(ui::Rect(15, 12, width, height));
        label->setText(note_);
        label->setFont(font);
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        label->setNumberOfLines(0);
        label->setBackgroundColor(ui::Color::clear());
        label->setOpaque(false);
        label->setAutoresizingMask(ui::FlexibleWidth);
        auto header = std::make_shared<ui::View>(ui::Rect(0, 0, tableView_->bounds().width(), height + 12));
        header->addSubview(label);
        tableView_->setTableHeaderView(header);
    }
    if (tableView_)
        tableView_->reloadData();
}

void BluetoothPromptSameFileController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseTable();
}

void BluetoothPromptSameFileController::releaseTable() {
    if (!tableView_)
        return;
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
    tableView_.reset();
}

void BluetoothPromptSameFileController::initParameter() {
    optionsArray_.clear();
    valuesArray_.clear();
    for (std::size_t i = 0; i < kOptionKeys.size(); ++i) {
        optionsArray_.push_back(localizedString(kOptionKeys[i]));
        valuesArray_.push_back(static_cast<std::int32_t>(i + 1));
    }
    // Last entry first; each removes the first row of its value, when there is one.
    for (auto it = removeValues_.rbegin(); it != removeValues_.rend(); ++it) {
        const auto found = std::find(valuesArray_.begin(), valuesArray_.end(), *it);
        if (found == valuesArray_.end())
            continue;
        const auto position = found - valuesArray_.begin();
        valuesArray_.erase(found);
        optionsArray_.erase(optionsArray_.begin() + position);
    }
    if (navigationItem().title().empty())
        navigationItem().setTitle(localizedString("FTPTransferSameFile"));
}

std::shared_ptr<ui::Switch> BluetoothPromptSameFileController::createswitchCtl() {
    auto control = std::make_shared<ui::Switch>(ui::Rect(198, 12, 94, 27));
    control->setOn(isApplyToAll_);
    control->setTag(1);
    control->addTarget(
        this, [this](ui::Control& sender) { switchAction(static_cast<ui::Switch&>(sender)); },
        ui::ControlEventValueChanged);
    return control;
}

void BluetoothPromptSameFileController::switchAction(ui::Switch& control) {
    isApplyToAll_ = control.isOn();
}

void BluetoothPromptSameFileController::cancelAct() {
    selectedIndex(-1, std::nullopt);
}

void BluetoothPromptSameFileController::selectedIndex(int index, std::optional<std::int32_t> value) {
    isSelected_ = true;
    if (delegate_)
        delegate_->selectedIndex(index, value, isApplyToAll_);
}

int BluetoothPromptSameFileController::numberOfRows(ui::TableView&, int section) {
    return section == 0 ? 1 : static_cast<int>(optionsArray_.size());
}

std::shared_ptr<ui::TableViewCell>
BluetoothPromptSameFileController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("Cell", ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    cell->textLabel()->setFont(ui::Font::boldSystemFont(15));
    if (indexPath.section == 0) {
        cell->textLabel()->setText(localizedString("ApplyToAll"));
        cell->setAccessoryView(createswitchCtl());
    } else if (indexPath.row >= 0 && indexPath.row < static_cast<int>(optionsArray_.size())) {
        cell->textLabel()->setText(optionsArray_[static_cast<std::size_t>(indexPath.row)]);
        cell->setAccessoryView(nullptr);
    }
    return cell;
}

std::optional<std::string> BluetoothPromptSameFileController::titleForHeader(ui::TableView&, int section) {
    if (section == 0)
        return std::nullopt;
    return FileUtil::getFileName(filepath_);
}

void BluetoothPromptSameFileController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.section != 1 || indexPath.row < 0 || indexPath.row >= static_cast<int>(valuesArray_.size()))
        return;
    selectedIndex(indexPath.row, valuesArray_[static_cast<std::size_t>(indexPath.row)]);
}

} // namespace vx
