#pragma once

#include "platform/ui/ActionSheet.hpp"

#include <memory>

namespace vx {

// The document sheet of the viewers: "Open In...", "Email", "Print" when offered, "Cancel" (the
// cancel button), and on the tablet one untitled button more.
class OpenInSheet {
public:
    static std::shared_ptr<platform::ui::ActionSheet> make(platform::ui::ActionSheetDelegate* delegate,
                                                           bool offerPrint);
};

} // namespace vx
