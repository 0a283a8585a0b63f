#pragma once

namespace vx::shell {

class BluetoothTransferDelegate;

// What screens below the application layer ask of the application delegate. The delegate itself
// lives above every subsystem; it plays this role so that screens can reach it.
class IAppDelegate {
public:
    virtual ~IAppDelegate() = default;
    // Lays the passcode screen over the window when a local passcode is stored.
    virtual void isSecurity() = 0;
    // Saves what must be saved and ends the process with status 0.
    virtual void exitCurrentApplication() = 0;
    // The transfer screen, through which the browser sends; null before start-up made it.
    virtual BluetoothTransferDelegate* transferDelete() const { return nullptr; }

    // The application's delegate in this role; null when there is none or it plays another.
    static IAppDelegate* sharedAppDelegate();
};

} // namespace vx::shell
