/*
 * Starts a private CUPS scheduler under a temporary folder, adds a default queue named Desk, and
 * submits a PDF through CupsPrintBackend on the scheduler's port. The test then checks the
 * document file the scheduler spooled byte for byte, and looks for the duplex option in the
 * scheduler's log. When the cupsd binary is not executable, the test is skipped.
 */
#include "common/TempFolder.hpp"
#include "e2e/print/PrivateCupsd.hpp"
#include "platform/print/CupsPrintBackend.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace vx::platform::print {
namespace {

namespace fs = std::filesystem;
using tests::cupsdBinary;
using tests::fmt5;
using tests::PrivateCupsd;

TEST(Cupsd, AJobReachesTheDefaultQueueOfARealScheduler) {
    const fs::path binary = cupsdBinary();
    if (::access(binary.c_str(), X_OK) != 0)
        GTEST_SKIP() << binary.string()
                     << " is not installed (Debian package cups-daemon); the IPP exchange with the CUPS "
                        "client is covered by the CupsWire tests against a loopback IPP peer";
    tests::TempFolder root;
    // The queue's output goes to /dev/null; the test checks the spooled copy instead.
    const fs::path output = "/dev/null";
    PrivateCupsd cupsd(binary, fs::path(root.path()) / "cups");
    ASSERT_TRUE(cupsd.started());
    ASSERT_TRUE(cupsd.addDefaultQueue("Desk", output)) << cupsLastErrorString() << "\n" << cupsd.log();

    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 5000; ++i)
        pdf += static_cast<char>('a' + i % 26);
    PrintJob job;
    job.info = {"manual.pdf", PrintInfo::OutputType::General, PrintInfo::Duplex::LongEdge};
    job.file = root.write("manual.pdf", pdf);
    job.documentFormat = "application/pdf";
    CupsPrintBackend backend("127.0.0.1", cupsd.port(), 5.0);
    foundation::Error error;
    EXPECT_EQ(backend.destination(error), "Desk") << error.localizedDescription();
    const auto jobId = backend.submit(job, error);
    ASSERT_TRUE(jobId) << error.localizedDescription() << "\n" << cupsd.log();

    // The scheduler keeps the document it spooled for the job, byte for byte.
    const fs::path spooled = fs::path(root.path()) / "cups/spool" / ("d" + fmt5(*jobId) + "-001");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The scheduler may still be writing the spool file after submit returns, so this polls every
    // 20 ms for up to 20 seconds and stops early once the contents match.
    while (tests::TempFolder::read(spooled.string()) != pdf && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 20);
    EXPECT_EQ(tests::TempFolder::read(spooled.string()), pdf) << cupsd.log();
    // LongEdge must reach the real scheduler as sides=two-sided-long-edge, as it does against the
    // fake server.
    EXPECT_NE(cupsd.log().find("sides=two-sided-long-edge"), std::string::npos);
}

} // namespace
} // namespace vx::platform::print
