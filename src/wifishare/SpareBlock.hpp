#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace vx {

// Blocks of memory kept per thread for a kind of object (named by `Tag`) that every request makes
// and drops: the next one is made in one of them, without a round trip through the allocator, in
// memory still warm. As many are kept as requests of the thread's connections are answered at
// once, up to a bound; a block of another size goes back to the allocator.
template <typename Tag> class SpareBlock {
public:
    static constexpr unsigned kMaxKept = 64;

    static void* take(std::size_t size) {
        Slot& slot = spare();
        if (slot.count > 0 && slot.size == size)
            return slot.blocks[--slot.count];
        return ::operator new(size);
    }

    static void give(void* block, std::size_t size) noexcept {
        Slot& slot = spare();
        if (!slot.gone && slot.count < kMaxKept && (slot.count == 0 || slot.size == size)) {
            // Made with the first block kept, so that the thread's exit frees them.
            thread_local Freer freer;
            (void)&freer;
            slot.blocks[slot.count++] = block;
            slot.size = size;
            return;
        }
        ::operator delete(block);
    }

private:
    // Trivial, so that it stays usable until the thread is gone.
    struct Slot {
        void* blocks[kMaxKept];
        std::size_t size;
        unsigned count;
        // Set once the thread exits: what is dropped later on its way out is freed.
        bool gone;
    };
    struct Freer {
        ~Freer() {
            Slot& slot = spare();
            while (slot.count > 0)
                ::operator delete(slot.blocks[--slot.count]);
            slot.gone = true;
        }
    };
    static Slot& spare() {
        thread_local Slot slot{};
        return slot;
    }
};

// An allocator over SpareBlock, for objects made with std::allocate_shared.
template <typename T, typename Tag> struct SpareBlockAllocator {
    using value_type = T;
    SpareBlockAllocator() = default;
    template <typename U> SpareBlockAllocator(const SpareBlockAllocator<U, Tag>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(SpareBlock<Tag>::take(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { SpareBlock<Tag>::give(block, count * sizeof(T)); }
    template <typename U> bool operator==(const SpareBlockAllocator<U, Tag>&) const noexcept { return true; }
};

} // namespace vx
