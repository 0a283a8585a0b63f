#pragma once

namespace vx {

// Registers every viewer screen under its interface-file names and installs the movie player's
// maker, so that the browser's openers reach them by name.
class ViewerScreens {
public:
    static void registerScreens();
};

} // namespace vx
