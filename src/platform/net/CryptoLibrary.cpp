#include "platform/net/CryptoLibrary.hpp"

#include <openssl/crypto.h>

namespace vx::platform::net {

namespace {

// Before main: only the first initialisation of OpenSSL in the process decides about its exit handler,
// and libraries such as libcurl initialise it as soon as they are set up.
[[maybe_unused]] const bool preparedAtLoad = [] {
    prepareCryptoLibrary();
    return true;
}();

} // namespace

void prepareCryptoLibrary() {
    static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)prepared;
}

} // namespace vx::platform::net
