// The one translation unit that holds standalone Asio's compiled code (ASIO_SEPARATE_COMPILATION).
#include <asio/impl/src.hpp>
