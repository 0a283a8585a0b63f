#include "common/AlbumPicture.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::albumPictureInTag({data, size});
    return 0;
}
