#include "platform/net/OpenSsl.hpp"

#include <openssl/crypto.h>

namespace vx::platform::net {

void keepOpenSslUntilProcessEnd() {
    // Only the first initialisation decides whether OpenSSL registers its exit clean-up.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace vx::platform::net
