// Files opened from the browser by real clicks are really drawn in the desktop window: a PDF page,
// a picture and a text file (whose page WebKit shows over the model's web view).
#include "DesktopTestSupport.hpp"
#include "MediaWriter.hpp"
#include "XWindowManager.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "support/PdfFixtures.hpp"
#include "support/VantorilexProcess.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::tests::AutomationClient;
constexpr auto output = vx::tests::commandOutput;

long number(const std::optional<std::string>& text) {
    return text && !text->empty() ? std::stol(*text) : -1;
}

// A region of a picture, in its pixels ("" for all of it), as ImageMagick crops.
std::string crop(const std::array<double, 4>& frame) {
    return "-crop " + std::to_string(static_cast<int>(frame[2])) + "x" +
           std::to_string(static_cast<int>(frame[3])) + "+" + std::to_string(static_cast<int>(frame[0])) +
           "+" + std::to_string(static_cast<int>(frame[1])) + " +repage";
}

// How many pixels of the picture (or of a region of it) are near a colour.
long pixelsNear(const fs::path& png, const std::string& colour, const std::string& region = "") {
    return number(output("convert " + png.string() + " -alpha off " + region +
                         " -fuzz 15% -fill black +opaque '" + colour + "' -fill white -opaque '" + colour +
                         "' -format '%[fx:round(mean*w*h)]' info:"));
}

// How many pixels of a region are dark (text on a light page).
long darkPixels(const fs::path& png, const std::string& region) {
    return number(output("convert " + png.string() + " -alpha off " + region +
                         " -colorspace Gray -threshold 50% -negate -format '%[fx:round(mean*w*h)]' info:"));
}

// How many colours a region holds.
long colours(const fs::path& png, const std::string& region) {
    return number(output("convert " + png.string() + " -alpha off " + region + " -format %k info:"));
}

struct ViewersOnDesktopTest : vx::tests::DesktopTest {
    ViewersOnDesktopTest() : DesktopTest("viewers") {}

    void start(double scale = 1) {
        zoom = scale;
        std::vector<std::string> arguments{"--device", "phone"};
        if (scale != 1)
            arguments.insert(arguments.end(), {"--scale", std::to_string(scale)});
        DesktopTest::start(arguments);
    }
    void clickOn(const std::string& label) { ASSERT_TRUE(DesktopTest::clickOn(label)) << label; }
    void clickAt(double x, double y, int button = 1) { ASSERT_TRUE(click({x, y}, button)); }

    void dragAcross(std::pair<double, double> from, std::pair<double, double> to) {
        ASSERT_TRUE(drag(from, to));
    }

    // A real key press (a key of the keyboard map) for the focused window.
    void press(const std::string& key) { ASSERT_TRUE(output("xdotool key " + key)); }

    // The window as the X server shows it, taken until it holds what `drawn` looks for.
    bool windowShows(const std::function<bool(const fs::path&)>& drawn) {
        const fs::path shot = scratch / "shown.png";
        return vx::tests::lookUntil(
            [&] {
                return output("import -window " + std::to_string(window) + " " + shot.string()) &&
                       drawn(shot);
            },
            kDeadline);
    }
};

TEST_F(ViewersOnDesktopTest, APdfAPictureAndATextFileOpenedByClickAreDrawn) {
    vx::tests::writeCairoPdf((docs / "page.pdf").string(), {{200, 280}}); // one red page
    ASSERT_TRUE(output("convert -size 240x160 xc:blue -fill yellow -draw 'rectangle 120,0 239,159' " +
                       (docs / "picture.png").string()));
    std::ofstream(docs / "notes.txt")
        << "Quiet harbours keep their boats\nuntil the morning tide returns\nwith gulls and nets and salt\n";
    start();
    constexpr long kWindowPixels = 320 * 480;

    clickOn("Files");
    ASSERT_TRUE(openByClick("page.pdf", "PDFViewScrollController"));
    EXPECT_TRUE(windowShows([](const fs::path& shot) {
        return pixelsNear(shot, "#ff0000") > kWindowPixels / 5;
    })) << "the red page fills much of the window";
    backToTheBrowser();

    ASSERT_TRUE(openByClick("picture.png", "ImageViewScrollController"));
    EXPECT_TRUE(windowShows([](const fs::path& shot) {
        return pixelsNear(shot, "#0000ff") > kWindowPixels / 20 &&
               pixelsNear(shot, "#ffff00") > kWindowPixels / 20;
    })) << "both halves of the picture are shown";
    backToTheBrowser();

    ASSERT_TRUE(openByClick("notes.txt", "WebViewPreviewController"));
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    const std::string region = crop(*page);
    // The painter leaves the page area to the screen's light background (once the busy box has
    // gone); the text there is WebKit's, laid over it.
    const fs::path painted = scratch / "painted.png";
    EXPECT_TRUE(until([&] {
        return automation->ok(R"({"id":1,"op":"screenshot","path":")" + painted.string() + R"("})") &&
               darkPixels(painted, region) == 0;
    })) << "the painter draws no words there, nor anything dark";
    const long area = static_cast<long>((*page)[2] * (*page)[3]);
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        const long dark = darkPixels(shot, region);
        return dark > 300 && dark < area / 2 && colours(shot, region) > 8;
    })) << "the words of the file are drawn, dark on a light page, in the page area";

    app->signal(SIGTERM);
    const auto status = app->wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->err();
}

TEST_F(ViewersOnDesktopTest, TheWebPreviewStepsThroughItsListingByItsButtons) {
    for (const std::string name : {"a", "b", "c"})
        std::ofstream(docs / (name + ".txt")) << "Notes " << name << "\nof the harbour\n";
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("b.txt", "WebViewPreviewController"));
    ASSERT_TRUE(automation->waitForLabel("b.txt"));
    clickOn("Next");
    EXPECT_TRUE(automation->waitForLabel("c.txt")) << "next";
    clickOn("Previous");
    EXPECT_TRUE(automation->waitForLabel("b.txt")) << "previous";
    clickOn("Previous");
    ASSERT_TRUE(automation->waitForLabel("a.txt")) << "previous again";
    const auto button = automation->front(
        [](const auto& node) { return AutomationClient::field(node, "label") == "Previous"; });
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->find("enabled") && !button->find("enabled")->asBool())
        << "nothing before the first file";
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    EXPECT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 100; }))
        << "the stepped-to file is drawn";
}

