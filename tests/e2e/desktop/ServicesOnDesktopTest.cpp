// The desktop's services reached from the window with the X server's own pointer: mail goes to the
// desktop's mail program (or is kept when none takes it), a film shows where it is and seeks, and
// the desktop is kept awake exactly while a film or a slideshow plays.
#include "DesktopTestSupport.hpp"
#include "FakeDesktopServices.hpp"
#include "MediaWriter.hpp"
#include "e2e/print/PrivateCupsd.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/PDFDocument.hpp"
#include "platform/peer/PeerSession.hpp"
#include "support/HeldDescriptors.hpp"
#include "support/PdfFixtures.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;
using vx::tests::FakeDesktopServices;
using vx::tests::writeMedia;
constexpr auto output = vx::tests::commandOutput;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ServicesOnDesktopTest : vx::tests::DesktopTest {
    ServicesOnDesktopTest() : DesktopTest("services") {}
    void TearDown() override {
        quit();
        DesktopTest::TearDown();
    }

    void start(const std::string& device = "tablet", bool headless = false) {
        std::vector<std::string> args{"--device", device};
        if (headless)
            args.emplace_back("--headless");
        DesktopTest::start(args);
    }

    // Opens the file's viewer from its row and brings up the viewer's bars (a click in its middle
    // shows them): its own action item then stands in front of the browser's.
    std::optional<std::pair<int, int>> browserAction;
    bool openViewer(const std::string& file) {
        browserAction = automation->centreOf("Actions");
        return clickOn(file) && showViewerBars();
    }
    bool showViewerBars() {
        // Hidden bars have no action button at all: that is not the viewer's bars shown.
        const auto viewerBars = [&] {
            const auto at = automation->centreOf("Actions");
            return at && at != browserAction;
        };
        return until([&] {
            if (viewerBars())
                return true;
            const Value shot = automation->snapshot();
            const Value* root = shot.find("root");
            const auto middle = root ? AutomationClient::centre(*root) : std::nullopt;
            click(middle.value_or(std::pair<int, int>{500, 300}));
            // A click toggles the bars: a second one too soon would hide them again on a slow machine.
            return vx::tests::lookUntil(viewerBars, std::chrono::seconds(15));
        });
    }
    // The text of the shown label whose text matches.
    std::string labelMatching(const std::regex& pattern) {
        std::string found;
        const Value shot = automation->snapshot();
        if (const Value* root = shot.find("root"))
            for (const Value* node : AutomationClient::shownNodes(*root))
                for (const char* field : {"text", "label"})
                    if (const auto text = AutomationClient::field(*node, field); std::regex_match(text, pattern))
                        found = text;
        return found;
    }
};

// ---- Mail ----------------------------------------------------------------------------------------

