#pragma once

#include <functional>
#include <string>

namespace vx::hosts::automation {

// One request of the automation interface: parsed, carried out on the key window, answered.
class AutomationRequest {
public:
    using Reply = std::function<void(const std::string& line)>;
    static void handle(const std::string& line, Reply reply);
};

} // namespace vx::hosts::automation