TEST_F(ViewersOnDesktopTest, ATextPageLiesBetweenItsBarsWithItsSliderAtTheRightEdgeOnlyWhenLong) {
    {
        std::ofstream text(docs / "long.txt");
        for (int line = 1; line <= 200; ++line)
            text << "line " << line << "\n";
    }
    std::ofstream(docs / "short.txt") << "Notes\nof the harbour\n";
    start();
    clickOn("Files");
    for (const std::string name : {"long.txt", "short.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(openByClick(name, "WebViewPreviewController"));
        ASSERT_TRUE(automation->waitForLabel(name));
        const auto page = automation->frameWhere("class", "UIWebView");
        const auto bar = automation->frameWhere("class", "UIToolbar");
        ASSERT_TRUE(page && bar);
        const bool long_ = name == "long.txt";
        // Right under the top bar the page begins: no band of the screen's black.
        const std::string underTheBar = crop({0, (*page)[1] + 1, (*page)[2] - 10, 5});
        // The slider, turned, stands along the right edge of the page, on the screen's light
        // background: no dark bar there, and only the page's white where there is no slider.
        const std::string rightEdge = crop({(*page)[0] + (*page)[2] - 7, (*page)[1] + 60, 7, 200});
        const auto expectPageAndSlider = [&](const std::string& when) {
            EXPECT_TRUE(windowShows([&](const fs::path& shot) {
                return darkPixels(shot, underTheBar) == 0 &&
                       darkPixels(shot, "-crop 300x300+0+60 +repage") > 100 &&
                       darkPixels(shot, rightEdge) == 0 && (colours(shot, rightEdge) > 4) == long_ &&
                       // The page lies above the toolbar, whose blue pictures stay in sight.
                       pixelsNear(shot, "#007aff", crop(*bar)) > 200;
            })) << when
                << ": the page between the bars, its slider only on a long page";
            EXPECT_EQ(automation->frameWhere("class", "UISlider").has_value(), long_) << when;
        };
        expectPageAndSlider("opened");
        // A click on the page hides the bars and another, apart from it (not a double click),
        // brings them back: the page lies as it was.
        clickAt(200, 200);
        ASSERT_TRUE(automation->waitFor("Larger Text", false)) << "the bars hide";
        clickAt(100, 320);
        // Under the sanitizers this second click is now and then not taken as a tap (why is not yet
        // known); while the bars are still hidden after a while, one more click brings them.
        if (!automation->waitFor("Larger Text", true, 20000) &&
            automation->waitFor("Larger Text", false, 1000))
            clickAt(100, 320);
        ASSERT_TRUE(automation->waitForLabel("Larger Text")) << "the bars come back";
        expectPageAndSlider("the bars hidden and shown again");
        picture("text-page-bars-again-" + name);
        backToTheBrowser();
    }
}

// A small book: its own contents page is one link over the whole page, to its one chapter.
void writeBook(const fs::path& book, const fs::path& staging) {
    const auto write = [&](const std::string& name, const std::string& text) {
        fs::create_directories((staging / name).parent_path());
        std::ofstream(staging / name, std::ios::binary) << text;
    };
    write("mimetype", "application/epub+zip");
    write("META-INF/container.xml",
          "<?xml version=\"1.0\"?><container version=\"1.0\" "
          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
          "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
          "</container>");
    write("OEBPS/content.opf",
          "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Harbour</dc:title></metadata>"
          "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
          "<spine><itemref idref=\"c1\"/></spine></package>");
    write("OEBPS/c1.xhtml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><html "
                            "xmlns=\"http://www.w3.org/1999/xhtml\"><body><h1>Quiet harbours</h1><p>Quiet "
                            "harbours keep their boats until the morning tide returns with gulls and nets "
                            "and salt.</p></body></html>");
    write("catalog.html", "<html><body style=\"margin:0\"><a href=\"OEBPS/c1.xhtml\" "
                          "style=\"display:block;height:100vh\">Chapter one</a></body></html>");
    ASSERT_TRUE(output("cd " + staging.string() + " && zip -X -q -r " + book.string() +
                       " mimetype META-INF OEBPS catalog.html"));
}

TEST_F(ViewersOnDesktopTest, AnEbookChapterShowsAtOnceAndClicksOnItsPageHideAndShowTheBars) {
    writeBook(docs / "book.epub", scratch / "book");
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("book.epub", "EpubChapterController"));
    ASSERT_TRUE(automation->waitForLabel("Larger Text"));
    // The contents page is WebKit's: its link takes the click once the page is there to take it,
    // drawn in the link's blue.
    const auto contents = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(contents);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) {
        return pixelsNear(shot, "#0000ee", crop(*contents)) > 50;
    })) << "the contents page is drawn";
    picture("ebook-contents");
    clickAt(160, 240);
    ASSERT_TRUE(automation->waitForScreen("EpubInterfaceController"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    const std::string region = crop(*page);
    const long area = static_cast<long>((*page)[2] * (*page)[3]);
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        const long dark = darkPixels(shot, region);
        return dark > 300 && dark < area / 2;
    })) << "the chapter's words are drawn without a click";

    // The page's engine takes the real clicks; they still show and hide the bars.
    clickAt(200, 200);
    EXPECT_TRUE(automation->waitFor("Larger Text", false)) << "a click on the page hides the bars";
    clickAt(100, 320);
    EXPECT_TRUE(automation->waitForLabel("Larger Text")) << "another click brings them back";
    EXPECT_FALSE(automation->frameWhere("class", "UISlider")) << "the chapter shows whole: no slider";
}

// Until the engine has drawn its page (a second, more on a busy machine), a preview shows the screens'
// own light background, never a black screen: a text file, and an e-book while it unpacks.
TEST_F(ViewersOnDesktopTest, APreviewShowsTheScreensOwnBackgroundUntilItsPageIsDrawn) {
    std::ofstream(docs / "notes.txt") << "Quiet harbours keep their boats\nuntil the morning tide returns\n";
    writeBook(docs / "book.epub", scratch / "book");
    start();
    clickOn("Files");
    // Between the phone's bars.
    const std::string page = crop({0, 50, 320, 380});
    constexpr long kArea = 320 * 380;
    for (const std::string name : {"notes.txt", "book.epub"}) {
        SCOPED_TRACE(name);
        clickOn(name);
        // The window as it shows from the click until the page's words are there.
        const fs::path shot = scratch / "loading.png";
        int shots = 0, black = 0;
        EXPECT_TRUE(until([&] {
            // Asked before the picture: the browser's list, still there a moment after the click, has
            // words too.
            const bool onThePage = automation->frameWhere("class", "UIWebView").has_value();
            if (!output("import -window " + std::to_string(window) + " " + shot.string()))
                return false;
            ++shots;
            const long dark = darkPixels(shot, page);
            black += dark >= kArea / 2 ? 1 : 0;
            return onThePage && dark > 50 && dark < kArea / 2;
        })) << "the page is drawn";
        EXPECT_EQ(black, 0) << "of " << shots
                            << " pictures of the window while the page came, some were black";
        // What lies under the page, drawn by the program itself: light, nothing dark.
        const auto web = automation->frameWhere("class", "UIWebView");
        ASSERT_TRUE(web);
        const fs::path painted = scratch / "painted.png";
        EXPECT_TRUE(until([&] {
            return automation->ok(R"({"id":1,"op":"screenshot","path":")" + painted.string() + R"("})") &&
                   darkPixels(painted, crop(*web)) == 0 &&
                   pixelsNear(painted, "#efeff4", crop(*web)) > (*web)[2] * (*web)[3] * 0.9;
        })) << "under the page lies the screen's own background";
        picture("under-the-page-" + name);
        backToTheBrowser();
    }
}

// The player's white name and time stay readable over a white film that fills the window: they lie
// on dark bars.
TEST_F(ViewersOnDesktopTest, ThePlayersNameAndTimeStayReadableOverALightFilm) {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(vx::tests::writeMedia("videotestsrc num-buffers=200 pattern=white ! "
                                      "video/x-raw,width=160,height=240,framerate=10/1 ! vp8enc ! webmmux",
                                      docs / "snow.webm"));
    start();
    clickOn("Files");
    clickOn("snow.webm");
    ASSERT_TRUE(automation->waitForLabel("Done")) << "the player is shown";
    // Where the name and the time (the time played of the length: "0:01 / 0:20") lie, asked at each
    // look: just after the player came, the browser's row of the same name could still be the one found.
    const auto lying = [&]() -> std::optional<std::pair<std::array<double, 4>, std::array<double, 4>>> {
        const auto name = automation->frameWhere("text", "snow.webm");
        const auto timeLabel = automation->front([](const auto& node) {
            return AutomationClient::field(node, "text").find(" / ") != std::string::npos;
        });
        if (!name || !timeLabel)
            return std::nullopt;
        const auto t = AutomationClient::frameOf(*timeLabel);
        return std::make_pair(*name, std::array<double, 4>{t.x, t.y, t.w, t.h});
    };
    ASSERT_TRUE(lying()) << "the name and the time are shown";
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        const auto frames = lying();
        if (!frames)
            return false;
        // The film is drawn (white in the middle of the window), and under each text lies a dark
        // backing that its white letters stand out from.
        const auto lightOnDark = [&](const std::array<double, 4>& frame) {
            const long area = static_cast<long>(frame[2] * frame[3]);
            const long dark = darkPixels(shot, crop(frame));
            return dark > area * 3 / 4 && dark < area;
        };
        return pixelsNear(shot, "#ffffff", "-crop 200x100+60+190 +repage") > 200 * 100 * 9 / 10 &&
               lightOnDark(frames->first) && lightOnDark(frames->second);
    })) << "the name and the time are light on dark over the light film";
    picture("player-over-a-light-film");
}

