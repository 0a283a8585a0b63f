/*
 * Shows platform alerts. One form is informational only, has no delegate and falls back to an
 * empty title when no application title exists. The other form reports the chosen button to a
 * delegate, and the tag tells its alerts apart.
 */
#include "shell/MessageUtil.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/AlertView.hpp"
#include "shell/SoftUtil.hpp"

namespace vx::shell {

using platform::foundation::localizedString;
using platform::ui::AlertView;

void MessageUtil::alertMsg(const std::string& message) {
    AlertView::create(SoftUtil::title().value_or(""), message, nullptr, localizedString("OK"))->show();
}

void MessageUtil::alertMsg(const std::string& text, platform::ui::AlertViewDelegate* target, int tag) {
    auto alert = AlertView::create(text, "", target, localizedString("Cancel"), {localizedString("OK")});
    alert->setTag(tag);
    alert->show();
}

} // namespace vx::shell
