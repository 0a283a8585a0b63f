#pragma once

#include <cstdlib>

namespace vx::tests {

// Pictures of the UI drawn in tests use the fonts of tests/support/fonts.conf only, whatever else the
// machine has: call before the first text is laid out.
inline void pinFonts() {
    setenv("FONTCONFIG_FILE", VX_SOURCE_DIR "/tests/support/fonts.conf", 1);
}

} // namespace vx::tests
