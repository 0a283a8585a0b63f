#pragma once

#include <memory>
#include <unicode/ucnv.h>

namespace vx {

struct IcuConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
// An ICU converter, closed when dropped.
using IcuConverter = std::unique_ptr<UConverter, IcuConverterCloser>;

} // namespace vx
