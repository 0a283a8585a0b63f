#pragma once

// Kept apart from the tests: Xlib's macros (None, True, Status) clash with gtest's names.
// What a window manager sends when the user clicks a window's close button (the test display runs
// none); false when the display cannot be opened.
bool requestClose(unsigned long window);
