/*
 * Checks that the CUPS backend fails promptly with a clear error when no print server answers,
 * refuses an unreadable document before contacting any server, and that the print panel passes
 * such an error to its completion. LoopbackPort supplies the two server failures: a port nobody
 * listens on, and one that listens but never replies.
 */
#include "platform/print/CupsPrintBackend.hpp"
#include "platform/print/PrintInteractionController.hpp"

#include "common/TempFolder.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::platform::print {
namespace {

// A loopback port: listening but never answering, or (closed) refusing connections.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening) {
        // Binding with port 0 lets the system pick a free loopback port; getsockname then reads
        // which one it chose.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (listening) {
            ::listen(fd_, 8);
        } else {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

PrintJob pdfJob(const std::string& path) {
    PrintJob job;
    job.info.jobName = "manual.pdf";
    job.file = path;
    job.documentFormat = "application/pdf";
    return job;
}

TEST(CupsPrintBackend, NoServerOrASilentOneEndsInAClearErrorNotAHang) {
    tests::TempFolder files;
    const auto job = pdfJob(files.write("manual.pdf", "%PDF-1.4"));
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "server never answers" : "nothing listens");
        LoopbackPort port(listening);
        // In both cases submit must fail with PrintServiceUnreachable and a message naming the
        // host, and destination must fail too.
        CupsPrintBackend backend("127.0.0.1", port.port(), 1.0);
        foundation::Error error;
        EXPECT_FALSE(backend.submit(job, error));
        EXPECT_EQ(error.domain, "VXPrintErrorDomain");
        EXPECT_EQ(error.code, PrintServiceUnreachable) << error.localizedDescription();
        EXPECT_NE(error.localizedDescription().find("127.0.0.1"), std::string::npos);
        EXPECT_FALSE(backend.destination(error));
    }
}

TEST(CupsPrintBackend, AnUnreadableDocumentIsRefusedBeforeAnyServerIsAsked) {
    // The port refuses connections, yet the error expected is DocumentUnreadable, so the file is
    // checked before any server is tried.
    LoopbackPort port(false);
    CupsPrintBackend backend("127.0.0.1", port.port(), 1.0);
    foundation::Error error;
    EXPECT_FALSE(backend.submit(pdfJob("/nonexistent/manual.pdf"), error));
    EXPECT_EQ(error.code, DocumentUnreadable);
}

TEST(CupsPrintBackend, ThePanelReportsAMissingServiceThroughItsCompletion) {
    tests::TempFolder files;
    auto& controller = *PrintInteractionController::sharedPrintController();
    // The controller is shared across tests, so it is reset before and after this one.
    controller.reset();
    LoopbackPort port(false);
    controller.setBackend(std::make_shared<CupsPrintBackend>("127.0.0.1", port.port(), 1.0));
    controller.setPrintingItem(files.write("photo.png", "\x89PNG\r\n\x1A\n"));

    std::optional<foundation::Error> reported;
    bool called = false;
    ASSERT_TRUE(controller.presentAnimated(
        true, [&](PrintInteractionController&, bool completed, const foundation::Error* error) {
            called = true;
            EXPECT_FALSE(completed);
            if (error)
                reported = *error;
        }));
    controller.print();
    // The completion is expected from the main loop after print(), so the test runs the loop until
    // it has been called.
    ASSERT_TRUE(foundation::MainLoop::main().runUntil([&] { return called; }));
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->code, PrintServiceUnreachable);
    controller.reset();
}

} // namespace
} // namespace vx::platform::print
