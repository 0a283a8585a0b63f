// Linked into every test program: the process-wide set-up the application does first in main().
#include "platform/net/OpenSsl.hpp"

namespace {
const bool openSslKept = [] {
    vx::platform::net::keepOpenSslUntilProcessEnd();
    return true;
}();
} // namespace
