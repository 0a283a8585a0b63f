#pragma once

#include <chrono>

// What a window manager does for the user on the test display, which runs none. Kept apart from
// the tests: Xlib's macros (None, True, Status) clash with gtest's names.

// What a window manager sends when the user clicks a window's close button; false when the display
// cannot be opened.
bool requestClose(unsigned long window);

// The user minimises the window: the iconify request that a title bar's button or a task bar sends
// goes to the display's root, and is answered as a window manager answers it, by marking the window
// iconic (WM_STATE) and unmapping it. False when the display cannot be opened or the request did not
// come round before the deadline.
bool minimiseWindow(unsigned long window, std::chrono::seconds deadline);

// The user brings the minimised window back: marked normal and mapped again.
bool restoreWindow(unsigned long window);