// The tablet's window opens with the file column beside the transfer screen: its pictures' rows show
// their thumbnails there, not the grey placeholder, before any picture was opened.
TEST_F(ViewersOnDesktopTest, PictureThumbnailsShowInTheFileColumnBeforeAnyPictureIsOpened) {
    ASSERT_TRUE(output("convert -size 400x300 xc:'#ff0000' " + (docs / "red.jpg").string()));
    ASSERT_TRUE(output("convert -size 300x400 xc:'#00ff00' " + (docs / "green.png").string()));
    DesktopTest::start({"--device", "tablet"});
    for (const std::string name : {"red.jpg", "green.png"})
        ASSERT_TRUE(automation->waitForLabel(name)) << "the file column lists " << name;
    const auto thumbnailOf = [&](const std::string& name) {
        const auto cell = automation->front([&](const auto& node) {
            return AutomationClient::field(node, "class") == "UITableViewCell" &&
                   AutomationClient::field(node, "label") == name;
        });
        const auto frame = cell ? AutomationClient::frameOf(*cell) : AutomationClient::Rect{};
        // The picture stands at the row's left end, as tall as the row.
        return crop({frame.x, frame.y, frame.h, frame.h});
    };
    const std::string red = thumbnailOf("red.jpg");
    const std::string green = thumbnailOf("green.png");
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        return pixelsNear(shot, "#ff0000", red) > 44 * 44 / 2 &&
               pixelsNear(shot, "#00ff00", green) > 44 * 44 / 2;
    })) << "both rows show their picture";
    picture("tablet-thumbnails");
}

// A picture that comes into the folder while it is listed (copied there by another program) shows its
// thumbnail, not the grey placeholder.
TEST_F(ViewersOnDesktopTest, APictureThatComesWhileTheFolderIsListedShowsItsThumbnail) {
    std::ofstream(docs / "notes.txt") << "Notes\n";
    start();
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    ASSERT_TRUE(output("convert -size 400x300 xc:'#ff0000' " + (scratch / "red.jpg").string() + " && mv " +
                       (scratch / "red.jpg").string() + " " + docs.string()));
    ASSERT_TRUE(automation->waitForLabel("red.jpg")) << "the listing follows the folder";
    const auto cell = automation->front([](const auto& node) {
        return AutomationClient::field(node, "class") == "UITableViewCell" &&
               AutomationClient::field(node, "label") == "red.jpg";
    });
    ASSERT_TRUE(cell);
    const auto row = AutomationClient::frameOf(*cell);
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        return pixelsNear(shot, "#ff0000", crop({row.x, row.y, row.h, row.h})) > 44 * 44 / 2;
    })) << "the new row shows its picture";
    picture("thumbnail-of-a-new-picture");
}

// Rows that the wheel brings into sight get their pictures' thumbnails too.
TEST_F(ViewersOnDesktopTest, RowsScrolledIntoSightByTheWheelShowTheirThumbnails) {
    for (int i = 1; i <= 11; ++i) {
        const std::string name = (i < 10 ? "picture 0" : "picture ") + std::to_string(i) + ".png";
        ASSERT_TRUE(output("convert -size 200x200 xc:'" + std::string(i == 11 ? "#ff0000" : "#0000ff") +
                           "' '" + (docs / name).string() + "'"));
    }
    start();
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("picture 01.png"));
    const auto last = [&] {
        return automation->front([](const auto& node) {
            return AutomationClient::field(node, "class") == "UITableViewCell" &&
                   AutomationClient::field(node, "label") == "picture 11.png";
        });
    };
    // The last row lies below the window until the wheel turns.
    ASSERT_TRUE(until([&] {
        output("xdotool mousemove --window " + std::to_string(window) + " 160 240 click 5");
        const auto row = last();
        return row && AutomationClient::frameOf(*row).y + AutomationClient::frameOf(*row).h < 436;
    }));
    const auto row = AutomationClient::frameOf(*last());
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        return pixelsNear(shot, "#ff0000", crop({row.x, row.y, row.h, row.h})) > 44 * 44 / 2;
    })) << "the last row shows its picture";
    picture("thumbnails-after-the-wheel");
}

// On a page WebKit shows, the desktop's ways hold: a double click selects a word for Ctrl+C and
// leaves the bars be, the right button opens no menu of the engine's (back, reload) where nothing
// can be copied, and Escape leaves the viewer even after the page took the keyboard.
TEST_F(ViewersOnDesktopTest, APageTakesDoubleClicksRightClicksAndEscapeAsTheDesktopDoes) {
    std::ofstream(docs / "notes.txt") << "Harbourmasters\nkeep their boats until the tide returns\n";
    start();
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    const auto row = automation->centreOf("notes.txt");
    ASSERT_TRUE(row);
    ASSERT_TRUE(openByClick("notes.txt", "WebViewPreviewController"));
    ASSERT_TRUE(automation->waitForLabel("Encoding"));
    // A click on the page where the file's row lies in the browser, and Escape at once: the click
    // waits out the double-click time, and must not land on the row once the browser is back.
    ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " " +
                       pixels(row->first, row->second) + " click 1 key Escape"));
    ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
    EXPECT_FALSE(automation->waitForScreen("WebViewPreviewController", 2000))
        << "the click on the closed page opened the file again";

    ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
    ASSERT_TRUE(openByClick("notes.txt", "WebViewPreviewController"));
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    // Where the page lies once the screen has slid in: the word is clicked there.
    std::optional<std::array<double, 4>> page;
    ASSERT_TRUE(until([&] {
        page = automation->frameWhere("class", "UIWebView");
        return page && (*page)[0] == 0;
    }));
    const std::string region = crop(*page);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, region) > 300; }))
        << "the words are drawn";

    ASSERT_TRUE(output("printf before | xclip -selection clipboard >/dev/null"));
    const std::string word = pixels((*page)[0] + 30, (*page)[1] + 16);
    const auto copied = [] { return output("xclip -o -selection clipboard").value_or(""); };
    const auto pageTop = [&] {
        const auto now = automation->frameWhere("class", "UIWebView");
        return now ? std::optional((*now)[1]) : std::nullopt;
    };
    // Again if the copy did not come: on a starved machine the two clicks can come too far apart
    // to be one double click, and the first alone is a tap that hides the bars and moves the page
    // up. Another tap brings them back before the next try.
    EXPECT_TRUE(until([&] {
        if (pageTop() != (*page)[1]) {
            output("xdotool mousemove --window " + std::to_string(window) + " " +
                   pixels((*page)[0] + (*page)[2] / 2, (*page)[3] - 40) + " click 1");
            vx::tests::lookUntil([&] { return pageTop() == (*page)[1]; }, std::chrono::seconds(5));
            return false;
        }
        output("xdotool mousemove --window " + std::to_string(window) + " " + word +
               " click --repeat 2 --delay 60 1 key ctrl+c");
        return vx::tests::lookUntil([&] { return copied() == "Harbourmasters"; }, std::chrono::seconds(5));
    })) << "a double click on the word selected it: "
        << copied();
    EXPECT_FALSE(automation->waitFor("notes.txt", false, 2000)) << "the bars stay through a double click";

    // Far below the words: nothing to copy there, so no menu at all.
    clickAt((*page)[0] + (*page)[2] / 2, (*page)[1] + (*page)[3] - 40, 3);
    picture("page-right-click");
    press("Escape");
    EXPECT_TRUE(automation->waitForScreen("FileManagerController"))
        << "Escape reached the window: no menu of the engine's took it";
    press("Down");
    EXPECT_TRUE(until([&] { return rows().focused == "notes.txt"; })) << "the browser has the keyboard again";
}

