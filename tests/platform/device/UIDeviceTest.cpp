/*
 * Checks UIDevice's model tables and its reports about the running machine.
 * platformTypeForIdentifier maps a machine identifier, plus the screen width when known, to a type
 * number, and platformStringForType names that number. Live facts are compared with uname, sysconf
 * and std::filesystem, and the last test shows the model following the interface idiom set on the
 * shared Application, which it resets at the end.
 */
#include "platform/device/UIDevice.hpp"
#include "platform/ui/Application.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <regex>

namespace vx::platform::device {
namespace {

TEST(UIDeviceModels, IdentifiersMapToNumbersAndNames) {
    // The simulator identifiers depend on width: x86_64 is the iPad simulator at 768 but the
    // iPhone simulator with no width, while an unlisted iPhone5,1 gets the generic iPhone type and
    // aarch64 the unknown one.
    struct Case {
        std::string identifier;
        std::optional<double> width;
        int type;
        std::string name;
    } cases[] = {
        {"iPhone4,1", 320, 8, "iPhone 5"},
        {"iPhone3,1", 320, 7, "iPhone 4"},
        {"iPhone5,1", 320, 18, "Unknown iPhone"},
        {"iPad3,4", 768, 15, "iPad 3G"},
        {"iPhone1,2", 320, 5, "iPhone 3G"},
        {"iPod4,1", 320, 12, "iPod touch 4G"},
        {"AppleTV2,1", 0, 16, "Apple TV 2G"},
        {"iFPGA", 0, 21, "iFPGA"},
        {"i386", 320, 2, "iPhone Simulator"},
        {"x86_64", 768, 3, "iPad Simulator"},
        {"x86_64", std::nullopt, 2, "iPhone Simulator"},
        {"aarch64", 768, 0, "Unknown iOS device"},
    };
    for (const auto& c : cases) {
        const int type = UIDevice::platformTypeForIdentifier(c.identifier, c.width);
        EXPECT_EQ(type, c.type) << c.identifier;
        EXPECT_EQ(UIDevice::platformStringForType(type), c.name) << c.identifier;
    }
    // Some types have names though no identifier above maps to them; a number outside the table
    // names an unknown iOS device.
    EXPECT_EQ(UIDevice::platformStringForType(1), "iPhone Simulator");
    EXPECT_EQ(UIDevice::platformStringForType(17), "Unknown Apple TV");
    EXPECT_EQ(UIDevice::platformStringForType(99), "Unknown iOS device");
}

TEST(UIDeviceFacts, ThisMachine) {
    tests::TempHome home;
    auto& device = UIDevice::currentDevice();
    struct utsname uts;
    ASSERT_EQ(::uname(&uts), 0);
    // platform() is the machine string that uname reports.
    EXPECT_EQ(device.platform(), uts.machine);
    EXPECT_FALSE(device.hwmodel().empty());
    EXPECT_EQ(device.getSysInfoByName("no.such.name"), "");
    EXPECT_GT(device.totalMemory(), 0u);
    EXPECT_GT(device.userMemory(), 0u);
    EXPECT_LE(device.userMemory(), device.totalMemory());
    // getSysInfo answers numbered queries: 7 matches the page size from sysconf, and an unknown
    // number gives 0.
    EXPECT_GT(device.getSysInfo(3), 0u);
    EXPECT_EQ(device.getSysInfo(7), static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(device.getSysInfo(99), 0u);

    // Disk figures are compared with the filesystem that holds the temporary home, so the total
    // must equal its capacity.
    const auto space = std::filesystem::space(home.root());
    EXPECT_EQ(device.totalDiskSpace(), space.capacity);
    ASSERT_TRUE(device.freeDiskSpace());
    EXPECT_LE(*device.freeDiskSpace(), *device.totalDiskSpace());

    // The MAC address may be absent; when present it is six uppercase hex pairs joined by colons.
    if (const auto mac = device.macaddress()) {
        EXPECT_TRUE(std::regex_match(*mac, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << *mac;
    }
}

TEST(UIDeviceFacts, ModelFollowsTheScreen) {
    auto& app = ui::Application::sharedApplication();
    auto& device = UIDevice::currentDevice();
    const std::string machine = device.platform();
    app.setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    const int pad = device.platformType();
    app.setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    const int phone = device.platformType();
    // On x86_64, and on machine names ending in 86, the type follows the idiom and names a
    // simulator; elsewhere the phone idiom gives type 0.
    if (machine == "x86_64" || machine.ends_with("86")) {
        EXPECT_EQ(pad, 3);
        EXPECT_EQ(phone, 2);
        EXPECT_EQ(device.platformString(), "iPhone Simulator");
    } else {
        EXPECT_EQ(phone, 0);
    }
    // Resets the shared Application so the idiom set here does not carry over into other tests.
    app.reset();
}

} // namespace
} // namespace vx::platform::device
