#pragma once

#include "platform/graphics/Image.hpp"

#include <algorithm>
#include <cmath>

namespace vx::tests {

// How far two drawings of one size lie apart, block by block: the blocks' average colours, so that
// glyph edges antialiased a little differently count little, and a page moved, scaled, turned or
// missing a part counts much.
struct BlockDifference {
    double mean = 0;     // of every channel of every block, 0 to 255
    double farShare = 0; // of blocks with a channel more than 24 apart
};

inline BlockDifference compareBlocks(const platform::graphics::Image& a, const platform::graphics::Image& b,
                                     int block) {
    long blocks = 0, far = 0;
    double sum = 0;
    for (int by = 0; by < a.pixelHeight(); by += block)
        for (int bx = 0; bx < a.pixelWidth(); bx += block) {
            double totals[4] = {};
            int count = 0;
            for (int y = by; y < std::min(by + block, a.pixelHeight()); ++y)
                for (int x = bx; x < std::min(bx + block, a.pixelWidth()); ++x, ++count) {
                    const auto p = a.pixel(x, y), q = b.pixel(x, y);
                    for (int c = 0; c < 4; ++c)
                        totals[c] += int(p[c]) - int(q[c]);
                }
            double most = 0;
            for (const double total : totals) {
                sum += std::abs(total) / count;
                most = std::max(most, std::abs(total) / count);
            }
            ++blocks;
            far += most > 24;
        }
    return {sum / (4.0 * blocks), double(far) / blocks};
}

} // namespace vx::tests
