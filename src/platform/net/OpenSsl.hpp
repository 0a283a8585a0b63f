#pragma once

namespace vx::platform::net {

// Call before anything else uses OpenSSL (libcurl included). Pool threads and detached transfer threads
// may still hold TLS state when the process exits, so OpenSSL must not free its shared state at exit.
void keepOpenSslUntilProcessEnd();

} // namespace vx::platform::net
