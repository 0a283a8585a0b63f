#pragma once

#include <string>

namespace vx::platform::ui {
class AlertViewDelegate;
}

namespace vx::shell {

class MessageUtil {
public:
    // An alert titled with the application's name, the message and one "OK" button.
    static void alertMsg(const std::string& message);
    // An alert titled with the text, a "Cancel" button (index 0) and an "OK" button (index 1).
    static void alertMsg(const std::string& text, platform::ui::AlertViewDelegate* target, int tag);
};

} // namespace vx::shell
