// Standalone Asio's compiled TLS code (ASIO_SEPARATE_COMPILATION), for the libraries that use TLS.
#include <asio/ssl/impl/src.hpp>
