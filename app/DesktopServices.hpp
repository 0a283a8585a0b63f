#pragma once

namespace vx::app {

// Hands mail to the desktop's mail program, keeps the desktop awake while the program asks for it
// (a video, a slideshow, a transfer) and, without a window (whose print dialog is the window's),
// prints to the default queue at once. Once, at start.
void installDesktopServices(bool inWindow);

} // namespace vx::app
