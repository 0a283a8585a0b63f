// Files as a Linux user has them, opened from the browser by real clicks in the desktop window:
// text types and encodings read as text, media the desktop's GStreamer takes plays, and a file that
// grows while listed shows its new size.
#include "DesktopTestSupport.hpp"
#include "MediaWriter.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "support/VantorilexProcess.hpp"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;
using vx::tests::writeMedia;
constexpr auto output = vx::tests::commandOutput;

// Turns a command's output into a count: an absent or empty result gives -1, so a failed
// measurement never passes a check against a positive threshold; text that is not a number makes
// std::stol throw.
long number(const std::optional<std::string>& text) {
    return text && !text->empty() ? std::stol(*text) : -1;
}

// How many pixels of the picture are near a colour.
long pixelsNear(const fs::path& png, const std::string& colour) {
    // ImageMagick paints pixels within 15% of the colour white and all others black, then mean*w*h
    // counts the white ones; a 160x120 shot that is wholly that colour gives 19200.
    return number(output("convert " + png.string() + " -alpha off -fuzz 15% -fill black +opaque '" + colour +
                         "' -fill white -opaque '" + colour + "' -format '%[fx:round(mean*w*h)]' info:"));
}

struct FilesOnDesktopTest : vx::tests::DesktopTest {
    FilesOnDesktopTest() : DesktopTest("files") {}

    void start() { DesktopTest::start({"--device", "phone"}); }
    void clickOn(const std::string& label) { ASSERT_TRUE(DesktopTest::clickOn(label)) << label; }

    // The text of the shown page as the user copies it: a click into the page, Ctrl+A, Ctrl+C.
    std::string copiedPageText() {
        // Without a web view the result is "no page", which holds none of the expected texts, so
        // pageReads goes on waiting until its deadline.
        const auto page = automation->centreWhere("class", "UIWebView");
        if (!page)
            return "no page";
        std::string copied;
        // Each try clicks first so that the keys reach the page, then selects all and copies;
        // tries repeat until the clipboard holds something or kDeadline passes, and on timeout the
        // last, possibly empty, copy is returned.
        vx::tests::lookUntil(
            [&] {
                click(*page);
                output("xdotool key --window " + std::to_string(window) + " ctrl+a ctrl+c");
                copied = output("xclip -o -selection clipboard").value_or("");
                return !copied.empty();
            },
            kDeadline);
        return copied;
    }

    // Waits until the copied page holds `text` (the page loads after the screen shows).
    bool pageReads(const std::string& text) {
        std::string copied;
        // The whole copy is redone on every try, because the page can load after the screen shows;
        // a miss is reported with the last copy, but the test carries on.
        const bool read = vx::tests::lookUntil(
            [&] {
                copied = copiedPageText();
                return copied.find(text) != std::string::npos;
            },
            kDeadline);
        if (!read)
            ADD_FAILURE() << "the page reads: " << copied;
        return read;
    }

    // Every shown text of the front screen.
    std::vector<std::string> shownTextList() {
        std::vector<std::string> found;
        // Nodes without text are left out, so the list holds only visible words.
        for (const Value& node : shown())
            if (auto text = AutomationClient::field(node, "text"); !text.empty())
                found.push_back(text);
        return found;
    }
};

TEST_F(FilesOnDesktopTest, TextTypesOpenAsTextInTheEncodingTheirBytesAreIn) {
    // `bytes` are written to disk unchanged and `reads` must appear in the copied page; for
    // menu.txt the bytes are Latin-1 and `reads` is the same words in UTF-8 (\xE9 becomes
    // \xC3\xA9), so the case passes only when the Latin-1 bytes were decoded.
    struct Case {
        std::string name;
        std::string bytes;
        std::string reads;
    } cases[] = {
        {"notes.md", "# Harbour notes\n\nThe tide turns at six.\n", "The tide turns at six."},
        {"boats.json", "{\"boats\": [\"Marlin\", \"Tern\"]}\n", "\"Marlin\", \"Tern\""},
        {"quay.csv", "name,boats\nNorth quay,12\n", "North quay,12"},
        {"ferry.log", "12:00 ferry left\n12:40 ferry back\n", "12:40 ferry back"},
        // Latin-1, as older Windows and Linux programs wrote it.
        {"menu.txt", "Caf\xE9 cr\xE8me, cr\xE8me br\xFBl\xE9""e et th\xE9 \xE0 la menthe.\n",
         "Caf\xC3\xA9 cr\xC3\xA8me, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9""e"},
    };
    // Binary mode keeps every byte as written, the Latin-1 ones included.
    for (const auto& c : cases)
        std::ofstream(docs / c.name, std::ios::binary) << c.bytes;
    start();
    clickOn("Files");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openByClick(c.name, "WebViewPreviewController"));
        EXPECT_TRUE(pageReads(c.reads));
        // Returning to the browser lets the next case find its row to click.
        backToTheBrowser();
    }

    // The picker offers the encodings sorted as they read, Unicode (UTF-8) once.
    ASSERT_TRUE(openByClick("menu.txt", "WebViewPreviewController"));
    clickOn("Encoding");
    ASSERT_TRUE(automation->waitForLabel("Unicode (UTF-8)"));
    const auto texts = shownTextList();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unicode (UTF-8)"), 1);
    // No label may run a second parenthesis straight after "(UTF-8)".
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("(UTF-8)(") != std::string::npos; }), 0);
    std::vector<std::string> rows;
    // Texts holding a parenthesis are taken as the picker's encoding rows; at least five are
    // expected, and they must be in sorted order.
    for (const auto& text : texts)
        if (text.find('(') != std::string::npos)
            rows.push_back(text);
    EXPECT_GE(rows.size(), 5u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << testing::PrintToString(rows);
    picture("encodings");
    quit();
}

