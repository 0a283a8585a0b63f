/*
 * Tests the shared print controller against a recording backend. Each test installs the backend,
 * gives the controller something to print (a file path or a web page formatter), and presents the
 * panel with a completion handler that records the outcome. It then either prints and turns the
 * main loop until that handler runs, or dismisses the panel. The checks cover what reaches the
 * backend, when the panel may be presented, and how a failed job reports its error and keeps it as
 * the controller's last error. The controller is a single shared instance, so SetUp and TearDown
 * reset it around every test.
 */
#include "platform/print/PrintInteractionController.hpp"

#include "PrintTestSupport.hpp"
#include "common/TempFolder.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/WebView.hpp"

#include <gtest/gtest.h>

namespace vx::platform::print {
namespace {

using foundation::Error;
using foundation::MainLoop;

// Filled in by the handler from record(). Each case resets it to defaults first, so a call left
// over from an earlier case cannot end printAndWait's wait early.
struct Outcome {
    bool called = false;
    bool completed = false;
    std::optional<Error> error;
};

class PrintControllerTest : public ::testing::Test {
protected:
    // The reset comes first so nothing an earlier test left on the shared controller carries over.
    // Then this fixture's own backend is installed, so sent() only holds this test's jobs.
    void SetUp() override {
        controller().reset();
        controller().setBackend(backend);
    }
    // Resetting again means a panel left presented, or this fixture's backend, is not seen by
    // whatever test runs next.
    void TearDown() override { controller().reset(); }
    static PrintInteractionController& controller() {
        return *PrintInteractionController::sharedPrintController();
    }
    // The handler captures the fixture through this, so it must not run after the fixture is gone.
    // The error is copied into the outcome rather than keeping the pointer it was handed.
    PrintInteractionController::CompletionHandler record() {
        return [this](PrintInteractionController&, bool completed, const Error* error) {
            outcome.called = true;
            outcome.completed = completed;
            outcome.error = error ? std::optional<Error>(*error) : std::nullopt;
        };
    }
    // The user taps Print; the answer comes back through the main loop.
    void printAndWait() {
        controller().print();
        // A fatal assertion inside a void helper only returns from the helper, so a false result
        // from runUntil is recorded as a failure while the calling test goes on to its own checks.
        ASSERT_TRUE(MainLoop::main().runUntil([this] { return outcome.called; }));
    }

