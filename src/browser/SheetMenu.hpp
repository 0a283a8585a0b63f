#pragma once

#include "platform/ui/ActionSheet.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::platform::ui {
class BarButtonItem;
class View;
} // namespace vx::platform::ui

namespace vx::browser {

// An action sheet whose every button carries what it does: a tap runs that button's closure, so no
// answer depends on the buttons' order or on what their titles say in a language.
class SheetMenu : public platform::ui::ActionSheetDelegate {
public:
    enum class Style { Plain, Destructive, Cancel };
    struct Entry {
        std::string title;
        Style style = Style::Plain;
        std::function<void()> run = {};
    };

    SheetMenu() = default;
    SheetMenu(const SheetMenu&) = delete;
    SheetMenu& operator=(const SheetMenu&) = delete;
    ~SheetMenu() override { dismiss(); }

    // Closes the sheet on screen, then shows `entries` (the sheet puts a destructive entry first and a
    // cancel entry last) in `view`, or from the bar item `item`.
    void showInView(std::string title, std::vector<Entry> entries, platform::ui::View* view);
    void showFromItem(std::string title, std::vector<Entry> entries, platform::ui::BarButtonItem* item);
    // Closes the sheet on screen, if any, as a Cancel would but running nothing.
    void dismiss();
    const std::shared_ptr<platform::ui::ActionSheet>& sheet() const { return sheet_; }

    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;

private:
    void build(std::string title, std::vector<Entry> entries);

    std::shared_ptr<platform::ui::ActionSheet> sheet_;
    // By button index.
    std::vector<std::function<void()>> actions_;
};

} // namespace vx::browser
