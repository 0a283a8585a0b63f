#pragma once

namespace vx::shell {

// Told by the passcode screen once the right passcode was typed.
class ILocalLogin {
public:
    virtual ~ILocalLogin() = default;
    virtual void loginWithPassword() = 0;
};

} // namespace vx::shell