// The page processes WebKit runs for the program: its descendants named so.
// The engine's processes of the program whose names start with `name`: its page processes
// ("WebKitWebProces") or its network processes ("WebKitNetworkPr").
std::set<pid_t> engineProcesses(pid_t program, const std::string& name = "WebKitWebProces") {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and brackets.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        names[std::stoi(pid)] = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[std::stoi(pid)] = parent;
    }
    std::set<pid_t> found;
    for (const auto& [pid, comm] : names) {
        if (comm.rfind(name, 0) != 0)
            continue;
        for (pid_t up = parents[pid]; up > 1; up = parents[up])
            if (up == program) {
                found.insert(pid);
                break;
            }
    }
    return found;
}

// What the page holds, copied as a person would: a click into its words, Ctrl+A, Ctrl+C. Empty when
// nothing came.
std::string copiedPage(ViewersOnDesktopTest& test, const std::array<double, 4>& page) {
    output("printf before | xclip -selection clipboard >/dev/null");
    output("xdotool mousemove --window " + std::to_string(test.window) + " " +
           std::to_string(static_cast<int>(page[0] + 40)) + " " +
           std::to_string(static_cast<int>(page[1] + 40)) + " click 1 key ctrl+a key ctrl+c");
    std::string copied;
    vx::tests::lookUntil(
        [&] {
            copied = output("timeout 10 xclip -o -selection clipboard").value_or("");
            return !copied.empty() && copied != "before";
        },
        std::chrono::seconds(10));
    return copied == "before" ? "" : copied;
}

// A text file far too large for a page (100 MB, under the 100 MiB limit), left by Escape at once
// while it opens: the window answers the next key within moments, not after the page, and no page
// process of it stays behind.
TEST_F(ViewersOnDesktopTest, LeavingAHugeTextPreviewWhileItOpensLeavesTheWindowAnsweringAndNoPageBehind) {
    {
        std::ofstream text(docs / "huge.txt");
        const std::string line =
            "The harbour master counts the boats that come home before the tide turns.\n";
        for (std::size_t written = 0; written < 100'000'000; written += line.size())
            text << line;
    }
    start();
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("huge.txt"));
    // The page process started while the window stood idle is the one that shows the text.
    std::set<pid_t> warmed;
    ASSERT_TRUE(until([&] { return !(warmed = engineProcesses(app->pid())).empty(); }))
        << "a page process is ready before any page is asked for";
    ASSERT_TRUE(openByClick("huge.txt", "WebViewPreviewController"));
    // Left once the engine shows its first words, long before it could have laid out 100 MB.
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) { return colours(shot, crop(*page)) > 8; }))
        << "words are drawn";
    // A click on the page shows or hides the bars, which asks the page how far it scrolls.
    clickAt((*page)[0] + (*page)[2] / 2, (*page)[1] + (*page)[3] / 2);
    press("Escape");
    // Far below the minute the window once waited for the page's answers, and well above what a
    // busy machine takes for a key. A window that does not answer fails each question by then.
    constexpr int kAnswering = 20;
    automation = std::make_unique<AutomationClient>(scratch / "automation", kAnswering);
    const auto answers = [&](const std::function<bool()>& done) {
        return vx::tests::lookUntil(done, std::chrono::seconds(kAnswering));
    };
    ASSERT_TRUE(answers([&] {
        const Value shot = automation->snapshot();
        const Value* screen = shot.find("screen");
        return screen && screen->asString() == "FileManagerController";
    })) << "Escape left the preview at once";
    press("Down");
    EXPECT_TRUE(answers([&] { return rows().focused == "huge.txt"; }))
        << "the browser answered the next key at once";
    picture("after-huge-preview");
    EXPECT_TRUE(until([&] {
        const auto now = engineProcesses(app->pid());
        return now.size() <= 1 &&
               std::none_of(warmed.begin(), warmed.end(), [&](pid_t pid) { return now.contains(pid); });
    })) << "the closed page's process ended, and at most the one warmed for the next page runs";

    // Opened again and left alone, its first part is drawn at once, with the Encoding button.
    ASSERT_TRUE(openByClick("huge.txt", "WebViewPreviewController"));
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        const long dark = darkPixels(shot, crop(*page));
        return dark > 300 && pixelsNear(shot, "#0000ff", crop(*page)) < 50;
    })) << "the words of the text are drawn";
    EXPECT_TRUE(automation->waitForLabel("Encoding"));
    picture("huge-preview");
    backToTheBrowser();

    // Past 100 MiB a text is not previewed.
    {
        std::ofstream(docs / "huger.txt") << "far too long";
        fs::resize_file(docs / "huger.txt", 104857601);
    }
    ASSERT_TRUE(openByClick("huger.txt", "WebViewPreviewController"));
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        return pixelsNear(shot, "#0000ff", crop(*page)) > 200;
    })) << "the blue words of the page are drawn";
    picture("huger-preview");
    std::string copied;
    EXPECT_TRUE(until([&] {
        copied = copiedPage(*this, *page);
        return copied.find("Texts over 100 MiB are not previewed.") != std::string::npos;
    })) << "they say why: "
        << copied;
}

// Texts opened one after another are shown by page processes started while the window stood idle,
// each ended with its page, and every page uses the same network process: none waits for the
// engine's processes to start.
TEST_F(ViewersOnDesktopTest, EachTextShowsInAPageProcessWarmedBeforeItAndAllShareOneNetworkProcess) {
    for (const char* name : {"first.txt", "second.txt"})
        std::ofstream(docs / name) << "Quiet harbours keep their boats\nuntil the morning tide returns\n";
    start();
    clickOn("Files");
    std::set<pid_t> network;
    for (const std::string name : {"first.txt", "second.txt"}) {
        SCOPED_TRACE(name);
        std::set<pid_t> warmed;
        ASSERT_TRUE(until([&] { return (warmed = engineProcesses(app->pid())).size() == 1; }))
            << "one page process waits for the next page";
        ASSERT_TRUE(openByClick(name, "WebViewPreviewController"));
        const auto page = automation->frameWhere("class", "UIWebView");
        ASSERT_TRUE(page);
        EXPECT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }))
            << "the words of the file are drawn";
        const auto shown = engineProcesses(app->pid(), "WebKitNetworkPr");
        EXPECT_FALSE(shown.empty());
        if (network.empty())
            network = shown;
        EXPECT_TRUE(std::includes(network.begin(), network.end(), shown.begin(), shown.end()))
            << "the second page started no network process of its own";
        backToTheBrowser();
        EXPECT_TRUE(until([&] { return !engineProcesses(app->pid()).contains(*warmed.begin()); }))
            << "the page that showed the text was the warmed one, and it ended with it";
    }
}

// The page region of the window (its right edge, where the slider and the engine's scroll bar
// stand, and the bar's edge above it left out), once it has
// stood still and differs from `other` (when given): the name of its picture.
bool pageShot(ViewersOnDesktopTest& test, const std::array<double, 4>& page, const fs::path& shot) {
    const fs::path window = test.scratch / "window.png";
    return output("import -window " + std::to_string(test.window) + " " + window.string()) &&
           output("convert " + window.string() + " " +
                  crop({page[0], page[1] + 2, page[2] - 30, page[3] - 2}) + " " + shot.string());
}

bool samePictures(const fs::path& a, const fs::path& b) {
    return output("compare -metric AE " + a.string() + " " + b.string() + " null:").has_value();
}

fs::path stillPage(ViewersOnDesktopTest& test, const std::array<double, 4>& page, const std::string& name,
                   const fs::path& other = {}) {
    const fs::path shot = test.scratch / (name + ".png"), before = test.scratch / (name + "-before.png");
    bool taken = false;
    const bool still = test.until([&] {
        if (taken)
            fs::copy_file(shot, before, fs::copy_options::overwrite_existing);
        taken = pageShot(test, page, shot);
        return taken && fs::exists(before) && samePictures(shot, before) &&
               (other.empty() || !samePictures(shot, other));
    });
    EXPECT_TRUE(still) << name;
    return shot;
}

