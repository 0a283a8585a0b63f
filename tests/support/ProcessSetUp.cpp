// Linked into every test program: the process-wide set-up the application does first in main().
#include "platform/net/OpenSsl.hpp"

namespace {
const bool openSslKept = [] {
    vx::platform::net::keepOpenSslUntilProcessEnd();
    return true;
}();
} // namespace

// Password records made by test programs take 1,000 rounds instead of the program's 200,000.
extern "C" int vx_password_hash_rounds_for_tests() {
    return 1000;
}
