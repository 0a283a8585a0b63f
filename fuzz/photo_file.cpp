// A library file of arbitrary bytes: reading its EXIF facts and decoding it for a thumbnail must
// never crash, and a picture that decodes never exceeds the size asked for.
#include "platform/photos/MediaImage.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/vx-fuzz-photo-" + std::to_string(::getpid()) + ".jpg";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    (void)vx::platform::photos::readPictureFacts(path);
    for (bool square : {false, true}) {
        auto picture = vx::platform::photos::loadImage(path, 64, square);
        if (picture && (picture->pixelWidth() > 64 || picture->pixelHeight() > 64))
            std::abort();
    }
    return 0;
}