// Where the reader left a text, however the page got there (the wheel, Page Down, Space), is where it
// opens again.
TEST_F(ViewersOnDesktopTest, ATextOpensAgainWhereTheReaderLeftIt) {
    {
        std::ofstream text(docs / "log.txt");
        for (int line = 1; line <= 800; ++line)
            text << "line " << line << " of the harbour log\n";
    }
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("log.txt", "WebViewPreviewController"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }));
    fs::path shown = stillPage(*this, *page, "top");
    struct Way {
        std::string name;
        std::function<void()> scroll;
    };
    const Way ways[] = {
        {"wheel",
         [&] {
             for (int turn = 0; turn < 6; ++turn)
                 clickAt((*page)[0] + (*page)[2] / 2, (*page)[1] + (*page)[3] / 2, 5);
         }},
        {"page-down", [&] { press("Page_Down"); }},
        {"space", [&] { press("space"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.scroll();
        const fs::path left = stillPage(*this, *page, way.name + "-left", shown);
        picture("left-by-" + way.name);
        press("Escape");
        ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
        ASSERT_TRUE(openByClick("log.txt", "WebViewPreviewController"));
        const fs::path again = scratch / (way.name + "-again.png");
        const bool same = until([&] { return pageShot(*this, *page, again) && samePictures(again, left); });
        picture("reopened-after-" + way.name);
        ASSERT_TRUE(same) << "it opens again at the lines it was left at";
        shown = left;
    }
}

// A long text that starts with empty lines and holds a NUL shows every line from the first.
TEST_F(ViewersOnDesktopTest, EveryLineOfALongTextIsShownWhateverBytesItHolds) {
    {
        std::ofstream text(docs / "nul.txt", std::ios::binary);
        text << "\n\nline 3 holds a " << '\0' << " byte\n";
        for (int line = 4; line <= 80000; ++line)
            text << "line " << line << " of the harbour log\n";
    }
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("nul.txt", "WebViewPreviewController"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }));
    picture("nul-text");
    const std::string start = "\n\nline 3 holds a \xEF\xBF\xBD byte\nline 4 of the harbour log\nline 5 of";
    std::string copied;
    EXPECT_TRUE(until([&] {
        copied = copiedPage(*this, *page);
        return copied.starts_with(start);
    })) << copied.substr(0, 120);
}

// A long Greek and Cyrillic text whose byte 65,536 falls inside a character shows its own words, not
// what another encoding makes of their bytes.
TEST_F(ViewersOnDesktopTest, ALongUtf8TextCutInsideACharacterShowsItsOwnWords) {
    std::string text;
    for (int line = 1; text.size() < 200000; ++line)
        text += std::to_string(line) + " \xCE\xA7\xCE\xB1\xCE\xAF\xCF\x81\xCE\xB5\xCF\x84\xCE\xB5 "
                                       "\xD0\xBF\xD1\x80\xD0\xB8\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x8C\n";
    while ((static_cast<unsigned char>(text[65536]) & 0xC0) != 0x80)
        text.insert(0, "x");
    std::ofstream(docs / "greek.txt", std::ios::binary) << text;
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("greek.txt", "WebViewPreviewController"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }));
    picture("greek-text");
    std::string copied;
    EXPECT_TRUE(until([&] {
        copied = copiedPage(*this, *page);
        while (copied.ends_with('\n'))
            copied.pop_back();
        return copied.size() > 1000 && text.starts_with(copied);
    })) << copied.substr(0, 200);
}

// End reaches the last line of a long text at once, from the window's keyboard or from the page's
// (once clicked, with Ctrl or not), Home its first; the text opens again at the place it was left at.
TEST_F(ViewersOnDesktopTest, EndAndHomeReachTheEndsOfALongTextThatOpensAgainWhereLeft) {
    const std::string lastLine = "the last line of the log";
    {
        std::ofstream text(docs / "long.txt");
        for (int line = 1; line <= 700000; ++line)
            text << "line " << line << " of the harbour log\n";
        text << lastLine << "\n";
    }
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("long.txt", "WebViewPreviewController"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }));
    const fs::path top = stillPage(*this, *page, "long-top");
    press("End");
    const fs::path end = stillPage(*this, *page, "long-end", top);
    picture("long-at-end");
    press("Escape");
    ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
    ASSERT_TRUE(openByClick("long.txt", "WebViewPreviewController"));
    const fs::path again = scratch / "long-again.png";
    EXPECT_TRUE(until([&] { return pageShot(*this, *page, again) && samePictures(again, end); }))
        << "it opens again at the lines it was left at";
    picture("long-reopened");

    const auto atTheEnd = [&](const std::string& copied) {
        const auto at = copied.rfind(lastLine);
        return at != std::string::npos && at + lastLine.size() + 2 >= copied.size();
    };
    std::string copied;
    EXPECT_TRUE(until([&] { return atTheEnd(copied = copiedPage(*this, *page)); })) << copied.substr(0, 80);
    struct Step {
        std::string key;
        bool toTheEnd;
    } steps[] = {{"ctrl+Home", false}, {"End", true}, {"Home", false}, {"ctrl+End", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        press(step.key);
        EXPECT_TRUE(until([&] {
            copied = copiedPage(*this, *page);
            return step.toTheEnd ? atTheEnd(copied)
                                 : copied.starts_with("line 1 of the harbour log\nline 2 ");
        })) << copied.size()
            << ": " << copied.substr(0, 80);
        picture("long-after-" + step.key);
    }
}

// A long text of numbered lines ("line N of the harbour log"), each ended by `end`.
void writeNumberedLines(const fs::path& path, int lines, const std::string& end = "\n") {
    std::ofstream text(path, std::ios::binary);
    for (int line = 1; line <= lines; ++line)
        text << "line " << line << " of the harbour log" << end;
}

// Whether a copied page is the file's numbered lines in order, one a line, from `first` to `last`
// (0: any), with nothing between them.
bool numberedLines(const std::string& copied, int first = 0, int last = 0) {
    std::istringstream in(copied);
    std::string line;
    int expected = first, count = 0;
    while (std::getline(in, line)) {
        if (line.empty() && in.peek() == std::char_traits<char>::eof())
            break;
        int number = 0;
        char rest[64] = {};
        if (std::sscanf(line.c_str(), "line %d of the harbour %63s", &number, rest) != 2 ||
            line != "line " + std::to_string(number) + " of the harbour log" ||
            (count > 0 || first > 0 ? number != expected : false))
            return false;
        expected = number + 1;
        ++count;
    }
    return count > 1 && (last == 0 || expected == last + 1);
}

// The program's threads that read a text for its preview, its parts or its printout.
std::vector<std::string> textReaders(pid_t program) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(program) + "/task", ec)) {
        std::string name = vx::tests::procFileOf(std::stoi(task.path().filename().string()), "comm");
        while (name.ends_with('\n'))
            name.pop_back();
        if (name.starts_with("text "))
            found.push_back(name);
    }
    return found;
}

