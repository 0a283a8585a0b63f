#include "platform/net/CryptoLibrary.hpp"

#include <link.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <string_view>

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
// Loaded objects are looked at in memory: dlopen(RTLD_NOLOAD) of a library not loaded searches the
// library path for it.
bool cryptoLibraryLoaded() {
    return ::dl_iterate_phdr(
               [](dl_phdr_info* info, std::size_t, void*) {
                   const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
                   const std::size_t slash = path.rfind('/');
                   return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == kCryptoSoname ? 1 : 0;
               },
               nullptr) != 0;
}

[[maybe_unused]] const bool preparedAtLoad = [] {
    if (cryptoLibraryLoaded())
        prepareCryptoLibrary();
    return true;
}();

} // namespace

void prepareCryptoLibrary() {
    static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)prepared;
}

} // namespace vx::platform::net
