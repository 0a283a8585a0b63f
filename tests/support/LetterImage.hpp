#pragma once

#include "platform/graphics/Image.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx::tests {

// A 3 x 2 image with six different colours, A B C over D E F, so that no turn or mirror maps it onto
// itself; `letters` reads an image back as rows of those letters ('?' for any other colour).
class LetterImage {
public:
    using Pixel = std::array<std::uint8_t, 4>;

    static const std::vector<Pixel>& pixels() {
        static const std::vector<Pixel> colours = {
            {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
            {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
        };
        return colours;
    }

    static std::shared_ptr<platform::graphics::Image>
    make(platform::graphics::Orientation orientation = platform::graphics::Orientation::Up) {
        std::vector<std::uint8_t> bytes;
        for (const auto& p : pixels())
            bytes.insert(bytes.end(), p.begin(), p.end());
        return platform::graphics::Image::fromPixels(3, 2, bytes, true, orientation);
    }

    static std::vector<std::string> letters(const platform::graphics::Image& image) {
        std::vector<std::string> rows;
        for (int y = 0; y < image.pixelHeight(); ++y) {
            std::string row;
            for (int x = 0; x < image.pixelWidth(); ++x) {
                const auto p = image.pixel(x, y);
                char c = '?';
                for (std::size_t i = 0; i < pixels().size(); ++i)
                    if (Pixel{p[0], p[1], p[2], p[3]} == pixels()[i])
                        c = static_cast<char>('A' + i);
                row += c;
            }
            rows.push_back(row);
        }
        return rows;
    }
};

} // namespace vx::tests