// The process runs (it has not ended, nor died waiting to be reaped).
bool alive(pid_t pid) {
    const std::string stat = vx::tests::procFileOf(pid, "stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A long text may be left at any moment of its read (as its screen opens, once its words are drawn,
// right after End) by every way out (Escape, Escape again and again as a held key repeats, Back,
// Next, Previous): the program goes on, and no worker of the read or its parts is left running.
// Closing the window or quitting while the text is read ends the program cleanly.
TEST_F(ViewersOnDesktopTest, ALongTextLeftAtAnyMomentOfItsReadLeavesNoReaderRunning) {
    std::ofstream(docs / "a.txt") << "before the log\n";
    writeNumberedLines(docs / "log.txt", 450'000); // some 12 MB: its parts are still being found as it shows
    std::ofstream(docs / "z.txt") << "after the log\n";
    start();
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("log.txt"));
    const auto row = automation->centreOf("log.txt");
    ASSERT_TRUE(row);
    // A click there in the window of the program that runs now.
    const auto atTheRow = [&] {
        return "xdotool mousemove --window " + std::to_string(window) + " " + pixels(row->first, row->second);
    };
    // As openByClick: a click the list takes while it still slides back in is not a tap on a row.
    const auto openLog = [&] {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (output(atTheRow() + " click 1") && automation->waitForScreen("WebViewPreviewController", 30000))
                return true;
        return false;
    };

    // (Leaving while its printout is made is the unit test's: printing here needs a print server.)
    enum class Moment { AsItOpens, WordsDrawn, AfterEnd };
    struct Way {
        std::string name;
        std::string keys;    // pressed, or
        std::string button;  // clicked
        std::string landsOn; // the title then, "" for the browser
    };
    const Way ways[] = {{"escape", "key Escape", "", ""},
                        {"held-escape", "key --repeat 6 --delay 30 Escape", "", ""},
                        {"back", "", "Back", ""},
                        {"next", "", "Next", "z.txt"},
                        {"previous", "", "Previous", "a.txt"}};
    const std::pair<Moment, std::string> moments[] = {{Moment::AsItOpens, "as-it-opens"},
                                                      {Moment::WordsDrawn, "words-drawn"},
                                                      {Moment::AfterEnd, "after-end"}};
    // Its first part comes within moments of its screen: that moment is tried again and again.
    for (const auto& [moment, when] : moments)
        for (int round = 0; round < (moment == Moment::AsItOpens ? 4 : 1); ++round)
            for (const Way& way : ways) {
                SCOPED_TRACE(way.name + " " + when + " " + std::to_string(round));
                // The click on the row is taken once the double-click time has passed: the screen it
                // opens is waited for, and left at once.
                ASSERT_TRUE(openLog());
                if (moment != Moment::AsItOpens) {
                    const auto page = automation->frameWhere("class", "UIWebView");
                    ASSERT_TRUE(page);
                    ASSERT_TRUE(windowShows(
                        [&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }));
                }
                const std::string before = moment == Moment::AfterEnd ? "xdotool key End" : "";
                if (!before.empty())
                    ASSERT_TRUE(output(before));
                if (way.keys.empty())
                    ASSERT_TRUE(DesktopTest::clickOn(way.button));
                else
                    ASSERT_TRUE(output("xdotool " + way.keys));
                const auto screen = [&] {
                    const Value shot = automation->snapshot();
                    const Value* name = shot.find("screen");
                    return name ? name->asString() : std::string();
                };
                if (way.landsOn.empty()) // the repeated Escapes go on out of the browser
                    ASSERT_TRUE(until([&] { return screen() != "WebViewPreviewController"; }));
                else
                    ASSERT_TRUE(automation->waitForLabel(way.landsOn));
                EXPECT_TRUE(until([&] { return textReaders(app->pid()).empty(); }))
                    << "a reader runs on: " << testing::PrintToString(textReaders(app->pid()));
                ASSERT_TRUE(alive(app->pid())) << app->err();
                if (!way.landsOn.empty())
                    press("Escape");
                else if (screen() != "FileManagerController")
                    clickOn("Files");
                ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
                ASSERT_TRUE(automation->waitForLabel("log.txt"));
            }

    // The window closed, then the program ended, while the text is read.
    ASSERT_TRUE(openLog());
    ASSERT_TRUE(requestClose(window));
    const auto status = app->wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->err();
    EXPECT_NE(app->err().find("window closed, quitting"), std::string::npos) << app->err();
    start();
    clickOn("Files");
    ASSERT_TRUE(automation->waitForLabel("log.txt"));
    ASSERT_TRUE(openLog());
    quit();
}

// A long text shows the file's lines as they are, whether they end in LF, CRLF or a CR alone: in its
// first part and in the parts that come later, and where two parts meet.
TEST_F(ViewersOnDesktopTest, ALongTextShowsItsLinesWhateverTheirEnds) {
    constexpr int kLines = 20000; // some ten parts
    const std::pair<std::string, std::string> kinds[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
    for (const auto& [name, end] : kinds)
        writeNumberedLines(docs / (name + ".txt"), kLines, end);
    start();
    clickOn("Files");
    for (const auto& [name, end] : kinds) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(openByClick(name + ".txt", "WebViewPreviewController"));
        const auto page = automation->frameWhere("class", "UIWebView");
        ASSERT_TRUE(page);
        ASSERT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }));
        std::string copied;
        EXPECT_TRUE(until([&] { return numberedLines(copied = copiedPage(*this, *page), 1); }))
            << "the first part: " << copied.substr(0, 200);
        // The last two parts, put in the page by the program.
        press("End");
        EXPECT_TRUE(until([&] { return numberedLines(copied = copiedPage(*this, *page), 0, kLines); }))
            << "the last parts: " << copied.size() << ": " << copied.substr(0, 200);
        picture("line-ends-" + name);
        backToTheBrowser();
    }
}

// A bookmark set far into a long text opens it at the bookmarked lines again, wherever the reader
// left it afterwards.
TEST_F(ViewersOnDesktopTest, ABookmarkInALongTextOpensItAtTheBookmarkedLines) {
    writeNumberedLines(docs / "marked.txt", 11000); // some five parts
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("marked.txt", "WebViewPreviewController"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) { return darkPixels(shot, crop(*page)) > 300; }));
    const fs::path top = stillPage(*this, *page, "marked-top");
    press("End");
    const fs::path end = stillPage(*this, *page, "marked-end", top);
    for (int turn = 0; turn < 3; ++turn)
        press("Page_Up");
    const fs::path marked = stillPage(*this, *page, "marked", end);
    picture("bookmarked");
    clickOn("Add Bookmark");
    EXPECT_TRUE(automation->waitForLabel("Bookmark added"));
    press("Home");
    stillPage(*this, *page, "marked-left", marked);
    press("Escape");
    ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
    ASSERT_TRUE(openByClick("marked.txt", "WebViewPreviewController"));
    const fs::path again = scratch / "marked-again.png";
    EXPECT_TRUE(until([&] { return pageShot(*this, *page, again) && samePictures(again, marked); }))
        << "it opens again at the bookmarked lines";
    picture("bookmark-reopened");
}

// Where the PDF reader stands: its title reads the page number, and the window shows only that
// page's colour (red, green, blue by turn), whole, with no part of its neighbours.
void expectPdfPage(ViewersOnDesktopTest& test, int page, const std::string& why) {
    static const char* const colours[] = {"#ff0000", "#00ff00", "#0000ff"};
    EXPECT_TRUE(test.automation->waitForLabel(std::to_string(page) + "/3-pages")) << why;
    EXPECT_TRUE(test.windowShows([&](const fs::path& shot) {
        long others = 0;
        for (int i = 0; i < 3; ++i)
            if (i != page - 1)
                others += pixelsNear(shot, colours[i]);
        return pixelsNear(shot, colours[page - 1]) > 320 * 480 / 2 && others == 0;
    })) << why
        << ": page " << page << " fills the window, alone";
}

TEST_F(ViewersOnDesktopTest, ThePdfReaderShowsItsControlsAndTurnsPagesByDragWheelAndKeys) {
    vx::tests::writeCairoPdf((docs / "pages.pdf").string(), {{320, 480}, {320, 480}, {320, 480}});
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("pages.pdf", "PDFViewScrollController"));
    // Opened, the reader shows where it is and how to move: its bar and its strip of pages.
    expectPdfPage(*this, 1, "opened");
    for (const std::string label : {"2", "3"})
        EXPECT_TRUE(automation->centreOf(label)) << "the strip shows page " << label;

    dragAcross({260, 240}, {40, 240});
    expectPdfPage(*this, 2, "a drag to the left");
    dragAcross({60, 240}, {280, 240});
    expectPdfPage(*this, 1, "a drag to the right");

    struct Step {
        std::string how;
        int button; // a wheel button, or 0 for the key
        std::string key;
        int page;
    };
    const Step steps[] = {
        {"the wheel right", 7, "", 2},
        {"the wheel right again", 7, "", 3},
        {"the wheel left", 6, "", 2},
        {"the wheel down", 5, "", 3},
        {"the wheel up", 4, "", 2},
        {"Left", 0, "Left", 1},
        {"Right", 0, "Right", 2},
        {"Page Down", 0, "Page_Down", 3},
        {"Page Up", 0, "Page_Up", 2},
        {"Down", 0, "Down", 3},
        {"Up", 0, "Up", 2},
    };
    for (const Step& step : steps) {
        if (step.button)
            clickAt(160, 240, step.button);
        else
            press(step.key);
        expectPdfPage(*this, step.page, step.how);
    }
}

