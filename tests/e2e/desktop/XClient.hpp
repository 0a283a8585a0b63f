#pragma once

#include <chrono>
#include <string>
#include <vector>

// Kept apart from the tests: Xlib's macros (None, True, Status) clash with gtest's names.

// Binds each keysym (by name, e.g. "eacute", "dead_acute") to a key of its own that had none, so that
// xdotool presses it without remapping a key on the fly (which a busy program may see too late).
// Programs started afterwards read the new map. False when the display or a free key is missing.
bool bindKeysyms(const std::vector<std::string>& names);

// Drags `uriList` ("text/uri-list", one URI a line) from a window of this client onto the window at
// the point (window coordinates) through the X drag-and-drop protocol (XDND 5), offering a copy, and
// drops it there. True when the target reported the drop finished and accepted before the deadline.
bool dropUriList(unsigned long window, int x, int y, const std::string& uriList,
                 std::chrono::seconds deadline);
