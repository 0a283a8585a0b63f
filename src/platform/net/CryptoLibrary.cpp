#include "platform/net/CryptoLibrary.hpp"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>

namespace vx::platform::net {

namespace {

#define VX_STRINGIFY_VALUE(x) #x
#define VX_STRINGIFY(x) VX_STRINGIFY_VALUE(x)
constexpr const char* kCryptoSoname = "libcrypto.so." VX_STRINGIFY(OPENSSL_SHLIB_VERSION);
#undef VX_STRINGIFY
#undef VX_STRINGIFY_VALUE

// Before main: only the first initialisation of OpenSSL in the process decides about its exit handler,
// and libraries such as libcurl initialise it as soon as they are set up. A program that loads
// OpenSSL on first use does it at the start of main instead: here it would load the library for
// every start, `--version` included.
[[maybe_unused]] const bool preparedAtLoad = [] {
    if (void* loaded = ::dlopen(kCryptoSoname, RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(loaded);
        prepareCryptoLibrary();
    }
    return true;
}();

} // namespace

void prepareCryptoLibrary() {
    static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)prepared;
}

} // namespace vx::platform::net
