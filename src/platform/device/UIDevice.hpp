#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::device {

// Facts about the machine the application runs on, under the names the device object had: the
// model identifier (the processor architecture here), memory, clock, disk space of the application
// home, the network hardware address. The model tables are pure functions of the identifier.
class UIDevice {
public:
    static UIDevice& currentDevice();

    // "hw.machine" (uname's machine), "hw.model" (the firmware's product name, else the processor's
    // model name), "kern.hostname", "kern.osrelease"; the empty text for any other name.
    std::string getSysInfoByName(std::string_view name) const;
    std::string platform() const { return getSysInfoByName("hw.machine"); }
    std::string hwmodel() const { return getSysInfoByName("hw.model"); }

    // Hardware controls by number, cut to 32 bits: 3 processors, 4 byte order, 5 physical memory,
    // 6 memory available to programs, 7 page size, 14 bus clock (0: not known), 15 processor clock
    // in hertz. 0 for any other number or a fact that cannot be read.
    std::uint32_t getSysInfo(unsigned typeSpecifier) const;
    std::uint32_t cpuFrequency() const { return getSysInfo(15); }
    std::uint32_t busFrequency() const { return getSysInfo(14); }
    std::uint32_t totalMemory() const { return getSysInfo(5); }
    std::uint32_t userMemory() const { return getSysInfo(6); }
    // The largest socket receive buffer the kernel grants (net.core.rmem_max).
    std::uint32_t maxSocketBufferSize() const;

    // Size and space available to the user of the file system holding the application home.
    std::optional<std::uint64_t> totalDiskSpace() const;
    std::optional<std::uint64_t> freeDiskSpace() const;

    // The model number and name of this machine (see the tables in the .cpp).
    int platformType() const;
    std::string platformString() const { return platformStringForType(platformType()); }

    // "%02X:%02X:%02X:%02X:%02X:%02X" of "en0", else of the first interface (by name) with a
    // non-zero hardware address other than loopback; none when there is none.
    std::optional<std::string> macaddress() const;

    static int platformTypeForIdentifier(std::string_view identifier, std::optional<double> mainScreenWidth);
    static std::string platformStringForType(int type);

private:
    UIDevice() = default;
};

} // namespace vx::platform::device