// A file mailed from its row's sheet reaches the portal when there is one, else `xdg-email` (given
// its arguments one by one), and with neither it is kept whole in the outbox and the user is told.
TEST_F(ServicesOnDesktopTest, AMailedFileReachesTheDesktopsMailProgramOrIsKept) {
    const std::string bytes = "quarterly figures: 3 $(touch pwned) `id` \"quoted\"\n";
    std::ofstream(docs / "report; rm -rf.txt") << bytes;
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    // A stand-in for xdg-email: writes its arguments, one a line, and ends with the status asked.
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$VX_TEST_XDG_ARGS\"\n"
                                        "exit \"$VX_TEST_XDG_STATUS\"\n";
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    const fs::path args = scratch / "xdg-email-args";
    ::setenv("VX_TEST_XDG_ARGS", args.c_str(), 1);

    const struct {
        std::string name;
        bool portal;
        int xdgStatus;
    } cases[] = {{"portal", true, 0}, {"xdg-email", false, 0}, {"nothing", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(args);
        ::setenv("VX_TEST_XDG_STATUS", std::to_string(c.xdgStatus).c_str(), 1);
        FakeDesktopServices services(c.portal);
        ASSERT_TRUE(until([&] { return services.ready(); }));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(clickOn("report; rm -rf.txt", 3));
        ASSERT_TRUE(clickOn("Email"));
        if (c.portal) {
            ASSERT_TRUE(until([&] { return !services.mails().empty(); }));
            const auto mail = services.mails().front();
            EXPECT_EQ(mail.subject, "report; rm -rf.txt");
            EXPECT_EQ(mail.attachments, std::vector<std::string>{bytes});
            EXPECT_FALSE(fs::exists(args)) << "the portal took it: xdg-email is not asked too";
        } else {
            ASSERT_TRUE(until([&] { return fs::exists(args) && !readFile(args).empty(); }));
            std::vector<std::string> argv;
            std::istringstream lines(readFile(args));
            for (std::string line; std::getline(lines, line);)
                argv.push_back(line);
            const auto at = [&](const std::string& option) {
                const auto found = std::find(argv.begin(), argv.end(), option);
                return found != argv.end() && found + 1 != argv.end() ? *(found + 1) : std::string();
            };
            EXPECT_EQ(at("--subject"), "report; rm -rf.txt") << testing::PrintToString(argv);
            const fs::path attached = at("--attach");
            EXPECT_EQ(attached.filename(), "report; rm -rf.txt");
            EXPECT_EQ(readFile(attached), bytes) << "the attachment is the file's bytes";
        }
        const fs::path outbox = home / "Library/Outbox";
        if (c.xdgStatus == 0) {
            picture("mail-" + c.name);
            EXPECT_TRUE(!fs::exists(outbox) || fs::is_empty(outbox));
        } else {
            EXPECT_TRUE(showsText("No mail program took the message. It is kept, with its attachments, in " +
                                  outbox.string()));
            picture("mail-" + c.name);
            ASSERT_TRUE(fs::is_directory(outbox));
            std::vector<fs::path> kept(fs::directory_iterator(outbox), {});
            ASSERT_EQ(kept.size(), 1u);
            const std::string message = readFile(kept.front());
            EXPECT_NE(message.find("report; rm -rf.txt"), std::string::npos) << message;
            EXPECT_NE(message.find("cXVhcnRlcmx5IGZpZ3VyZXM6"), std::string::npos) << "the attachment, in base64";
            ASSERT_TRUE(clickOn("OK"));
        }
        EXPECT_FALSE(fs::exists(scratch / "pwned"));
        quit();
    }
}

// ---- Playing keeps the desktop awake ----------------------------------------------------------------

// Seconds of an "m:ss" time.
int secondsOf(const std::string& text) {
    const auto colon = text.find(':');
    return colon == std::string::npos ? -1 : std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
}

// The film shows its name, the time played of its length and a slider that seeks; the desktop is
// asked to stay awake from its start to Done, and again for a slideshow.
TEST_F(ServicesOnDesktopTest, AFilmShowsWhereItIsSeeksAndKeepsTheDesktopAwakeWhilePlaying) {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(writeMedia("videotestsrc num-buffers=400 pattern=ball ! "
                           "video/x-raw,width=160,height=120,framerate=2/1 ! vp8enc ! webmmux",
                           docs / "holiday film.webm"));
    for (const char* name : {"one.png", "two.png"})
        ASSERT_TRUE(output(std::string("convert -size 240x160 xc:blue ") + (docs / name).string()));
    FakeDesktopServices services(false);
    ASSERT_TRUE(until([&] { return services.ready(); }));
    ASSERT_NO_FATAL_FAILURE(start());
    const auto held = [&] {
        std::size_t n = 0;
        for (const auto& inhibition : services.inhibitions())
            n += inhibition.released ? 0 : 1;
        return n;
    };

    ASSERT_TRUE(clickOn("holiday film.webm"));
    ASSERT_TRUE(automation->waitFor("Done", true)) << "the player is shown";
    EXPECT_TRUE(showsText("holiday film.webm")) << "the film's name";
    const std::regex time("([0-9]+:[0-9]{2}) / ([0-9]+:[0-9]{2})");
    std::smatch parts;
    std::string shown;
    ASSERT_TRUE(until([&] {
        shown = labelMatching(time);
        return std::regex_match(shown, parts, time) && secondsOf(parts[2]) >= 199 && secondsOf(parts[2]) <= 200 &&
               secondsOf(parts[1]) >= 1;
    })) << "time played of the length, and moving: " << shown << "\n" << shownTexts() << app->err();
    EXPECT_TRUE(until([&] { return held() == 1; })) << "the desktop is kept awake while the film plays";
    picture("film-playing");

    // A click three quarters along the slider moves the film there (it lasts longer than any wait).
    const auto slider = automation->frameWhere("label", "Position");
    ASSERT_TRUE(slider);
    ASSERT_TRUE(click({static_cast<int>((*slider)[0] + (*slider)[2] * 0.75),
                       static_cast<int>((*slider)[1] + (*slider)[3] / 2)}));
    EXPECT_TRUE(until([&] {
        shown = labelMatching(time);
        return std::regex_match(shown, parts, time) && secondsOf(parts[1]) >= 140;
    })) << shown;
    picture("film-after-seek");

    ASSERT_TRUE(clickOn("Done"));
    ASSERT_TRUE(automation->waitFor("Done", false));
    EXPECT_TRUE(until([&] { return held() == 0; })) << "let go once the film is left";
    ASSERT_EQ(services.inhibitions().size(), 1u);

    // A slideshow holds the desktop awake until it is paused.
    ASSERT_TRUE(openViewer("one.png"));
    ASSERT_TRUE(clickOn("Play"));
    EXPECT_TRUE(until([&] { return held() == 1; })) << "kept awake during the slideshow";
    EXPECT_EQ(services.inhibitions().size(), 2u);
}

// A slideshow lets the desktop sleep again when a click pauses it, and when the viewer is left while
// it still runs.
TEST_F(ServicesOnDesktopTest, ASlideshowLetsTheDesktopSleepOncePausedOrLeft) {
    for (const char* name : {"one.png", "two.png"})
        ASSERT_TRUE(output(std::string("convert -size 240x160 xc:blue ") + (docs / name).string()));
    FakeDesktopServices services(false);
    ASSERT_TRUE(until([&] { return services.ready(); }));
    ASSERT_NO_FATAL_FAILURE(start("phone"));
    ASSERT_TRUE(clickOn("Files"));
    ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
    const auto held = [&] {
        std::size_t n = 0;
        for (const auto& inhibition : services.inhibitions())
            n += inhibition.released ? 0 : 1;
        return n;
    };
    // Play, from the bars (which hide again a while after a click: then a click brings them back).
    const auto play = [&] {
        return until([&] {
            if (automation->waitFor("Play", true, 1000))
                clickOn("Play");
            else
                click({160, 240});
            return vx::tests::lookUntil([&] { return held() == 1; }, std::chrono::seconds(10));
        });
    };
    ASSERT_TRUE(openViewer("one.png"));
    ASSERT_TRUE(play()) << "kept awake during the slideshow";
    // The show runs without bars; a click on the picture pauses it.
    ASSERT_TRUE(click({160, 240}));
    EXPECT_TRUE(until([&] { return held() == 0; })) << "paused, the desktop may sleep";
    picture("slideshow-paused");

    ASSERT_TRUE(play());
    ASSERT_TRUE(output("xdotool key Escape"));
    ASSERT_TRUE(automation->waitForScreen("FileManagerController")) << "Escape left the viewer";
    EXPECT_TRUE(until([&] { return held() == 0; })) << "left while playing, the desktop may sleep";
}

// ---- Fields and panes keep to their room -----------------------------------------------------------

// The darkest grey (0 black, 1 white) in a region of a picture.
double darkestIn(const fs::path& png, int x, int y, int w, int h) {
    const auto text = output("convert " + png.string() + " -alpha off -crop " + std::to_string(w) + "x" +
                             std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                             " +repage -colorspace gray -format %[fx:minima] info:");
    return text && !text->empty() ? std::stod(*text) : -1;
}

// A long search typed into the files' pane stays inside its field: the magnifier beside it and the
// transfer pane beyond it are left alone.
TEST_F(ServicesOnDesktopTest, SearchTextStaysInsideItsField) {
    std::ofstream(docs / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    const auto field = automation->front([](const Value& n) {
        return AutomationClient::field(n, "class") == "UITextField" && AutomationClient::frameOf(n).y < 100;
    });
    ASSERT_TRUE(field);
    const auto f = AutomationClient::frameOf(*field);
    const auto transfers = automation->frameWhere("label", "Connect");
    ASSERT_TRUE(transfers);
    EXPECT_GE(f.x, 30) << "the field begins right of the magnifier";
    EXPECT_LE(f.x + f.w, (*transfers)[0]) << "and ends inside the files' pane";
    const fs::path before = picture("search-empty");
    ASSERT_TRUE(click(*AutomationClient::centre(*field)));
    ASSERT_TRUE(output("xdotool type --delay 20 'wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww'"));
    ASSERT_TRUE(until([&] {
        const auto now = automation->front([&](const Value& n) {
            return AutomationClient::field(n, "class") == "UITextField" && AutomationClient::frameOf(n).y < 100;
        });
        return now && AutomationClient::field(*now, "text").size() == 72;
    }));
    const fs::path typed = picture("search-long");
    // Right of the files' pane, along the field's row, the transfer pane shows no text.
    const int paneEnd = static_cast<int>((*transfers)[0]) - 8;
    EXPECT_GT(darkestIn(typed, paneEnd, int(f.y + f.h / 2 - 6), 300, 8), 0.5) << "no text drawn beyond the pane";
    // Left of the field the magnifier is as it was.
    EXPECT_EQ(output("compare -metric AE " + before.string() + "[" + std::to_string(int(f.x - 2)) + "x" +
                     std::to_string(int(f.h)) + "+0+" + std::to_string(int(f.y)) + "] " + typed.string() + "[" +
                     std::to_string(int(f.x - 2)) + "x" + std::to_string(int(f.h)) + "+0+" +
                     std::to_string(int(f.y)) + "] null: 2>&1; true")
                  .value_or("?")
                  .substr(0, 1),
              "0")
        << "the magnifier is not drawn over";
}

// ---- Printing ------------------------------------------------------------------------------------

// How many pixels of a PDF page, drawn, are near the colour (r, g, b from 0 to 255).
long pixelsNearColour(const vx::platform::graphics::PDFDocument& pdf, int page, int r, int g, int b) {
    const auto image = pdf.renderPage(page, 0.25);
    if (!image)
        return -1;
    long near = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const auto p = image->pixel(x, y);
            near += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
        }
    return near;
}

struct PrintingTest : ServicesOnDesktopTest {
    std::unique_ptr<vx::tests::PrivateCupsd> cupsd;

    // A scheduler of the test's own with a default queue; it keeps the documents it is sent.
    void startPrinter() {
        if (::access(vx::tests::cupsdBinary().c_str(), X_OK) != 0)
            GTEST_SKIP() << "no cupsd (Debian package cups-daemon)";
        cupsd = std::make_unique<vx::tests::PrivateCupsd>(vx::tests::cupsdBinary(), scratch / "cups");
        ASSERT_TRUE(cupsd->started());
        ASSERT_TRUE(cupsd->addDefaultQueue("Desk", "/dev/null")) << cupsLastErrorString() << "\n" << cupsd->log();
        ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(cupsd->port())).c_str(), 1);
    }
    // Picks Print from the PDF reader's sheet (its bars shown).
    bool tapPrint() {
        // The reader hides its bars a few seconds after a tap or a use (Print among them), and a
        // loaded machine can take that long between showing them and the click, which then lands on
        // the page; just after a print dialog closes the window can also still be insensitive. As a
        // person would, show the bars again and click again until the sheet shows.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!showViewerBars())
                return false;
            if (clickOn("Actions") && automation->waitFor("Print", true, 20000))
                return clickOn("Print");
        }
        return false;
    }
    // The document the scheduler spooled for its job number `job` (it keeps them).
    fs::path spooled(int job) const { return scratch / "cups/spool" / ("d" + vx::tests::fmt5(job) + "-001"); }
    // Waits for the job's document to be whole; it then has the PDF's pages as they were drawn.
    void expectPrintedPages(int job) {
        std::shared_ptr<vx::platform::graphics::PDFDocument> pdf;
        ASSERT_TRUE(until([&] {
            const std::string bytes = fs::exists(spooled(job)) ? readFile(spooled(job)) : std::string();
            if (bytes.find("%%EOF") == std::string::npos)
                return false;
            pdf = vx::platform::graphics::PDFDocument::open(spooled(job).string());
            return pdf && pdf->pageCount() == 2;
        })) << cupsd->log();
        const auto whole = [&](int page) {
            const auto image = pdf->renderPage(page, 0.25);
            return image ? long(image->width()) * image->height() : 0;
        };
        EXPECT_GT(pixelsNearColour(*pdf, 1, 255, 0, 0), whole(1) / 3) << "the first page is the red one";
        EXPECT_GT(pixelsNearColour(*pdf, 2, 0, 255, 0), whole(2) / 3) << "the second page is the green one";
    }
    // The desktop's print dialog, once it shows: its picture kept as `name`, then closed by `key`
    // (Return prints, Escape cancels).
    void answerDialog(const std::string& name, const std::string& key) {
        const auto dialog = [&] {
            const auto ids = output("xdotool search --onlyvisible --name '^Print$'");
            return ids && !ids->empty() ? std::stoul(*ids) : 0ul;
        };
        unsigned long shown = 0;
        // A long text's pages are laid out before the dialog comes: minutes under the sanitizers on a
        // loaded machine.
        ASSERT_TRUE(vx::tests::lookUntil([&] { return (shown = dialog()) != 0; }, std::chrono::minutes(6)))
            << "the print dialog comes up\n"
            << app->err();
        const fs::path shot = scratch / "print-dialog.png";
        EXPECT_TRUE(output("import -window " + std::to_string(shown) + " " + shot.string()));
        if (const char* keep = std::getenv("VX_SCREEN_PICTURES"))
            fs::copy_file(shot, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
        // The dialog takes the key once it has the queue to print to (it lists it first).
        EXPECT_TRUE(until([&] {
            if (!dialog())
                return true;
            output("xdotool windowfocus --sync " + std::to_string(shown) + " key --window " + std::to_string(shown) +
                   " " + key);
            return vx::tests::lookUntil([&] { return !dialog(); }, std::chrono::seconds(2));
        })) << "the dialog closes with " << key;
    }
    // The spooled document of job `job` once it is whole.
    std::shared_ptr<vx::platform::graphics::PDFDocument> spooledPdf(int job) {
        std::shared_ptr<vx::platform::graphics::PDFDocument> pdf;
        until([&] {
            const std::string bytes = fs::exists(spooled(job)) ? readFile(spooled(job)) : std::string();
            return bytes.find("%%EOF") != std::string::npos &&
                   (pdf = vx::platform::graphics::PDFDocument::open(spooled(job).string()));
        });
        return pdf;
    }
    ~PrintingTest() override { ::unsetenv("CUPS_SERVER"); }
};