// The segments of memory a process shares with others (the X server), by their ids.
std::set<std::string> sharedSegments(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> ids;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/SYSV") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string range, mode, offset, device, inode;
        fields >> range >> mode >> offset >> device >> inode;
        ids.insert(inode);
    }
    return ids;
}

// Each frame of a page turn reaches the X server through memory the two share. The window keeps
// that memory between frames: a new segment for every frame cost both sides a page fault for each
// page of it the frame touched.
TEST_F(ViewersOnDesktopTest, PageTurnsSendTheirFramesThroughTheSameSharedMemory) {
    vx::tests::writeCairoPdf((docs / "pages.pdf").string(), {{320, 480}, {320, 480}, {320, 480}});
    start();
    clickOn("Files");
    ASSERT_TRUE(openByClick("pages.pdf", "PDFViewScrollController"));
    expectPdfPage(*this, 1, "opened");
    const auto kept = sharedSegments(app->pid());
    EXPECT_FALSE(kept.empty()) << "the window holds memory it shares with the X server";
    const std::pair<const char*, int> turns[] = {
        {"Page_Down", 2}, {"Page_Down", 3}, {"Page_Up", 2}, {"Page_Up", 1}};
    for (const auto& [key, page] : turns) {
        press(key);
        expectPdfPage(*this, page, key);
        EXPECT_EQ(sharedSegments(app->pid()), kept) << key << " to page " << page;
    }
}

// Vertical lines half a point wide, half a point apart, over a page of the phone's size.
void writeFineLinesPdf(const fs::path& path) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 320, 480);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int x = 0; x < 320; ++x)
        cairo_rectangle(cr, x, 0, 0.5, 480);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// Where a picture's red lies, in its pixels (x, y, width, height); nothing when it holds no red.
std::optional<std::array<long, 4>> redBox(const fs::path& png) {
    // A black border first, so that red reaching the picture's corner is still a box, not a margin.
    const auto text =
        output("convert " + png.string() +
               " -alpha off -fuzz 15% -fill black +opaque '#ff0000' -fill white -opaque '#ff0000'"
               " -bordercolor black -border 1 -format %@ info:");
    long w = 0, h = 0, x = 0, y = 0;
    if (!text || std::sscanf(text->c_str(), "%ldx%ld+%ld+%ld", &w, &h, &x, &y) != 4 || w <= 0 || h <= 0)
        return std::nullopt;
    return std::array<long, 4>{x - 1, y - 1, w, h};
}

// Whether the red frame of a page (writeFramedPdf) shows whole in the picture: its box is red along
// all four sides. A page drawn too large shows only the corner of it that the window holds.
bool frameIsWhole(const fs::path& png, const std::array<long, 4>& box) {
    const auto [x, y, w, h] = box;
    const auto side = [&](long sx, long sy, long sw, long sh) {
        const std::array<double, 4> strip{double(sx), double(sy), double(sw), double(sh)};
        return pixelsNear(png, "#ff0000", crop(strip)) >= sw * sh * 9 / 10;
    };
    return w > 8 && h > 8 && side(x, y, w, 2) && side(x, y + h - 2, w, 2) && side(x, y, 2, h) &&
           side(x + w - 2, y, 2, h);
}

// A portrait page (A4's shape) with a red frame at its edges, in the tablet's window at several
// sizes, landscape and portrait: the page fits each whole, centred, and follows every resize; while
// the bars show (as the reader opens) it fits between the navigation bar and the page strip. Ctrl
// with the wheel zooms it in past the window and back out to the fit, which is as far out as it goes.
TEST_F(ViewersOnDesktopTest, APdfPageFitsTheWindowAtEverySizeAndZoomsByCtrlWheel) {
    constexpr double pageWidth = 420, pageHeight = 594;
    vx::tests::writeFramedPdf((docs / "framed.pdf").string(), pageWidth, pageHeight);
    DesktopTest::start({"--device", "tablet"});
    // The reader is over the split, not its top screen: its title says it opened.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt)
        opened = DesktopTest::clickOn("framed.pdf") && automation->waitFor("1/1-framed", true, 30000);
    ASSERT_TRUE(opened) << "the reader shows the page";

    std::optional<std::array<long, 4>> box;
    const fs::path shot = scratch / "shown.png";
    // The page as large as the area holds it (x, y, width, height in window points), centred, its
    // frame whole.
    using Area = std::array<double, 4>;
    const auto fitted = [&](const Area& area) {
        const double scale = std::min(area[2] / pageWidth, area[3] / pageHeight);
        return std::pair{pageWidth * scale, pageHeight * scale};
    };
    const auto fitsIn = [&](const Area& area) {
        // Named apart: a lambda may not take a structured binding (clang 14).
        const auto size = fitted(area);
        const double w = size.first;
        const double h = size.second;
        return windowShows([&](const fs::path& picture) {
            box = redBox(picture);
            return box && std::abs((*box)[2] - w) <= 3 && std::abs((*box)[3] - h) <= 3 &&
                   std::abs((*box)[0] - (area[0] + (area[2] - w) / 2)) <= 3 &&
                   std::abs((*box)[1] - (area[1] + (area[3] - h) / 2)) <= 3 && frameIsWhole(picture, *box);
        });
    };
    const auto fits = [&](int width, int height) { return fitsIn({0, 0, double(width), double(height)}); };
    const auto describe = [&] {
        return box ? std::to_string((*box)[2]) + "x" + std::to_string((*box)[3]) + "+" +
                         std::to_string((*box)[0]) + "+" + std::to_string((*box)[1]) +
                         (frameIsWhole(shot, *box) ? " whole" : " cut")
                   : std::string("no red");
    };
    const auto resize = [&](int width, int height) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        return output("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
                      std::to_string(height)) &&
               until([&] {
                   const auto text = output("xdotool getwindowgeometry " + std::to_string(window));
                   return text && text->find("Geometry: " + name) != std::string::npos;
               });
    };
    // Between the bottom of the navigation bar and the top of the page strip (the scroll view of the
    // page buttons along the bottom).
    const auto betweenBars = [&]() -> std::optional<Area> {
        const auto bar = automation->frameWhere("class", "UINavigationBar");
        const auto strip = automation->front([](const Value& n) {
            const auto r = AutomationClient::frameOf(n);
            return AutomationClient::field(n, "class") == "UIScrollView" && r.h == 44 && r.y > 100;
        });
        if (!bar || !strip)
            return std::nullopt;
        const double top = (*bar)[1] + (*bar)[3], bottom = AutomationClient::frameOf(*strip).y;
        return Area{(*bar)[0], top, (*bar)[2], bottom - top};
    };
    const std::pair<int, int> sizes[] = {{1024, 768}, {795, 600}, {1600, 980}, {600, 900}, {700, 500}};
    for (const bool bars : {true, false}) {
        if (!bars) {
            // A click on the page hides the bars.
            ASSERT_TRUE(click({350, 250}));
            ASSERT_TRUE(automation->waitFor("1/1-framed", false));
        }
        for (const auto& size : sizes) {
            const int width = size.first;
            const int height = size.second;
            const std::string name =
                std::to_string(width) + "x" + std::to_string(height) + (bars ? "-bars" : "");
            SCOPED_TRACE(name);
            ASSERT_TRUE(resize(width, height));
            if (bars) {
                std::optional<Area> area;
                ASSERT_TRUE(until([&] {
                    area = betweenBars();
                    return area && (*area)[2] == width && (*area)[1] + (*area)[3] + 44 == height;
                })) << "the bars stand at the window's top and bottom";
                EXPECT_TRUE(fitsIn(*area))
                    << "the page fits between the bars whole; the red is " << describe();
            } else {
                EXPECT_TRUE(fits(width, height))
                    << "the page fits the window whole; the red is " << describe();
            }
            picture("pdf-fit-" + name);
        }
    }

    // Zoomed about the middle of the window (700x500): in, the page outgrows the window, its frame's
    // top and bottom out of sight; out again, it fits; further out, it stays fitted.
    const double fitWidth = fitted({0, 0, 700, 500}).first;
    const auto ctrlWheel = [&](int button, int notches) {
        std::string clicks;
        for (int i = 0; i < notches; ++i)
            clicks += " click " + std::to_string(button);
        return output("xdotool mousemove --window " + std::to_string(window) + " 350 250 keydown ctrl" +
                      clicks + " keyup ctrl")
            .has_value();
    };
    ASSERT_TRUE(ctrlWheel(4, 3));
    EXPECT_TRUE(windowShows([&](const fs::path& picture) {
        box = redBox(picture);
        return box && (*box)[2] > fitWidth * 1.2 && !frameIsWhole(picture, *box);
    })) << "Ctrl and the wheel up zoom in; the red is "
        << describe();
    picture("pdf-zoomed-in");
    ASSERT_TRUE(ctrlWheel(5, 3));
    EXPECT_TRUE(fits(700, 500)) << "Ctrl and the wheel down zoom back out; the red is " << describe();
    ASSERT_TRUE(ctrlWheel(5, 2));
    EXPECT_TRUE(fits(700, 500)) << "the fitted page is as far out as it goes; the red is " << describe();
    picture("pdf-zoomed-out");
}

