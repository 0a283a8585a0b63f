#include "wifishare/SpareBlock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vx {
namespace {

struct Kept {};

// Blocks handed back are handed out again for the same size only, however many were out at once;
// the sanitizers see what is freed twice or never.
TEST(SpareBlockTest, BlocksComeBackForTheirSizeOnly) {
    std::vector<void*> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(SpareBlock<Kept>::take(48));
    for (void* block : out)
        SpareBlock<Kept>::give(block, 48);
    void* other = SpareBlock<Kept>::take(96);
    EXPECT_EQ(std::find(out.begin(), out.end(), other), out.end()) << "a block of another size";
    SpareBlock<Kept>::give(other, 96); // not kept beside blocks of another size
    for (int i = 0; i < 5; ++i) {
        void* again = SpareBlock<Kept>::take(48);
        EXPECT_NE(std::find(out.begin(), out.end(), again), out.end()) << i;
        out.erase(std::find(out.begin(), out.end(), again));
    }
    // Taken on one thread, given on another that then ends: its exit frees them.
    std::vector<void*> taken;
    for (unsigned i = 0; i < SpareBlock<Kept>::kMaxKept + 2; ++i)
        taken.push_back(SpareBlock<Kept>::take(48));
    std::thread([&] {
        for (void* block : taken)
            SpareBlock<Kept>::give(block, 48);
    }).join();
}

} // namespace
} // namespace vx
