/*
 * Turns SettingsRow values into cell contents and runs their handlers on selection. It also finds
 * rows and section titles in a SettingsModel by index path, with bounds checks that give null or
 * none instead of failing.
 */
#include "shell/SettingsRow.hpp"

#include "platform/foundation/ThreadCheck.hpp"
#include "platform/graphics/Image.hpp"

namespace vx::shell {

namespace ui = platform::ui;

void SettingsRow::fillCell(ui::TableViewCell& cell) const {
    // Set even when control is null, which clears a view left by an earlier row.
    cell.setAccessoryView(control);
    if (auto* label = cell.textLabel())
        label->setText(text.value_or(""));
    if (auto* detail = cell.detailTextLabel())
        detail->setText(detailText.value_or(""));
    cell.setAccessoryType(accessoryType);
    if (auto* image = cell.imageView())
        image->setImage(imageName ? platform::graphics::Image::imageNamed(*imageName) : nullptr);
}

void SettingsRow::perform(const ui::IndexPath& indexPath) const {
    VX_ASSERT_MAIN_THREAD();
    if (event)
        event(indexPath);
}

const SettingsRow* settingsRowAt(const SettingsModel& model, const ui::IndexPath& indexPath) {
    // Negative or too-large indexes return null. For example, a model of 2 sections asked for
    // section 2 gets null.
    if (indexPath.section < 0 || indexPath.row < 0 || indexPath.section >= static_cast<int>(model.size()))
        return nullptr;
    const auto& section = model[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row >= static_cast<int>(section.size()))
        return nullptr;
    return &section[static_cast<std::size_t>(indexPath.row)];
}

std::optional<std::string> settingsSectionTitle(const SettingsModel& model, int section) {
    // An empty section has no first row, so it has no title.
    if (section < 0 || section >= static_cast<int>(model.size()) ||
        model[static_cast<std::size_t>(section)].empty())
        return std::nullopt;
    return model[static_cast<std::size_t>(section)].front().sectionTitle;
}

} // namespace vx::shell
