/*
 * Builds the same-file question as a two-section table: section 0 holds one row with the
 * apply-to-all switch, and section 1 holds one row per offered choice, taken from kOptionKeys with
 * values 1 to 7 and thinned by removeValues_. viewDidLoad runs initParameter before the first
 * reload, so the rows exist when the table first asks for them, and a non-empty note becomes a
 * wrapped header view. A row tap, the cancel button or Escape each set isSelected_ and then call
 * the delegate's selectedIndex. The table's data source and delegate are cleared before the table
 * is dropped, both on unload and on destruction.
 */
#include "transfer/BluetoothPromptSameFileController.hpp"

#include "common/FileUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>
#include <cmath>

namespace vx {

namespace ui = platform::ui;
using platform::foundation::localizedString;

namespace {

// The note above the choices, as tall as its wrapped words are at whatever width the table has now:
// measured once, a note measured wide is cut short when the question shows narrower.
class NoteHeader : public ui::View {
public:
    // Margins in points: kMargin left and right of the label, and kTop above it. Nothing is added
    // below the text.
    static constexpr double kMargin = 15, kTop = 12;

    // Zero lines with word wrap lets the label grow to as many lines as the text needs. The clear,
    // non-opaque background lets the table show through.
    explicit NoteHeader(const std::string& note) {
        label_->setText(note);
        label_->setFont(ui::Font::systemFont(14));
        label_->setLineBreakMode(ui::LineBreakMode::WordWrap);
        label_->setNumberOfLines(0);
        label_->setBackgroundColor(ui::Color::clear());
        label_->setOpaque(false);
        addSubview(label_);
    }

    // The label's height is measured again from the current width on each pass. For example, a
    // 320-wide table gives a 290-wide label, and text measured 34 tall makes the view 46 tall.
    void layoutSubviews() override {
        const double width = std::max(0.0, bounds().width() - 2 * kMargin);
        const double height =
            ui::TextMeasurer::measure(label_->text(), label_->font(), {width, 0}, ui::LineBreakMode::WordWrap)
                .height;
        label_->setFrame({kMargin, kTop, width, height});
        // The frame is set only when its height differs from kTop plus the label's height. Its x,
        // y and width stay as the table set them.
        if (frame().height() != kTop + height)
            setFrame({frame().x(), frame().y(), frame().width(), kTop + height});
    }

private:
    // The label is made with an empty frame, and layoutSubviews gives it its real one.
    std::shared_ptr<ui::Label> label_ = std::make_shared<ui::Label>(ui::Rect());
};

} // namespace

BluetoothPromptSameFileController::BluetoothPromptSameFileController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

// The delegate pointer is not owned. It is nulled, and the table released, so neither keeps a
// pointer back to this object.
BluetoothPromptSameFileController::~BluetoothPromptSameFileController() {
    delegate_ = nullptr;
    releaseTable();
}

// Registers a factory under kNibName so the screen registry can build this controller by name. The
// name passed in becomes the nib name.
void BluetoothPromptSameFileController::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& name) {
        return std::make_shared<BluetoothPromptSameFileController>(name);
    });
}

void BluetoothPromptSameFileController::loadView() {
    AppOtherUIViewController::loadView();
    const auto& root = view();
    // The table fills the root view and resizes with it. This controller is both its data source
    // and its delegate, which is why releaseTable clears both.
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(tableView_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
}

void BluetoothPromptSameFileController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // initParameter must run before reloadData, so optionsArray_ and valuesArray_ are filled when
    // the table asks for rows.
    createCancel();
    initParameter();
    if (tableView_ && !note_.empty()) {
        // Above the choices, wrapped: a section's title is one line.
        auto header = std::make_shared<NoteHeader>(note_);
        // The header starts at the table's width with zero height. NoteHeader's own layout then
        // sets the height from its wrapped text.
        header->setFrame({0, 0, tableView_->bounds().width(), 0});
        tableView_->setTableHeaderView(header);
    }
    if (tableView_)
        tableView_->reloadData();
}

// After unload the table is gone, and the next loadView makes a new one.
void BluetoothPromptSameFileController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseTable();
}

// With no table this returns at once, so a second call, such as the destructor's after an unload,
// does nothing.
void BluetoothPromptSameFileController::releaseTable() {
    if (!tableView_)
        return;
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
    tableView_.reset();
}

