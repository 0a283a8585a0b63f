// Files opened from the browser by real clicks are really drawn in the desktop window: a PDF page,
// a picture and a text file (whose page WebKit shows over the model's web view).
#include "DesktopTestSupport.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "support/PdfFixtures.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::tests::AutomationClient;
using vx::tests::Process;
constexpr auto output = vx::tests::commandOutput;

// Generous: an instrumented build on a loaded machine takes seconds to open a window or a page.
constexpr auto kDeadline = std::chrono::seconds(120);

long number(const std::optional<std::string>& text) {
    return text && !text->empty() ? std::stol(*text) : -1;
}

// A region of a picture, in its pixels ("" for all of it), as ImageMagick crops.
std::string crop(const std::array<double, 4>& frame) {
    return "-crop " + std::to_string(static_cast<int>(frame[2])) + "x" +
           std::to_string(static_cast<int>(frame[3])) + "+" + std::to_string(static_cast<int>(frame[0])) +
           "+" + std::to_string(static_cast<int>(frame[1])) + " +repage";
}

// How many pixels of the picture are near a colour.
long pixelsNear(const fs::path& png, const std::string& colour) {
    return number(output("convert " + png.string() + " -alpha off -fuzz 15% -fill black +opaque '" + colour +
                         "' -fill white -opaque '" + colour + "' -format '%[fx:round(mean*w*h)]' info:"));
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

struct ViewersOnDesktopTest : ::testing::Test {
    fs::path scratch;
    fs::path home;
    std::unique_ptr<Process> app;
    std::unique_ptr<AutomationClient> automation;
    unsigned long window = 0;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        std::string pattern = (fs::temp_directory_path() / "vx-viewers-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        home = scratch / "home";
        fs::create_directories(home / "Documents");
    }
    void TearDown() override {
        automation.reset();
        app.reset();
        fs::remove_all(scratch);
    }

    void start() {
        const fs::path socket = scratch / "automation";
        app = std::make_unique<Process>(
            scratch, std::vector<std::string>{"--home", home.string(), "--port",
                                              std::to_string(vx::tests::freePort()), "--device", "phone",
                                              "--automation", socket.string(), "--log-level", "info"});
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(MainLoop::main().runUntil(
            [&] { return app->err().find("first frame drawn") != std::string::npos; }, kDeadline))
            << app->err();
        const auto ids = output("xdotool search --onlyvisible --pid " + std::to_string(app->pid()));
        ASSERT_TRUE(ids && !ids->empty()) << "no window of the process";
        window = std::stoul(*ids);
        automation = std::make_unique<AutomationClient>(socket);
        ASSERT_TRUE(automation->connected());
    }

    // A real click of the X server's pointer on the front-most view with the label.
    void clickOn(const std::string& label) {
        ASSERT_TRUE(automation->waitForLabel(label)) << label;
        const auto at = automation->centreWhere("label", label);
        ASSERT_TRUE(at) << label;
        ASSERT_TRUE(output("xdotool mousemove --window " + std::to_string(window) + " " +
                           std::to_string(at->first) + " " + std::to_string(at->second) + " click 1"));
    }

    // The window as the X server shows it, taken until it holds what `drawn` looks for.
    bool windowShows(const std::function<bool(const fs::path&)>& drawn) {
        const fs::path shot = scratch / "shown.png";
        return MainLoop::main().runUntil(
            [&] {
                return output("import -window " + std::to_string(window) + " " + shot.string()) &&
                       drawn(shot);
            },
            kDeadline);
    }

    void backToTheBrowser() {
        ASSERT_TRUE(automation->ok(R"({"id":1,"op":"key","key":"Escape"})"));
        ASSERT_TRUE(automation->waitForScreen("FileManagerController"));
    }
};

TEST_F(ViewersOnDesktopTest, APdfAPictureAndATextFileOpenedByClickAreDrawn) {
    vx::tests::writeCairoPdf((home / "Documents" / "page.pdf").string(), {{200, 280}}); // one red page
    ASSERT_TRUE(output("convert -size 240x160 xc:blue -fill yellow -draw 'rectangle 120,0 239,159' " +
                       (home / "Documents" / "picture.png").string()));
    std::ofstream(home / "Documents" / "notes.txt")
        << "Quiet harbours keep their boats\nuntil the morning tide returns\nwith gulls and nets and salt\n";
    start();
    constexpr long kWindowPixels = 320 * 480;

    clickOn("Files");
    clickOn("page.pdf");
    ASSERT_TRUE(automation->waitForScreen("PDFViewScrollController"));
    EXPECT_TRUE(windowShows([](const fs::path& shot) {
        return pixelsNear(shot, "#ff0000") > kWindowPixels / 5;
    })) << "the red page fills much of the window";
    backToTheBrowser();

    clickOn("picture.png");
    ASSERT_TRUE(automation->waitForScreen("ImageViewScrollController"));
    EXPECT_TRUE(windowShows([](const fs::path& shot) {
        return pixelsNear(shot, "#0000ff") > kWindowPixels / 20 &&
               pixelsNear(shot, "#ffff00") > kWindowPixels / 20;
    })) << "both halves of the picture are shown";
    backToTheBrowser();

    clickOn("notes.txt");
    ASSERT_TRUE(automation->waitForScreen("WebViewPreviewController"));
    ASSERT_TRUE(automation->waitForLabel("notes.txt"));
    const auto page = automation->frameWhere("class", "UIWebView");
    ASSERT_TRUE(page);
    const std::string region = crop(*page);
    // The painter leaves the page area blank; the text there is WebKit's, laid over it.
    const fs::path painted = scratch / "painted.png";
    ASSERT_TRUE(automation->ok(R"({"id":1,"op":"screenshot","path":")" + painted.string() + R"("})"));
    EXPECT_LE(colours(painted, region), 2) << "the painter draws no words there";
    const long area = static_cast<long>((*page)[2] * (*page)[3]);
    EXPECT_TRUE(windowShows([&](const fs::path& shot) {
        const long dark = darkPixels(shot, region);
        return dark > 300 && dark < area / 2 && colours(shot, region) > 8;
    })) << "the words of the file are drawn, dark on a light page, in the page area";

    app->signal(SIGTERM);
    const auto status = app->wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->err();
}

} // namespace
