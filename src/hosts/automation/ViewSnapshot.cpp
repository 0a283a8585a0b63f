/*
 * Builds the view tree that the automation snapshot reports, and finds views for requests by
 * accessibility label or by a path of subview indices. snapshotView recurses through subviews,
 * reporting each view's frame in window coordinates along with the state worked out by the helpers
 * here. findByLabel and findByPath walk the same subview order, starting from the window.
 */
#include "hosts/automation/ViewSnapshot.hpp"

#include "platform/ui/Control.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include <charconv>

namespace vx::hosts::automation {

using platform::foundation::Value;
using namespace platform::ui;

namespace {

bool selectedState(const View& view) {
    // A switch reads as chosen while it is on, as a check box is checked.
    if (const auto* flip = dynamic_cast<const Switch*>(&view))
        return flip->isOn();
    // Any other control reports its selected flag and a table cell reports its selection; all
    // other views read as not selected.
    if (const auto* control = dynamic_cast<const Control*>(&view))
        return control->isSelected();
    if (const auto* cell = dynamic_cast<const TableViewCell*>(&view))
        return cell->isSelected();
    return false;
}

// Has the keyboard: the first responder itself, or the focused row of a list that has it.
bool focusedState(const View& view) {
    if (view.isFirstResponder())
        return true;
    // A cell counts as focused only when its direct superview is a table that is first responder
    // and that table's focused row is this cell's index path.
    const auto* table = dynamic_cast<const TableView*>(view.superview());
    if (!table || !table->isFirstResponder() || !dynamic_cast<const TableViewCell*>(&view))
        return false;
    return table->focusedRow() && table->indexPathForCell(static_cast<const TableViewCell*>(&view)) == table->focusedRow();
}

// Controls report their enabled flag; other views count as enabled when they accept user
// interaction.
bool enabledState(const View& view) {
    if (const auto* control = dynamic_cast<const Control*>(&view))
        return control->isEnabled();
    return view.isUserInteractionEnabled();
}

// A hidden or nearly transparent view (alpha below 0.01) is skipped together with its whole
// subtree, so a label inside an invisible branch is never found. Matches are collected depth-first
// in subview order.
void collectLabelled(View& view, std::string_view label, std::vector<View*>& out) {
    if (view.isHidden() || view.alpha() < 0.01)
        return;
    if (view.accessibilityLabel() == label)
        out.push_back(&view);
    for (const auto& sub : view.subviews())
        collectLabelled(*sub, label, out);
}

} // namespace

Value snapshotView(const View& view) {
    const Rect f = view.convertRect(view.bounds(), nullptr);
    Value::Array children;
    for (const auto& sub : view.subviews())
        children.push_back(snapshotView(*sub));
    return Value::Dictionary{
        {"class", view.className()},
        {"frame", Value::Array{f.x(), f.y(), f.width(), f.height()}},
        {"label", view.accessibilityLabel()},
        {"role", std::string(accessibilityRoleName(view.accessibilityRole()))},
        {"text", view.displayedText()},
        {"hidden", view.isHidden()},
        {"alpha", view.alpha()},
        {"enabled", enabledState(view)},
        {"selected", selectedState(view)},
        {"focused", focusedState(view)},
        {"children", std::move(children)},
    };
}

Value snapshotWindow(Window& window) {
    const ViewController* top = window.topViewController();
    return Value::Dictionary{{"screen", top ? top->nibName() : std::string()},
                             {"root", snapshotView(window)}};
}

View* findByLabel(Window& window, std::string_view label) {
    std::vector<View*> found;
    collectLabelled(window, label, found);
    // Drawing order: the last one found lies in front.
    return found.empty() ? nullptr : found.back();
}

View* findByPath(Window& window, std::string_view path) {
    View* view = &window;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        std::size_t index = 0;
        // Each part must be a whole decimal index below the current view's subview count, or the
        // lookup fails. For example, "0/2" is subview 2 of the window's first subview, and an
        // empty path gives the window.
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
        if (ec != std::errc() || end != part.data() + part.size() || index >= view->subviews().size())
            return nullptr;
        view = view->subviews()[index].get();
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return view;
}

} // namespace vx::hosts::automation