void BluetoothPromptSameFileController::initParameter() {
    // Both arrays are rebuilt from scratch so they stay parallel: row i shows kOptionKeys[i] and
    // carries value i + 1, so row 0 is value 1 and row 6 is value 7.
    optionsArray_.clear();
    valuesArray_.clear();
    for (std::size_t i = 0; i < kOptionKeys.size(); ++i) {
        optionsArray_.push_back(localizedString(kOptionKeys[i]));
        valuesArray_.push_back(static_cast<std::int32_t>(i + 1));
    }
    // Last entry first; each removes the first row of its value, when there is one.
    for (auto it = removeValues_.rbegin(); it != removeValues_.rend(); ++it) {
        // Example: removeValues {0, 2, 4} first removes 4 (row 3), then 2 (row 1), and finds no 0.
        // That leaves values 1, 3, 5, 6, 7.
        const auto found = std::find(valuesArray_.begin(), valuesArray_.end(), *it);
        if (found == valuesArray_.end())
            continue;
        // The same position is erased from optionsArray_, so each text stays beside its value.
        const auto position = found - valuesArray_.begin();
        valuesArray_.erase(found);
        optionsArray_.erase(optionsArray_.begin() + position);
    }
    // A title set by the opener before load is kept; only an empty title gets the default.
    if (navigationItem().title().empty())
        navigationItem().setTitle(localizedString("FTPTransferSameFile"));
}

std::shared_ptr<ui::Switch> BluetoothPromptSameFileController::createswitchCtl() {
    // Each call makes a new switch showing the current isApplyToAll_, with a fixed frame in points
    // and tag 1.
    auto control = std::make_shared<ui::Switch>(ui::Rect(198, 12, 94, 27));
    control->setOn(isApplyToAll_);
    control->setTag(1);
    control->setAccessibilityLabel(localizedString("ApplyToAll"));
    control->addTarget(
        this, [this](ui::Control& sender) { switchAction(static_cast<ui::Switch&>(sender)); },
        ui::ControlEventValueChanged);
    return control;
}

void BluetoothPromptSameFileController::switchAction(ui::Switch& control) {
    // The state is kept here, so the next report carries it and a newly made switch starts from
    // it.
    isApplyToAll_ = control.isOn();
}

void BluetoothPromptSameFileController::cancelAct() {
    // A cancel reports index -1 and no value, together with the switch state as it stands.
    selectedIndex(-1, std::nullopt);
}

void BluetoothPromptSameFileController::selectedIndex(int index, std::optional<std::int32_t> value) {
    // isSelected_ is set before the delegate is called, and even when there is no delegate, so the
    // delegate already sees it true.
    isSelected_ = true;
    if (delegate_)
        delegate_->selectedIndex(index, value, isApplyToAll_);
}

void BluetoothPromptSameFileController::closedWithoutChoice() {
    // This holds a shared pointer to the controller, so it outlives the delegate call even if the
    // opener releases it there.
    const auto keep = shared_from_this();
    // Closing without a choice reports kSkipValue with apply-to-all off. The index is the skip
    // row's position, or -1 when that value was removed from the choices.
    const auto skip = std::find(valuesArray_.begin(), valuesArray_.end(), kSkipValue);
    isSelected_ = true;
    if (delegate_)
        delegate_->selectedIndex(skip == valuesArray_.end() ? -1 : static_cast<int>(skip - valuesArray_.begin()),
                                 kSkipValue, false);
}

bool BluetoothPromptSameFileController::keyCommand(const ui::KeyEvent& key) {
    // Escape closes the question as a click outside its popover does, not as its cancel button.
    if (key.key != ui::Key::Escape)
        return AppOtherUIViewController::keyCommand(key);
    // Escape is consumed here; every other key goes to the base class.
    closedWithoutChoice();
    return true;
}

int BluetoothPromptSameFileController::numberOfRows(ui::TableView&, int section) {
    // Section 0 is the single switch row; section 1 lists the choices.
    return section == 0 ? 1 : static_cast<int>(optionsArray_.size());
}

std::shared_ptr<ui::TableViewCell>
BluetoothPromptSameFileController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Cells are shared between sections, so each branch sets or clears the accessory view. A row
    // outside optionsArray_ is returned without new text.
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
    // Section 0 has no title. The choices are headed by the file name from filepath_, which
    // setQuestion also sets.
    if (section == 0)
        return std::nullopt;
    return FileUtil::getFileName(filepath_);
}

std::optional<double> BluetoothPromptSameFileController::heightForRow(ui::TableView& table, const ui::IndexPath&) {
    // Above the rows: the note, a gap before each section and after the last, the file's name.
    const auto& header = table.tableHeaderView();
    // Three gaps are counted: before section 0, before section 1, and after it. The row count is
    // the switch row plus each choice.
    const double above = (header ? header->frame().height() : 0) + 3 * ui::TableView::groupedSectionGap +
                         ui::TableView::groupedHeaderHeight;
    const double rows = 1 + static_cast<double>(optionsArray_.size());
    // The space is split evenly, so a short table shrinks rows but never below kCompactRowHeight,
    // and a tall one never grows them past kRowHeight.
    return std::clamp(std::floor((table.bounds().height() - above) / rows), kCompactRowHeight, kRowHeight);
}

void BluetoothPromptSameFileController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    // Only in-range rows of section 1 report a choice; a tap on the switch row does nothing here.
    if (indexPath.section != 1 || indexPath.row < 0 || indexPath.row >= static_cast<int>(valuesArray_.size()))
        return;
    selectedIndex(indexPath.row, valuesArray_[static_cast<std::size_t>(indexPath.row)]);
}

} // namespace vx
