/*
 * Runs arbitrary bytes through the album-picture tag reader and the ID3 text reader in four
 * encodings, trapping if more bytes are reported consumed than given.
 */
#include "common/AlbumPicture.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::albumPictureInTag({data, size});
    for (int encoding = 0; encoding < 4; ++encoding) {
        const auto text = vx::readId3Text({data, size}, encoding, true);
        if (text.consumed > size)
            __builtin_trap();
    }
    return 0;
}