TEST_F(ViewersOnDesktopTest, APdfPageIsDrawnAtTheWindowsOwnPixels) {
    writeFineLinesPdf(docs / "lines.pdf");
    start(2);
    clickOn("Files");
    ASSERT_TRUE(openByClick("lines.pdf", "PDFViewScrollController"));
    // With the bars hidden the page of the window's size is shown at its own size.
    ASSERT_TRUE(automation->waitFor("1/1-lines", true));
    clickAt(160, 240);
    ASSERT_TRUE(automation->waitFor("1/1-lines", false));
    // At two pixels per point the lines stand apart, one pixel black, one white; drawn at one pixel
    // per point and enlarged they melt into grey.
    const std::string middle = "-crop 400x400+120+280 +repage";
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        const auto spread = output("convert " + shot.string() + " -alpha off " + middle +
                                   " -colorspace Gray -format '%[fx:standard_deviation]' info:");
        return spread && !spread->empty() && std::stod(*spread) > 0.35;
    })) << "the page's lines are sharp at --scale 2";
}

// A book of one long chapter, opened on it: a screen of words, then a screen of red, then one of blue.
void writeLongBook(const fs::path& book, const fs::path& staging) {
    const auto write = [&](const std::string& name, const std::string& text) {
        fs::create_directories((staging / name).parent_path());
        std::ofstream(staging / name, std::ios::binary) << text;
    };
    write("mimetype", "application/epub+zip");
    write("META-INF/container.xml",
          "<?xml version=\"1.0\"?><container version=\"1.0\" "
          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
          "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
          "</container>");
    write("OEBPS/content.opf",
          "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Tides</dc:title></metadata>"
          "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
          "<spine><itemref idref=\"c1\"/></spine></package>");
    write("OEBPS/c1.xhtml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><html "
                            "xmlns=\"http://www.w3.org/1999/xhtml\"><body style=\"margin:0\">"
                            "<p style=\"height:100vh;margin:0\">The tide comes in.</p>"
                            "<div style=\"height:100vh;background:#ff0000\"></div>"
                            "<div style=\"height:300vh;background:#0000ff\"></div></body></html>");
    write("catalog.html", "<html><body style=\"margin:0\"><a href=\"OEBPS/c1.xhtml\" "
                          "style=\"display:block;height:100vh\">Chapter one</a></body></html>");
    ASSERT_TRUE(output("cd " + staging.string() + " && zip -X -q -r " + book.string() +
                       " mimetype META-INF OEBPS catalog.html"));
}

// The keys a desktop user presses in the viewers, as real X keys: Right, Left, Page Down and Page Up
// page pictures as the wheel does; Page Down and Space scroll an e-book's page; Space pauses a film.
TEST_F(ViewersOnDesktopTest, KeysPagePicturesScrollABookAndPauseAFilm) {
    ASSERT_TRUE(output("convert -size 240x160 xc:'#ff0000' " + (docs / "a-red.png").string()));
    ASSERT_TRUE(output("convert -size 240x160 xc:'#0000ff' " + (docs / "b-blue.png").string()));
    writeLongBook(docs / "tides.epub", scratch / "book");
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(vx::tests::writeMedia("videotestsrc num-buffers=400 pattern=ball ! "
                                      "video/x-raw,width=160,height=120,framerate=2/1 ! vp8enc ! webmmux",
                                      docs / "c-film.webm"));
    start();
    clickOn("Files");

    // The film: Space pauses it and Space plays it again, as its button does.
    ASSERT_TRUE(DesktopTest::clickOn("c-film.webm"));
    ASSERT_TRUE(automation->waitForLabel("Pause")) << "the film plays";
    press("space");
    EXPECT_TRUE(automation->waitForLabel("Play")) << "Space paused the film";
    picture("film-paused-by-space");
    press("space");
    EXPECT_TRUE(automation->waitForLabel("Pause")) << "Space played it again";
    ASSERT_TRUE(DesktopTest::clickOn("Done"));
    ASSERT_TRUE(automation->waitForScreen("FileManagerController"));

    // Pictures: which one shows is told by its colour in the middle of the window.
    ASSERT_TRUE(openByClick("a-red.png", "ImageViewScrollController"));
    const std::string middle = crop({110, 190, 100, 100});
    ASSERT_TRUE(
        windowShows([&](const fs::path& shot) { return pixelsNear(shot, "#ff0000", middle) > 9000; }));
    struct Step {
        std::string key;
        std::string colour;
    };
    const Step pictures[] = {
        {"Right", "#0000ff"}, {"Left", "#ff0000"}, {"Page_Down", "#0000ff"}, {"Page_Up", "#ff0000"}};
    for (const Step& step : pictures) {
        SCOPED_TRACE(step.key);
        press(step.key);
        EXPECT_TRUE(windowShows([&](const fs::path& shot) {
            return pixelsNear(shot, step.colour, middle) > 9000;
        })) << step.key
            << " shows the picture of " << step.colour;
    }
    picture("picture-paged-by-keys");
    backToTheBrowser();

    // The book: its contents page's link to the chapter, then the keys through the chapter.
    ASSERT_TRUE(openByClick("tides.epub", "EpubChapterController"));
    const auto contents = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(contents);
    ASSERT_TRUE(
        windowShows([&](const fs::path& shot) { return pixelsNear(shot, "#0000ee", crop(*contents)) > 50; }));
    clickAt(160, 240);
    ASSERT_TRUE(automation->waitForScreen("EpubInterfaceController"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    const long area = static_cast<long>((*page)[2] * (*page)[3]);
    ASSERT_TRUE(windowShows([&](const fs::path& shot) {
        return darkPixels(shot, crop(*page)) > 20 && pixelsNear(shot, "#ff0000", crop(*page)) < area / 10;
    })) << "the chapter opens at its words";
    // The bars come and go with clicks on the page; a key is for the page whether they show or not.
    const Step book[] = {{"Page_Down", "#ff0000"}, {"space", "#0000ff"}};
    for (const Step& step : book) {
        SCOPED_TRACE(step.key);
        press(step.key);
        EXPECT_TRUE(windowShows([&](const fs::path& shot) {
            return pixelsNear(shot, step.colour, crop(*page)) > area / 2;
        })) << step.key
            << " scrolls the page down to its " << step.colour;
    }
    picture("book-scrolled-by-keys");
    // Back to the book's contents, and out of the book.
    ASSERT_TRUE(automation->ok(R"({"id":1,"op":"key","key":"Escape"})"));
    ASSERT_TRUE(automation->waitForScreen("EpubChapterController"));
    backToTheBrowser();
}

} // namespace