TEST_F(FilesOnDesktopTest, MediaTheDesktopCanPlayPlays) {
    // GStreamer is initialised before writeMedia is handed GStreamer pipeline descriptions.
    gst_init(nullptr, nullptr);
    struct Case {
        std::string name;
        std::string pipeline;
        std::string colour; // of a video's pictures; empty for sound alone
    } cases[] = {
        {"tune.ogg", "audiotestsrc num-buffers=20 ! audioconvert ! vorbisenc ! oggmux", ""},
        {"voice.opus", "audiotestsrc num-buffers=20 ! audioconvert ! audioresample ! opusenc ! oggmux", ""},
        {"sound.flac", "audiotestsrc num-buffers=20 ! audioconvert ! flacenc", ""},
        {"clip.webm",
         "videotestsrc num-buffers=40 pattern=solid-color foreground-color=0xff00ff00 ! "
         "video/x-raw,width=160,height=120,framerate=10/1 ! vp8enc ! webmmux",
         "#00ff00"},
        {"film.mkv",
         "videotestsrc num-buffers=40 pattern=solid-color foreground-color=0xff0000ff ! "
         "video/x-raw,width=160,height=120,framerate=10/1 ! videoconvert ! theoraenc ! matroskamux",
         "#0000ff"},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(writeMedia(c.pipeline, docs / c.name)) << c.name;
    start();
    clickOn("Files");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ended = "media: played to the end: file://" + (docs / c.name).string();
        clickOn(c.name);
        ASSERT_TRUE(automation->waitFor("Done", true)) << "the player is shown";
        // Only the video cases are checked by colour: more than 160*120/2 = 9600 matching pixels,
        // half of one encoded frame, must appear in the window's screenshot.
        if (!c.colour.empty()) {
            const fs::path shot = scratch / (c.name + ".png");
            EXPECT_TRUE(vx::tests::lookUntil(
                [&] {
                    return output("import -window " + std::to_string(window) + " " + shot.string()) &&
                           pixelsNear(shot, c.colour) > 160 * 120 / 2;
                },
                kDeadline))
                << "the film's pictures are drawn";
        }
        EXPECT_TRUE(waitForLog(ended)) << app->err();
        // After playing to the end, the player must close and leave the browser in front for the
        // next case.
        ASSERT_TRUE(automation->waitForScreen("FileManagerController")) << "the player closes at the end";
    }
    // Only the first "media: " in the error output is compared: it must begin "media: played", or
    // neither text may appear at all.
    EXPECT_EQ(app->err().find("media: "), app->err().find("media: played")) << "no playback failed: " << app->err();
    EXPECT_EQ(app->err().find("Not Supported"), std::string::npos);
    quit();
}

TEST_F(FilesOnDesktopTest, AFileThatGrowsWhileListedShowsItsNewSize) {
    // 10 bytes, which the list shows as a detail starting "10B-".
    std::ofstream(docs / "download.part") << std::string(10, 'x');
    start();
    clickOn("Files");
    // Waits until some shown text begins with `prefix`, so the size can be checked without knowing
    // the rest of the detail.
    const auto detailStartingWith = [&](const std::string& prefix) {
        return vx::tests::lookUntil(
            [&] {
                const auto texts = shownTextList();
                return std::any_of(texts.begin(), texts.end(),
                                   [&](const std::string& text) { return text.starts_with(prefix); });
            },
            kDeadline);
    };
    ASSERT_TRUE(detailStartingWith("10B-"));
    {
        // The stream stays open for the whole block, so both sizes are checked while the file is
        // still being written; it closes only at the closing brace.
        std::ofstream out(docs / "download.part", std::ios::app);
        out << std::string(5110, 'x') << std::flush; // 5120 bytes, still open as a download keeps it
        EXPECT_TRUE(detailStartingWith("5.0K-")) << "the size follows while the file is written";
        // 5120 + 5120 = 10240 bytes, shown as "10.0K-".
        out << std::string(5120, 'x') << std::flush;
        EXPECT_TRUE(detailStartingWith("10.0K-"));
    }
    quit();
}

} // namespace
