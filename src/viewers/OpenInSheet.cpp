/*
 * Builds the sheet of file actions, with buttons at indexes Open In 0, Email 1, Print 2 when
 * offered, then Cancel, which is marked as the cancel button.
 */
#include "viewers/OpenInSheet.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"

namespace vx {

using platform::foundation::localizedString;

std::shared_ptr<platform::ui::ActionSheet> OpenInSheet::make(platform::ui::ActionSheetDelegate* delegate,
                                                             bool offerPrint) {
    auto sheet = platform::ui::ActionSheet::create("", delegate, "", "");
    sheet->addButtonWithTitle(localizedString("Open In..."));
    sheet->addButtonWithTitle(localizedString("Email"));
    if (offerPrint)
        sheet->addButtonWithTitle(localizedString("Print"));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(localizedString("Cancel")));
    // On a pad an untitled button follows Cancel, added after the cancel index is set.
    if (platform::ui::Application::sharedApplication().isPad())
        sheet->addButtonWithTitle("");
    return sheet;
}

} // namespace vx
