#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vx::platform::net {

// The response cache that URL loading consults: its capacities and where it keeps responses on
// disk. One cache is shared by the whole process; a host may replace it at any time.
class URLCache {
public:
    URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath)
        : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {}

    std::uint64_t memoryCapacity() const { return memoryCapacity_; }
    std::uint64_t diskCapacity() const { return diskCapacity_; }
    // Empty: no disk storage.
    const std::string& diskPath() const { return diskPath_; }

    // Callable from any thread; the first use makes a cache of 4 MiB in memory and none on disk.
    static std::shared_ptr<URLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<URLCache> cache);

private:
    std::uint64_t memoryCapacity_;
    std::uint64_t diskCapacity_;
    std::string diskPath_;
};

} // namespace vx::platform::net