// In the window Print shows the desktop's print dialog; printing there sends the pages to the
// default queue, and Print works again after it (and after a cancel).
TEST_F(PrintingTest, TheWindowsPrintDialogSendsThePagesToTheQueue) {
    ASSERT_NO_FATAL_FAILURE(startPrinter());
    vx::tests::writeCairoPdf((docs / "pages.pdf").string(), {{300, 400}, {300, 400}});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openViewer("pages.pdf"));
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "printed");
        ASSERT_TRUE(tapPrint());
        ASSERT_NO_FATAL_FAILURE(answerDialog(std::string("print-dialog-") + (cancel ? "cancel" : "print"),
                                             cancel ? "Escape" : "Return"));
        const std::string answer = cancel ? "print: cancelled" : "print: the job was handed to the printer";
        EXPECT_TRUE(until([&] { return app->err().find(answer) != std::string::npos; })) << app->err();
        if (!cancel)
            expectPrintedPages(1);
    }
}

// A long text, of which the page holds only the parts near the reader, prints whole: every line in
// order, the last on the last page.
TEST_F(PrintingTest, ALongTextPrintsWhole) {
    ASSERT_NO_FATAL_FAILURE(startPrinter());
    constexpr int kLines = 5357; // some five parts
    {
        std::ofstream text(docs / "log.txt");
        for (int line = 1; line <= kLines; ++line)
            text << "line " << line << " of the harbour log, kept by the master of the port\n";
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openViewer("log.txt"));
    ASSERT_TRUE(tapPrint());
    ASSERT_NO_FATAL_FAILURE(answerDialog("print-dialog-long-text", "Return"));
    EXPECT_TRUE(until([&] {
        return app->err().find("print: the job was handed to the printer") != std::string::npos;
    })) << app->err();
    // The pages the program made for the dialog hold every line, in order, the last on the last page...
    fs::path made;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename() == "log.pdf")
            made = entry.path();
    ASSERT_FALSE(made.empty());
    const std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(made.string()));
    ASSERT_TRUE(pdf);
    std::string text, last;
    for (int page = 0; page < pdf->pages(); ++page) {
        const std::unique_ptr<poppler::page> each(pdf->create_page(page));
        const auto bytes = each ? each->text().to_utf8() : poppler::byte_array();
        last.assign(bytes.begin(), bytes.end());
        text += last + "\n";
    }
    const std::regex numbered("line (\\d+) of the harbour log");
    int expected = 1;
    for (std::sregex_iterator it(text.begin(), text.end(), numbered), end; it != end; ++it, ++expected)
        ASSERT_EQ(std::stoi((*it)[1]), expected) << "the lines in order, none left out";
    EXPECT_EQ(expected, kLines + 1) << "every line, of " << pdf->pages() << " pages";
    EXPECT_NE(last.find("line " + std::to_string(kLines) + " of"), std::string::npos)
        << "the last on the last page";
    // ...and are the pages printed.
    const auto printed = spooledPdf(1);
    ASSERT_TRUE(printed) << cupsd->log();
    EXPECT_EQ(printed->pageCount(), pdf->pages());
}

