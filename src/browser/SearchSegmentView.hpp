#pragma once

#include "browser/SegmentedControl.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace vx::browser {

// The header of a listing: the order segment ("Name", "Date", "Type", "Size", localised) and,
// when the screen supports search, a search field above it.
class SearchSegmentView : public platform::ui::View {
public:
    static constexpr double kSearchBarHeight = 44;

    SearchSegmentView(platform::ui::Rect frame, bool withSearchBar);
    std::string className() const override { return "SearchSegmentView"; }

    const std::shared_ptr<SegmentedControl>& segment() const { return segment_; }
    // Null without search.
    const std::shared_ptr<platform::ui::TextField>& searchBar() const { return searchBar_; }

private:
    std::shared_ptr<SegmentedControl> segment_;
    std::shared_ptr<platform::ui::TextField> searchBar_;
};

} // namespace vx::browser
