#include "browser/SearchSegmentView.hpp"

#include "platform/foundation/StringTable.hpp"

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;

SearchSegmentView::SearchSegmentView(ui::Rect frame, bool withSearchBar) : View(frame) {
    double top = 0;
    if (withSearchBar) {
        searchBar_ = std::make_shared<ui::TextField>(ui::Rect(0, 0, frame.size.width, kSearchBarHeight));
        searchBar_->setAutoresizingMask(ui::FlexibleWidth);
        searchBar_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        addSubview(searchBar_);
        top = kSearchBarHeight;
    }
    segment_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{localizedString("Name"), localizedString("Date"), localizedString("Type"),
                                 localizedString("Size")},
        ui::Rect(8, top + 4, frame.size.width - 16, frame.size.height - top - 8));
    segment_->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(segment_);
}

} // namespace vx::browser