// Without a window Print sends the PDF itself to the default queue, and does so each time.
TEST_F(PrintingTest, HeadlessPrintSendsTheFileToTheDefaultQueueEachTime) {
    ASSERT_NO_FATAL_FAILURE(startPrinter());
    vx::tests::writeCairoPdf((docs / "pages.pdf").string(), {{300, 400}, {300, 400}});
    ASSERT_NO_FATAL_FAILURE(start("phone", true));
    ASSERT_TRUE(clickOn("Files"));
    ASSERT_TRUE(openViewer("pages.pdf"));
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(tapPrint());
        // The file itself, byte for byte.
        ASSERT_TRUE(until([&] { return readFile(spooled(time)) == readFile(docs / "pages.pdf"); }))
            << cupsd->log() << app->err();
        expectPrintedPages(time);
    }
}

// ---- What the processes the program starts hold ----------------------------------------------------

// Whatever the program starts from its window (the page engine's processes, the print dialog's, the
// desktop's mail program) holds nothing of the program's: not the peer port, a peer link, the
// share's sockets nor a file it has open. The port held by a page process kept the device from
// listening again after its first connection.
TEST_F(PrintingTest, NoProcessTheProgramStartsHoldsItsSocketsOrFiles) {
    ASSERT_NO_FATAL_FAILURE(startPrinter());
    vx::tests::writeCairoPdf((docs / "pages.pdf").string(), {{300, 400}, {300, 400}});
    std::ofstream(docs / "notes.txt") << "Harbour notes\nThe tide turns at six.\n";
    std::ofstream(docs / "letter.txt") << "to be mailed\n";
    // A stand-in for xdg-email that stays until the test has looked at it.
    const fs::path bin = scratch / "bin", started = scratch / "mail-started", release = scratch / "mail-release";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\n: > \"$VX_TEST_MAIL_STARTED\"\n"
                                        "while [ ! -e \"$VX_TEST_MAIL_RELEASE\" ]; do sleep 0.05; done\n";
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("VX_TEST_MAIL_STARTED", started.c_str(), 1);
    ::setenv("VX_TEST_MAIL_RELEASE", release.c_str(), 1);
    FakeDesktopServices services(false);
    ASSERT_TRUE(until([&] { return services.ready(); }));

    // A device beside the program, linked both ways: each names the other.
    namespace peer = vx::platform::peer;
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    const int peerPort = vx::tests::freePort();
    options.explicitPeers = {{"127.0.0.1", static_cast<std::uint16_t>(peerPort)}};
    auto device = peer::PeerSession::create("com.qorvel.vantorilex", "Charlie", peer::PeerSessionMode::Peer, options);
    struct Found : peer::PeerSessionDelegate {
        std::set<std::string> peers;
        void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
            if (state == peer::PeerConnectionState::Available)
                peers.insert(id);
        }
    } found;
    device->setDelegate(&found);
    device->setAvailable(true);
    ASSERT_NO_FATAL_FAILURE(DesktopTest::start({"--device", "tablet", "--peer-port", std::to_string(peerPort),
                                                "--peer", "127.0.0.1:" + std::to_string(device->port())}));
    ASSERT_TRUE(until([&] { return !found.peers.empty(); })) << app->err();

    std::vector<std::string> leaks;
    std::set<std::string> seen;
    const auto look = [&](const std::string& when) {
        for (const auto& leak : vx::tests::inheritedFrom(app->pid(), {home}))
            leaks.push_back(when + ": " + leak);
        for (pid_t child : vx::tests::descendantsOf(app->pid()))
            seen.insert(vx::tests::commandOf(child));
    };
    ASSERT_TRUE(showAndLeaveAText("notes.txt")) << app->err();
    look("a text shown and left, the page engine running");

    ASSERT_TRUE(openViewer("pages.pdf"));
    look("a PDF shown");
    ASSERT_TRUE(tapPrint());
    unsigned long dialog = 0;
    ASSERT_TRUE(vx::tests::lookUntil(
        [&] {
            const auto ids = output("xdotool search --onlyvisible --name '^Print$'");
            return ids && !ids->empty() && (dialog = std::stoul(*ids)) != 0;
        },
        std::chrono::minutes(3)))
        << app->err();
    look("the print dialog");
    EXPECT_TRUE(until([&] {
        output("xdotool windowfocus --sync " + std::to_string(dialog) + " key --window " + std::to_string(dialog) +
               " Escape");
        return vx::tests::lookUntil([&] { return app->err().find("print: cancelled") != std::string::npos; },
                                    std::chrono::seconds(2));
    })) << app->err();
    ASSERT_TRUE(automation->ok(R"({"id":1,"op":"key","key":"Escape"})"));

    ASSERT_TRUE(clickOn("letter.txt", 3));
    ASSERT_TRUE(clickOn("Email"));
    ASSERT_TRUE(until([&] { return fs::exists(started); })) << app->err();
    look("the mail program running");
    std::ofstream(release).flush();

    EXPECT_TRUE(seen.count("xdg-email")) << "the mail program was looked at";
    std::string all;
    for (const auto& leak : leaks)
        all += leak + "\n";
    EXPECT_TRUE(leaks.empty()) << all;
    ::unsetenv("VX_TEST_MAIL_STARTED");
    ::unsetenv("VX_TEST_MAIL_RELEASE");
}

} // namespace
