/*
 * Shows the peer picker as a modal panel over the key window and keeps it in step with a
 * PeerPickerController. present builds the panel once: a dimming shade around a centered box
 * holding the title, a table of the controller's rows, an advice label over the table's area, a
 * status line, a code line and Cancel. It then keeps the views in members. reload copies the
 * controller's texts into them, and remove detaches the table and takes the shade down. As the
 * table's data source and delegate, the view reads rows from the controller on each query and
 * passes taps on to it.
 */
#include "platform/peer/picker/PeerPickerView.hpp"

#include "platform/peer/picker/PeerPickerController.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/DimmingView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/PanelView.hpp"
#include "platform/ui/Style.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "platform/ui/Window.hpp"

namespace vx::platform::peer {

using namespace ui;

namespace {

// Panel geometry in points; labels are inset 16 on each side, hence the width minus 32 below.
constexpr double kWidth = 280;
constexpr double kRowHeight = 44;
constexpr double kStatusHeight = 52;
constexpr double kCodeHeight = 30;
constexpr double kButtonHeight = 44;

// Zero lines means no line limit: the label wraps words as far as its frame allows, centered on a
// clear background.
std::shared_ptr<Label> panelLabel(Font font, Rect frame) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextAlignment(TextAlignment::Center);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setBackgroundColor(Color::clear());
    label->setOpaque(false);
    label->setFrame(frame);
    return label;
}

} // namespace

PeerPickerView::PeerPickerView(PeerPickerController& picker) : picker_(picker) {}

PeerPickerView::~PeerPickerView() {
    remove();
}

void PeerPickerView::present() {
    if (shade_)
        return;
    Window* window = Application::sharedApplication().keyWindow();
    // With no key window nothing is built and every member stays null, so reload and remove then
    // return at once.
    if (!window)
        return;
    const Rect area = window->bounds();
    auto shade = std::make_shared<DimmingView>(area, style::dimming());
    auto box = std::make_shared<PanelView>("GKPeerPickerView");
    // The y cursor runs down the panel and ends as its height: 16, then 50 after the title, 226
    // after four rows of 44, then 278, 308 and 352 after Cancel.
    double y = 16;
    auto title = panelLabel(Font::boldSystemFont(17), {16, y, kWidth - 32, 22});
    title->setText(std::string(titleText));
    box->addSubview(title);
    y += 22 + 12;

    box->addSubview(PanelView::hairline({0, y, kWidth, 0.5}));
    auto table = std::make_shared<TableView>(Rect{0, y, kWidth, kRowHeight * visibleRows});
    table->setRowHeight(kRowHeight);
    table->setDataSource(this);
    table->setDelegate(this);
    box->addSubview(table);
    // The advice label covers the table's frame, inset 8 at top and bottom, so either of the two
    // can stand in the other's place.
    auto advice = panelLabel(Font::systemFont(15), {16, y + 8, kWidth - 32, kRowHeight * visibleRows - 16});
    advice->setTextColor(style::secondaryText());
    advice->setHidden(true);
    box->addSubview(advice);
    y += kRowHeight * visibleRows;

    box->addSubview(PanelView::hairline({0, y, kWidth, 0.5}));
    auto status = panelLabel(Font::systemFont(13), {16, y + 4, kWidth - 32, kStatusHeight - 8});
    status->setTextColor(style::secondaryText());
    box->addSubview(status);
    y += kStatusHeight;
    // The code to compare, in the type the other side's alert title has: read at a glance.
    auto code = panelLabel(Font::boldSystemFont(17), {16, y - 8, kWidth - 32, kCodeHeight - 4});
    code->setHidden(true);
    box->addSubview(code);
    y += kCodeHeight;

    box->addSubview(PanelView::hairline({0, y, kWidth, 0.5}));
    auto cancel =
        PanelView::button(std::string(cancelTitle), style::tint(), true, {0, y, kWidth, kButtonHeight});
    // The picker may go (and this view with it) while Cancel runs: the action holds it by a weak link.
    const std::weak_ptr<PeerPickerController> weak = picker_.weak_from_this();
    cancel->addTarget(
        this,
        [weak](Control&) {
            if (const auto picker = weak.lock())
                picker->tapCancel();
        },
        ControlEventTouchUpInside);
    box->addSubview(cancel);
    y += kButtonHeight;
    // Escape cancels the chooser as its Cancel does.
    shade->setEscapeAction([weak] {
        if (const auto picker = weak.lock())
            picker->tapCancel();
    });

    // Centered in the window but never nearer than 20 to its top: a 600-high window puts the
    // 352-high panel at 124, a 300-high one at 20.
    box->setFrame({(area.width() - kWidth) / 2, std::max(20.0, (area.height() - y) / 2), kWidth, y});
    box->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin |
                             FlexibleBottomMargin);
    shade->addSubview(box);
    // Members are set only once the whole tree is built, so a set shade_ means every other member
    // is set too.
    shade_ = shade;
    table_ = table;
    status_ = status;
    advice_ = advice;
    code_ = code;
    cancel_ = cancel;
    window->addSubviewInLayer(shade, WindowLayer::Panel);
    reload();
}

void PeerPickerView::reload() {
    if (!shade_)
        return;
    const std::string code = picker_.invitationCode();
    // With an invitation code, the status shows only its lead and the code gets a line of its own;
    // without one, the full status text.
    status_->setText(code.empty() ? picker_.statusText() : picker_.statusLead());
    code_->setText(code.empty() ? std::string() : "Code " + code);
    code_->setHidden(code.empty());
    // In the empty list's place: its lines would run through the words.
    advice_->setText(picker_.advice());
    advice_->setHidden(picker_.advice().empty());
    // Advice and table never show together: any advice hides the table.
    table_->setHidden(!picker_.advice().empty());
    table_->reloadData();
}

void PeerPickerView::remove() {
    if (!shade_)
        return;
    // shade_ is emptied first, so a reload or remove reached during the teardown returns early.
    const auto shade = std::move(shade_);
    shade_.reset();
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
    table_.reset();
    status_.reset();
    advice_.reset();
    code_.reset();
    cancel_.reset();
    shade->removeFromSuperview();
}

int PeerPickerView::numberOfRows(TableView&, int) {
    return static_cast<int>(picker_.rows().size());
}

std::shared_ptr<TableViewCell> PeerPickerView::cellForRow(TableView& table, const IndexPath& indexPath) {
    static const std::string kCell = "PeerCell";
    auto cell = table.dequeueReusableCell(kCell);
    if (!cell)
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCell);
    const auto& rows = picker_.rows();
    const auto index = static_cast<std::size_t>(indexPath.row);
    // An index past the controller's rows gets an empty cell instead of reading out of range.
    cell->textLabel()->setText(index < rows.size() ? rows[index].displayName : std::string());
    return cell;
}

void PeerPickerView::didSelectRow(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, false);
    // A negative row is dropped here because the cast would wrap it to a huge index.
    if (indexPath.row >= 0)
        picker_.tapRowAtIndex(static_cast<std::size_t>(indexPath.row));
}

} // namespace vx::platform::peer
