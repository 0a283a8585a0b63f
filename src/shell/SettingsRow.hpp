#pragma once

#include "platform/ui/TableView.hpp"
#include "platform/ui/TableViewCell.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::shell {

// One row of a settings-style table. Every member may be left out; the cell then shows nothing
// there, and style, height and accessory take the defaults below.
struct SettingsRow {
    using Handler = std::function<void(const platform::ui::IndexPath&)>;

    // Read from the first row of a section only.
    std::optional<std::string> sectionTitle;
    std::optional<std::string> text;
    std::optional<std::string> detailText;
    platform::ui::TableViewCellAccessoryType accessoryType = platform::ui::TableViewCellAccessoryType::None;
    platform::ui::TableViewCellStyle style = platform::ui::TableViewCellStyle::Subtitle;
    double height = 44;
    std::optional<std::string> imageName;
    // Shown as the cell's accessory view.
    std::shared_ptr<platform::ui::View> control;
    // Runs when the row is selected; none: selecting does nothing.
    Handler event;

    // Sets the cell's accessory view, texts, accessory type and image from the row, clearing what
    // the row leaves out (cells are reused across rebuilds of the model).
    void fillCell(platform::ui::TableViewCell& cell) const;
    // Runs the handler. A selection, so main thread only: handlers change their screen.
    void perform(const platform::ui::IndexPath& indexPath) const;
};

using SettingsSection = std::vector<SettingsRow>;
using SettingsModel = std::vector<SettingsSection>;

// The row at `indexPath`, or null when the model has none there.
const SettingsRow* settingsRowAt(const SettingsModel& model, const platform::ui::IndexPath& indexPath);
// The header of a section: its first row's title.
std::optional<std::string> settingsSectionTitle(const SettingsModel& model, int section);

} // namespace vx::shell
