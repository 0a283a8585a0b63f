#pragma once

namespace vx::hosts::gtk {

// How GDK is asked to draw the window. The window paints every pixel with cairo; GL in GDK would only
// put that one picture on the screen. On X11 GDK sets GL up while it opens the display (the window's
// visual depends on it), before anything can be shown: a quarter of a second with a software driver.
// So GDK starts without GL unless the user asks for a renderer or GL setting of their own.
class DrawingSetup {
public:
    // Before any thread starts: it changes the environment that GTK reads when it opens.
    static void chooseBeforeThreads();
    // Once GTK is open: the environment as the user gave it, for the programs the application starts.
    static void restoreEnvironment();
};

} // namespace vx::hosts::gtk
