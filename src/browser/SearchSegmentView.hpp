#pragma once

#include "browser/SegmentedControl.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace vx::browser {

// What the listing hears from its search bar; every operation optional.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing() { return true; }
    virtual void searchBarTextDidBeginEditing() {}
    virtual bool searchBarShouldEndEditing() { return true; }
    // The text as it will read after the change.
    virtual void searchBarTextDidChange(const std::string& /*text*/) {}
    virtual void searchBarSearchButtonClicked() {}
    virtual void searchBarCancelButtonClicked() {}
};

// The header of a listing: the order segment ("Name", "Date", "Type", "Size", localised) and,
// when the screen supports search, a search field above it.
class SearchSegmentView : public platform::ui::View, private platform::ui::TextFieldDelegate {
public:
    static constexpr double kSearchBarHeight = 44;

    SearchSegmentView(platform::ui::Rect frame, bool withSearchBar);
    std::string className() const override { return "SearchSegmentView"; }

    const std::shared_ptr<SegmentedControl>& segment() const { return segment_; }
    // Null without search.
    const std::shared_ptr<platform::ui::TextField>& searchBar() const { return searchBar_; }
    // Not owned.
    void setSearchDelegate(SearchBarDelegate* delegate) { searchDelegate_ = delegate; }
    bool showsCancelButton() const { return showsCancelButton_; }
    void setShowsCancelButton(bool shows) { showsCancelButton_ = shows; }
    // The user taps the bar's cancel button (shown while editing).
    void tapCancelButton();
    // On the phone the last segment ("Size") is this wide: a quarter of the header plus 20.
    double getLastSize() const;
    void layoutSubviews() override;
    void draw(platform::ui::Painter& painter, platform::ui::Rect dirty) override;

private:
    // The magnifier's room at the left of the well.
    static constexpr double kMagnifierSpace = 28;
    // The search field's rounded well in a header this wide.
    static platform::ui::Rect searchWell(double width);
    void widenLastSegment();
    bool textFieldShouldBeginEditing(platform::ui::TextField&) override;
    void textFieldDidBeginEditing(platform::ui::TextField&) override;
    bool textFieldShouldEndEditing(platform::ui::TextField&) override;
    bool shouldChangeCharacters(platform::ui::TextField& field, std::size_t location, std::size_t length,
                                const std::string& replacement) override;
    bool textFieldShouldReturn(platform::ui::TextField&) override;

    SearchBarDelegate* searchDelegate_ = nullptr;
    bool showsCancelButton_ = false;
    std::shared_ptr<SegmentedControl> segment_;
    std::shared_ptr<platform::ui::TextField> searchBar_;
};

} // namespace vx::browser
