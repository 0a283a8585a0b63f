/*
 * Answers questions about the machine from uname, files under /proc and /sys, statvfs of the
 * application home and the network interface folders. Nothing is cached, so each call reads the
 * system again. Numeric facts pass through clamp32, so values beyond 32 bits saturate instead of
 * wrapping. platformType feeds the architecture from getSysInfoByName("hw.machine") and the main
 * screen width to platformTypeForIdentifier, and platformStringForType names the resulting number.
 */
#include "platform/device/UIDevice.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/graphics/Screen.hpp"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <limits>
#include <vector>

namespace vx::platform::device {
namespace {

// Callers treat the empty text as "not known".
std::string firstLine(const std::string& path) {
    foundation::InputFile in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A "key : value" line of a /proc file, the value as text.
std::optional<std::string> procField(const std::string& path, std::string_view key) {
    foundation::InputFile in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only a prefix is compared, and the first matching line wins, so in /proc/cpuinfo only
        // the first processor's entry is read. A matching line with no colon is skipped.
        if (line.compare(0, key.size(), key) == 0) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            const auto start = line.find_first_not_of(" \t", colon + 1);
            // Blanks after the colon are dropped: "MemTotal:   16384 kB" gives "16384 kB".
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return std::nullopt;
}

// Saturates rather than wraps: 8 GiB (8589934592) becomes 4294967295.
std::uint32_t clamp32(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t memInfoBytes(std::string_view key) {
    const auto value = procField("/proc/meminfo", key);
    // strtoull stops at " kB", so "16384 kB" gives 16384 * 1024 = 16777216. A missing key gives 0.
    return value ? std::strtoull(value->c_str(), nullptr, 10) * 1024 : 0; // given in kB
}

std::uint64_t processorHertz() {
    // The cpufreq file is in kHz: "3400000" gives 3400000000 Hz. Without it, "cpu MHz : 2400.000"
    // from /proc/cpuinfo gives 2.4e9.
    const std::string maxKHz = firstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (!maxKHz.empty()) {
        return std::strtoull(maxKHz.c_str(), nullptr, 10) * 1000;
    }
    const auto mhz = procField("/proc/cpuinfo", "cpu MHz");
    return mhz ? static_cast<std::uint64_t>(foundation::leadingNumber(*mhz) * 1e6) : 0;
}

std::optional<struct statvfs> homeFileSystem() {
    struct statvfs st;
    if (::statvfs(foundation::ApplicationHome::root().c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> hardwareAddress(const std::string& interface) {
    const std::string address = firstLine("/sys/class/net/" + interface + "/address");
    // Seventeen characters are six two-digit groups joined by five colons. An all-zero address
    // counts as no address.
    if (address.size() != 17 || address == "00:00:00:00:00:00") {
        return std::nullopt;
    }
    std::string upper = address;
    // Upper case matches the "%02X" form promised in the header.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return upper;
}

} // namespace

UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

std::string UIDevice::getSysInfoByName(std::string_view name) const {
    struct utsname uts;
    // If uname fails, every name gives the empty text, "hw.model" included.
    if (::uname(&uts) != 0) {
        return {};
    }
    if (name == "hw.machine") {
        return uts.machine;
    }
    if (name == "kern.hostname") {
        return uts.nodename;
    }
    if (name == "kern.osrelease") {
        return uts.release;
    }
    if (name == "hw.model") {
        const std::string product = firstLine("/sys/devices/virtual/dmi/id/product_name");
        if (!product.empty()) {
            return product;
        }
        // Without a firmware product name, this falls back to the first processor's model name,
        // and to the architecture when that is missing too.
        return procField("/proc/cpuinfo", "model name").value_or(uts.machine);
    }
    return {};
}

std::uint32_t UIDevice::getSysInfo(unsigned typeSpecifier) const {
    switch (typeSpecifier) {
    case 3:
        return clamp32(static_cast<std::uint64_t>(std::max(0L, ::sysconf(_SC_NPROCESSORS_ONLN))));
    case 4: {
        // The first byte in memory of the 16-bit value 1 is 1 only on a little-endian machine,
        // which yields 1234; otherwise 4321.
        const std::uint16_t probe = 1;
        return *reinterpret_cast<const std::uint8_t*>(&probe) == 1 ? 1234 : 4321;
    }
    case 5:
        return clamp32(memInfoBytes("MemTotal"));
    case 6:
        return clamp32(memInfoBytes("MemAvailable"));
    case 7:
        return clamp32(static_cast<std::uint64_t>(std::max(0L, ::sysconf(_SC_PAGESIZE))));
    // No source for the bus clock is read, so it reports 0 ("not known").
    case 14:
        return 0;
    case 15:
        return clamp32(processorHertz());
    default:
        return 0;
    }
}

std::uint32_t UIDevice::maxSocketBufferSize() const {
    const std::string value = firstLine("/proc/sys/net/core/rmem_max");
    return value.empty() ? 0 : clamp32(std::strtoull(value.c_str(), nullptr, 10));
}

std::optional<std::uint64_t> UIDevice::totalDiskSpace() const {
    const auto st = homeFileSystem();
    if (!st) {
        return std::nullopt;
    }
    // The product is taken in 64 bits so that large disks do not overflow.
    return static_cast<std::uint64_t>(st->f_blocks) * st->f_frsize;
}

std::optional<std::uint64_t> UIDevice::freeDiskSpace() const {
    const auto st = homeFileSystem();
    if (!st) {
        return std::nullopt;
    }
    // f_bavail counts the blocks available to unprivileged users, which can be fewer than the free
    // blocks.
    return static_cast<std::uint64_t>(st->f_bavail) * st->f_frsize;
}

int UIDevice::platformType() const {
    const auto bounds = graphics::Screen::mainBounds();
    // Empty screen bounds pass no width, so an x86 identifier maps to 2.
    return platformTypeForIdentifier(platform(),
                                     bounds.isEmpty() ? std::nullopt : std::optional(bounds.width()));
}

std::optional<std::string> UIDevice::macaddress() const {
    if (auto en0 = hardwareAddress("en0")) {
        return en0;
    }
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/sys/class/net")) {
        while (const dirent* entry = ::readdir(dir)) {
            // Dot entries and the loopback interface are skipped.
            if (entry->d_name[0] != '.' && std::string_view(entry->d_name) != "lo") {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    // Sorting by name makes the chosen interface independent of directory order.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (auto address = hardwareAddress(name)) {
            return address;
        }
    }
    // This is reached only when no interface has a usable address.
    std::printf("Error: if_nametoindex error\n");
    return std::nullopt;
}

int UIDevice::platformTypeForIdentifier(std::string_view id, std::optional<double> mainScreenWidth) {
    struct Prefix {
        std::string_view prefix;
        int type;
    };
    // Exact identifiers are tested first, because "iPhone1,1" would otherwise match the general
    // "iPhone" prefix and give 18.
    if (id == "iFPGA")
        return 21;
    if (id == "iPhone1,1")
        return 4;
    if (id == "iPhone1,2")
        return 5;
    // The first matching prefix wins, so specific entries precede the general ones: "iPad2,5"
    // gives 14, while "iPad5,1" falls through to "iPad" and gives 20.
    static constexpr Prefix prefixes[] = {
        {"iPhone2", 6},   {"iPhone3", 7}, {"iPhone4", 8}, {"iPod1", 9},  {"iPod2", 10},
        {"iPod3", 11},    {"iPod4", 12},  {"iPad1", 13},  {"iPad2", 14}, {"iPad3", 15},
        {"AppleTV2", 16}, {"iPhone", 18}, {"iPod", 19},   {"iPad", 20},
    };
    for (const auto& p : prefixes) {
        if (startsWith(id, p.prefix)) {
            return p.type;
        }
    }
    // Identifiers ending in "86" (such as "i686") and "x86_64" map to 3 when the width is at least
    // 768 and to 2 otherwise or when the width is unknown. Other architectures, such as "aarch64",
    // give 0.
    if ((id.size() >= 2 && id.substr(id.size() - 2) == "86") || id == "x86_64") {
        return mainScreenWidth && *mainScreenWidth >= 768 ? 3 : 2;
    }
    return 0;
}

std::string UIDevice::platformStringForType(int type) {
    // 1 and 2 share a name. Any unlisted number, 0 included, gives "Unknown iOS device".
    switch (type) {
    case 1:
    case 2:
        return "iPhone Simulator";
    case 3:
        return "iPad Simulator";
    case 4:
        return "iPhone 1G";
    case 5:
        return "iPhone 3G";
    case 6:
        return "iPhone 3GS";
    case 7:
        return "iPhone 4";
    case 8:
        return "iPhone 5";
    case 9:
        return "iPod touch 1G";
    case 10:
        return "iPod touch 2G";
    case 11:
        return "iPod touch 3G";
    case 12:
        return "iPod touch 4G";
    case 13:
        return "iPad 1G";
    case 14:
        return "iPad 2G";
    case 15:
        return "iPad 3G";
    case 16:
        return "Apple TV 2G";
    case 17:
        return "Unknown Apple TV";
    case 18:
        return "Unknown iPhone";
    case 19:
        return "Unknown iPod";
    case 20:
        return "Unknown iPad";
    case 21:
        return "iFPGA";
    default:
        return "Unknown iOS device";
    }
}

} // namespace vx::platform::device