    tests::TempFolder files;
    // Shared, because the controller is handed the backend through setBackend while the test keeps
    // reading its sent() record.
    std::shared_ptr<tests::RecordingPrintBackend> backend = std::make_shared<tests::RecordingPrintBackend>();
    Outcome outcome;
};

// Every case sets one thing to print plus its PrintInfo, prints, and checks the job that the
// backend received.
TEST_F(PrintControllerTest, FilesAndPageTextGoToTheServiceWithTheirInfoAndBytes) {
    const std::string jpeg = files.write("photo.jpg", "\xFF\xD8\xFF\xE0 image bytes");
    const std::string pdf = files.write("manual.pdf", "%PDF-1.4 document");
    ui::WebView page;
    page.loadHTMLString("<h1>News</h1><p>Today</p>", "");

    // Each row gives how to set the item, the info to apply, the document format expected, the
    // bytes expected, and the job's document name. For the web page the expected bytes are the
    // page's text, with each block element on its own line: "<h1>News</h1><p>Today</p>" becomes
    // "News\nToday".
    const struct {
        const char* name;
        std::function<void()> set;
        PrintInfo info;
        std::string format;
        std::string bytes;
        std::string documentName;
    } cases[] = {
        {"image",
         [&] { controller().setPrintingItem("file://" + jpeg); },
         {"photo.jpg", PrintInfo::OutputType::Photo, PrintInfo::Duplex::None},
         "image/jpeg",
         "\xFF\xD8\xFF\xE0 image bytes",
         "photo.jpg"},
        {"pdf",
         [&] { controller().setPrintingItem(pdf); },
         {"manual.pdf", PrintInfo::OutputType::General, PrintInfo::Duplex::LongEdge},
         "application/pdf",
         "%PDF-1.4 document",
         "manual.pdf"},
        {"web page",
         [&] { controller().setPrintFormatter(ViewPrintFormatter::forWebPage(page.html(), page.url())); },
         {"Evening news", PrintInfo::OutputType::General, PrintInfo::Duplex::None},
         "text/plain",
         "News\nToday",
         "Evening news"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing called makes printAndWait wait for this case's own completion.
        outcome = {};
        c.set();
        controller().setPrintInfo(c.info);
        // Presenting must succeed because an item or formatter was set on the line before.
        ASSERT_TRUE(controller().presentAnimated(true, record()));
        printAndWait();
        EXPECT_TRUE(outcome.completed);
        EXPECT_FALSE(outcome.error);
        // A finished print closes the panel by itself, without a call to dismiss.
        EXPECT_FALSE(controller().isPresented());

        // Each case sends exactly one job, so the last one recorded belongs to this case.
        const auto sent = backend->sent().back();
        EXPECT_EQ(sent.job.info.jobName, c.info.jobName);
        EXPECT_EQ(sent.job.info.outputType, c.info.outputType);
        EXPECT_EQ(sent.job.info.duplex, c.info.duplex);
        EXPECT_EQ(sent.job.documentFormat, c.format);
        EXPECT_EQ(sent.job.documentName(), c.documentName);
        // The bytes are what RecordingPrintBackend gathered at submit time: the file's contents
        // when the job names a file, otherwise the job's inline data.
        EXPECT_EQ(sent.bytes, c.bytes);
    }
    // Three cases make three sends, so presenting alone never submits anything.
    EXPECT_EQ(backend->sent().size(), std::size(cases));
}

TEST_F(PrintControllerTest, ThePanelShowsOnlyWithSomethingToPrintAndOnlyOnce) {
    ui::BarButtonItem item;
    // Nothing is set after the reset in SetUp, so presenting is refused and no panel appears.
    EXPECT_FALSE(controller().presentAnimated(true, record()));
    EXPECT_FALSE(controller().isPresented());

    controller().setPrintingItem(files.write("a.pdf", "%PDF-1.4"));
    // Presenting from a bar item records that item as the panel's anchor.
    ASSERT_TRUE(controller().presentFromBarButtonItem(&item, true, record()));
    EXPECT_EQ(controller().anchorItem(), &item);
    EXPECT_TRUE(controller().wasPresentedAnimated());
    // A second presentation while the panel is up is refused and leaves the first anchor in place.
    EXPECT_FALSE(controller().presentAnimated(false, record()));
    EXPECT_EQ(controller().anchorItem(), &item);

    // Cancelling closes the panel: not completed, no error, nothing sent.
    controller().dismissAnimated(true);
    // This check comes straight after dismissAnimated with no turn of the main loop, so the
    // handler must run inside the dismiss call.
    EXPECT_TRUE(outcome.called);
    EXPECT_FALSE(outcome.completed);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(controller().isPresented());
    // Dismissing also clears the anchor.
    EXPECT_EQ(controller().anchorItem(), nullptr);
    EXPECT_TRUE(backend->sent().empty());
}

// Each case fails at a different stage, and every one must report in VXPrintErrorDomain and leave
// the same code in lastError.
TEST_F(PrintControllerTest, AFailedJobReportsWhyAndKeepsItForThePanel) {
    // refusal is the error the backend returns, or nullopt to let it accept. code is the error
    // code the handler must receive.
    const struct {
        const char* name;
        std::function<void()> set;
        std::optional<Error> refusal;
        std::int64_t code;
    } cases[] = {
        {"service refuses", [&] { controller().setPrintingItem(files.write("a.png", "\x89PNG\r\n\x1A\n")); },
         printError(NoPrinter, "No printer is available."), NoPrinter},
        {"file changed into something unprintable",
         [&] {
             // The path is set while the file still holds PDF text. It is then overwritten, so the
             // expected DocumentUnreadable shows the file is read when printing, not when it is
             // set.
             const auto path = files.write("b.pdf", "%PDF-1.4");
             controller().setPrintingItem(path);
             files.write("b.pdf", "no longer a pdf");
         },
         std::nullopt, DocumentUnreadable},
        {"web view with nothing local",
         [&] {
             // The page comes from a remote request rather than a local HTML string, and the
             // formatter built from it is expected to give NothingToPrint.
             ui::WebView remote;
             remote.loadRequest("http://example.org/");
             controller().setPrintFormatter(ViewPrintFormatter::forWebPage(remote.html(), remote.url()));
         },
         std::nullopt, NothingToPrint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcome = {};
        // This is set on every pass, so the refusal from the first case is cleared to nullopt for
        // the two after it.
        backend->refusal = c.refusal;
        c.set();
        ASSERT_TRUE(controller().presentAnimated(false, record()));
        printAndWait();
        EXPECT_FALSE(outcome.completed);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, "VXPrintErrorDomain");
        EXPECT_EQ(outcome.error->code, c.code);
        // The failure is kept on the controller after the handler has run, for the panel to show.
        ASSERT_TRUE(controller().lastError());
        EXPECT_EQ(controller().lastError()->code, c.code);
        EXPECT_FALSE(controller().isPresented());
    }
    // A refused submit returns before storing anything. The other two cases leave refusal empty,
    // so any submit from them would have been recorded; an empty record shows those jobs never
    // reached the backend.
    EXPECT_TRUE(backend->sent().empty());
}

} // namespace
} // namespace vx::platform::print
