/*
 * Tests the shell's print helpers against the process-wide print interaction controller, whose
 * jobs go to a recording backend instead of a printer. Each test calls a UPrintUtil function, then
 * reads the controller's print info, whether the panel is presented, and its anchor item. It then
 * prints from the panel and inspects what the backend received. SetUp and TearDown reset the
 * shared controller and the application's interface idiom, because both outlive a single test.
 */
#include "shell/UPrintUtil.hpp"

#include "common/TempFolder.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/print/PrintInteractionController.hpp"
#include "platform/print/PrintTestSupport.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/WebView.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

using platform::print::PrintInfo;
using platform::print::PrintInteractionController;
using platform::ui::Application;
using platform::ui::UserInterfaceIdiom;

class UPrintUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The controller is shared, so a reset clears any job and panel that an earlier test left
        // behind.
        controller().reset();
        controller().setBackend(backend);
    }
    void TearDown() override {
        controller().reset();
        // The tablet test changes the shared application's idiom, so it is set back here.
        Application::sharedApplication().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    }
    static PrintInteractionController& controller() {
        return *PrintInteractionController::sharedPrintController();
    }
    // The user prints from the panel; the job is handed over on a worker and the panel closes.
    void printFromPanel() {
        ASSERT_TRUE(controller().isPresented());
        controller().print();
        ASSERT_TRUE(
            platform::foundation::MainLoop::main().runUntil([] { return !controller().isPresented(); }));
    }

    tests::TempFolder files;
    std::shared_ptr<tests::RecordingPrintBackend> backend = std::make_shared<tests::RecordingPrintBackend>();
    platform::ui::BarButtonItem item;
};

TEST_F(UPrintUtilTest, AnImageIsAPhotoJobAndAnUnprintableOneShowsNothing) {
    EXPECT_TRUE(UPrintUtil::isSupportPrint());
    // A file named .jpg whose contents are not an image: the job info is still set up, but nothing
    // is printed or presented.
    const std::string text = files.write("notes.jpg", "not an image");
    UPrintUtil::printImage("file://" + text, &item);
    ASSERT_TRUE(controller().printInfo());
    EXPECT_EQ(controller().printInfo()->outputType, PrintInfo::OutputType::Photo);
    EXPECT_EQ(controller().printInfo()->jobName, "notes.jpg");
    EXPECT_FALSE(controller().printingItem());
    EXPECT_FALSE(controller().isPresented());

    const std::string photo = files.write("my photo.jpg", "\xFF\xD8\xFF\xE0 jpeg");
    // The URL carries the space percent-encoded; the job name is decoded, and the job sent points
    // at the real file on disk.
    UPrintUtil::printImage("file://" + files.path("my%20photo.jpg"), &item);
    EXPECT_EQ(controller().printInfo()->jobName, "my photo.jpg");
    EXPECT_TRUE(controller().isPresented());
    printFromPanel();
    ASSERT_EQ(backend->sent().size(), 1u);
    const auto sent = backend->sent().front();
    EXPECT_EQ(sent.job.info.outputType, PrintInfo::OutputType::Photo);
    EXPECT_EQ(sent.job.file, photo);
    EXPECT_EQ(sent.job.documentFormat, "image/jpeg");
}

TEST_F(UPrintUtilTest, APdfIsAGeneralDoubleSidedJobNamedAfterTheFile) {
    const std::string pdf = files.write("manual.pdf", "%PDF-1.5 pages");
    UPrintUtil::printPDF("file://" + pdf, &item);
    ASSERT_TRUE(controller().printInfo());
    EXPECT_EQ(controller().printInfo()->jobName, "manual.pdf");
    EXPECT_EQ(controller().printInfo()->duplex, PrintInfo::Duplex::LongEdge);
    EXPECT_EQ(controller().printInfo()->outputType, PrintInfo::OutputType::General);
    EXPECT_TRUE(controller().showsPageRange());
    printFromPanel();
    ASSERT_EQ(backend->sent().size(), 1u);
    EXPECT_EQ(backend->sent().front().bytes, "%PDF-1.5 pages");
    EXPECT_EQ(backend->sent().front().job.info.duplex, PrintInfo::Duplex::LongEdge);

    // Nothing to print: the controller is left as it was.
    controller().reset();
    controller().setBackend(backend);
    // Covers an empty URL, a file with a .pdf name but no PDF content, and a path to a file that
    // does not exist.
    for (const std::string& url : {std::string(), "file://" + files.write("fake.pdf", "text"),
                                   "file://" + files.path("missing.pdf")}) {
        SCOPED_TRACE(url);
        UPrintUtil::printPDF(url, &item);
        EXPECT_FALSE(controller().printInfo());
        EXPECT_FALSE(controller().isPresented());
    }
    UPrintUtil::printImage("", &item);
    EXPECT_FALSE(controller().printInfo());
}

TEST_F(UPrintUtilTest, OnlyTheTabletAnchorsThePanelToTheBarItem) {
    const std::string pdf = files.write("a.pdf", "%PDF-1.4");
    for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        Application::sharedApplication().setUserInterfaceIdiom(idiom);
        UPrintUtil::printPDF(pdf, &item);
        ASSERT_TRUE(controller().isPresented());
        EXPECT_TRUE(controller().wasPresentedAnimated());
        EXPECT_EQ(controller().anchorItem(), idiom == UserInterfaceIdiom::Pad ? &item : nullptr);
        // Dismissed so that the next idiom starts without a panel shown.
        controller().dismissAnimated(true);
    }
}

TEST_F(UPrintUtilTest, AWebPageIsPrintedAsItsTextAndAFailureIsLogged) {
    platform::ui::WebView page;
    // Expected output keeps the heading and the paragraph as two lines, drops the markup and
    // leaves out the script.
    page.loadHTMLString("<h1>Help</h1><p>Read <i>this</i>.</p><script>x()</script>", "");
    UPrintUtil::printWeb(page, &item, "Help page");
    ASSERT_TRUE(controller().printInfo());
    EXPECT_EQ(controller().printInfo()->jobName, "Help page");
    EXPECT_EQ(controller().printInfo()->outputType, PrintInfo::OutputType::General);
    EXPECT_TRUE(controller().showsPageRange());
    printFromPanel();
    ASSERT_EQ(backend->sent().size(), 1u);
    EXPECT_EQ(backend->sent().front().bytes, "Help\nRead this.");
    EXPECT_EQ(backend->sent().front().job.documentFormat, "text/plain");

    // From here the backend refuses the job; stderr is captured around the print so the failure
    // log can be read.
    backend->refusal = platform::print::printError(platform::print::NoPrinter, "No printer is available.");
    UPrintUtil::printWeb(page, &item, "Help page");
    testing::internal::CaptureStderr();
    printFromPanel();
    const std::string logged = testing::internal::GetCapturedStderr();
    // The log names the print error domain and the refusal's code.
    EXPECT_NE(logged.find("FAILED! due to error in domain VXPrintErrorDomain with error code 2"),
              std::string::npos)
        << logged;
}

} // namespace
} // namespace vx
