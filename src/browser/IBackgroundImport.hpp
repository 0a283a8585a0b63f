#pragma once

namespace vx::browser {

// Work the browser starts that runs on threads of its own, out of its worker's reach (the
// photo-library import): the browser's Cancel stops it too. The application supplies it.
class IBackgroundImport {
public:
    virtual ~IBackgroundImport() = default;
    // Asks the work to stop when it is running; nothing otherwise. Called on the main thread.
    virtual void stopIfBusy() = 0;
};

} // namespace vx::browser
