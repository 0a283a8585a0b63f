// The named screens drawn without a display and compared with their stored pictures
// (tests/app/screens/*.png). A picture that differs is written beside the build's tests for review;
// VX_UPDATE_SCREENS=1 stores the new pictures instead (look at each before committing it).

#include "AppDelegate.hpp"

#include "browser/FileManagerController.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/graphics/Screen.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationBar.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "render/WindowRenderer.hpp"
#include "shell/SystemSettings.hpp"
#include "support/PdfFixtures.hpp"
#include "support/PinnedFonts.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothController.hpp"
#include "viewers/PDFViewScrollController.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

class ScreenPicturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tests::pinFonts(); }
    void SetUp() override {
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        app().reset();
        loop().useTestClock(true);
        render::installRenderer();
        ui::StatusBar::setFixedTime("9:41");
        makeDocuments();
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        ui::ActionSheet::dismissAll();
        delegate.reset();
        app().reset();
        loop().cancelAllTimers();
        loop().poll();
        loop().useTestClock(false);
        ui::StatusBar::setFixedTime({});
        ui::TextMeasurer::resetFunction();
        platform::graphics::Image::setNamedImageProvider({});
        platform::graphics::Screen::setMainScale(1);
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }

    // Folders and files of several scripts and lengths, all dated alike so that pictures keep.
    void makeDocuments() {
        const fs::path docs = home.documents();
        for (const char* folder : {"Holiday photos", "文档", "Café menus"})
            fs::create_directories(docs / folder);
        const std::pair<const char*, std::size_t> files[] = {
            {"notes.txt", 1200},
            {"résumé.pdf", 48000},
            {"照片备份说明.txt", 300},
            {"A very long file name that cannot fit on one line of the phone screen.zip", 2500000},
        };
        for (const auto& [name, size] : files) {
            std::ofstream(docs / name) << std::string(size, 'x');
        }
        // 14 March 2024, 10:30 UTC.
        const auto when =
            std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1710412200)));
        for (const auto& entry : fs::directory_iterator(docs))
            fs::last_write_time(entry.path(), when);
    }

    template <class Delegate = AppDelegate> Delegate& launch() {
        auto made = std::make_unique<Delegate>(AppShareSettings{0, std::string("127.0.0.1"), false});
        Delegate& ref = *made;
        delegate = std::move(made);
        app().setDelegate(delegate.get());
        EXPECT_TRUE(app().finishLaunching());
        settle();
        return ref;
    }

    // Runs the loop until the browsers on screen have listed their folders.
    void settle() {
        loop().poll();
        std::function<bool(ui::View&)> busy = [&](ui::View&) { return false; };
        ASSERT_TRUE(loop().runUntil(
            [&] {
                for (auto* screen : browsers())
                    if (screen->hasRunningWorkers())
                        return false;
                return true;
            },
            std::chrono::seconds(60)));
        loop().poll();
    }

    std::vector<browser::FileManagerController*> browsers() const {
        std::vector<browser::FileManagerController*> out;
        std::function<void(ui::ViewController*)> visit = [&](ui::ViewController* c) {
            if (!c)
                return;
            if (auto* b = dynamic_cast<browser::FileManagerController*>(c))
                out.push_back(b);
            if (auto* nav = dynamic_cast<ui::NavigationController*>(c))
                for (auto& child : nav->viewControllers())
                    visit(child.get());
            for (auto* child : c->childControllers())
                visit(child);
            visit(c->modalViewController().get());
        };
        if (delegate && delegate->window())
            visit(delegate->window()->rootViewController().get());
        if (delegate && delegate->navController())
            visit(delegate->navController().get());
        return out;
    }

    // Draws the key window and compares it with the stored picture of that name.
    void expectPicture(const std::string& name) {
        ui::Window* window = app().keyWindow();
        ASSERT_NE(window, nullptr);
        const auto actual = render::renderWindow(*window, 1);
        ASSERT_TRUE(actual);
        const fs::path stored = fs::path(VX_SOURCE_DIR) / "tests/app/screens" / (name + ".png");
        const char* update = std::getenv("VX_UPDATE_SCREENS");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(actual->writeToFile(stored));
            return;
        }
        const auto expected = platform::graphics::Image::fromFile(stored);
        ASSERT_TRUE(expected) << "no stored picture " << stored;
        const fs::path review = fs::path(VX_BINARY_DIR) / "screens" / (name + ".png");
        ASSERT_EQ(expected->pixelWidth(), actual->pixelWidth()) << name;
        ASSERT_EQ(expected->pixelHeight(), actual->pixelHeight()) << name;
        // A small per-channel tolerance on nearly every pixel: text may land a shade apart.
        const auto a = actual->withAlpha()->pixels(), e = expected->withAlpha()->pixels();
        std::size_t off = 0;
        for (std::size_t i = 0; i + 3 < a.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(int(a[i + c]) - int(e[i + c])) > 24) {
                    ++off;
                    break;
                }
        const std::size_t pixels = a.size() / 4;
        if (off * 1000 > pixels * 5) {
            fs::create_directories(review.parent_path());
            actual->writeToFile(review);
        }
        EXPECT_LE(off * 1000, pixels * 5)
            << name << ": " << off << " of " << pixels << " pixels differ; this run's picture: " << review;
    }

    tests::TempHome home;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ScreenPicturesTest, PhoneTransferScreen) {
    launch();
    expectPicture("phone-transfer");
}

TEST_F(ScreenPicturesTest, PhoneFileBrowserAndItsEditMode) {
    auto& d = launch();
    auto* transfer = d.getBluetoothController();
    ASSERT_NE(transfer, nullptr);
    transfer->openFileManager();
    settle();
    auto found = browsers();
    ASSERT_FALSE(found.empty());
    expectPicture("phone-browser");

    auto* screen = found.front();
    screen->setEditing(true, false);
    auto table = screen->defaultTable();
    ASSERT_TRUE(table);
    table->tapRow({1, 0}); // "Café menus"
    table->tapRow({3, 0}); // "notes.txt"
    ASSERT_EQ(table->numberOfRows(3), 1);
    settle();
    expectPicture("phone-browser-editing");
}

TEST_F(ScreenPicturesTest, TabletLandscapeSplitView) {
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    launch<AppDelegate_ipad>();
    app().setScreenSize({1024, 768});
    settle();
    expectPicture("tablet-landscape");
}

TEST_F(ScreenPicturesTest, PasswordAlertWithItsKeyboard) {
    auto& d = launch();
    d.getBluetoothController()->openFileManager();
    settle();
    auto found = browsers();
    ASSERT_FALSE(found.empty());
    found.front()->openCheckPasswordAlert(1, (home.documents() / "résumé.pdf").string());
    ASSERT_TRUE(app().isKeyboardShown());
    expectPicture("password-alert");
}

TEST_F(ScreenPicturesTest, SettingsScreenAndItsActionSheet) {
    auto& d = launch();
    auto settings = std::dynamic_pointer_cast<shell::SystemSettings>(d.createSystemSettingsController());
    ASSERT_TRUE(settings);
    d.navController()->pushViewController(settings, false);
    settle();
    expectPicture("settings");
    settings->exitApp(nullptr);
    ASSERT_TRUE(ui::ActionSheet::frontSheet());
    expectPicture("action-sheet");
}

// Where the red of a picture lies, in its pixels, and whether all four sides of that box are red: a
// page's red frame shown whole. A page drawn too large shows only the corner the screen holds.
struct RedFrame {
    int x = 0, y = 0, width = 0, height = 0;
    bool whole = false;
};

// The picture's pixels as R, G, B, A rows, read from a cairo copy in one go: Image::pixels() asks for
// each pixel apart, which took seconds a picture under the sanitizers.
std::vector<std::uint8_t> rgbaOf(const platform::graphics::Image& picture) {
    cairo_surface_t* surface = picture.newCairoSurface();
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t word; // premultiplied ARGB in the machine's byte order
            std::memcpy(&word, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
            const unsigned a = word >> 24;
            const auto straight = [a](unsigned c) {
                return a == 0 ? 0u : a == 255 ? c : (c * 255 + a / 2) / a;
            };
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            out[0] = static_cast<std::uint8_t>(straight((word >> 16) & 0xff));
            out[1] = static_cast<std::uint8_t>(straight((word >> 8) & 0xff));
            out[2] = static_cast<std::uint8_t>(straight(word & 0xff));
            out[3] = static_cast<std::uint8_t>(a);
        }
    cairo_surface_destroy(surface);
    return rgba;
}

RedFrame redFrame(const platform::graphics::Image& picture) {
    const auto rgba = rgbaOf(picture);
    const int w = picture.pixelWidth(), h = picture.pixelHeight();
    const auto red = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
        return rgba[i] > 200 && rgba[i + 1] < 80 && rgba[i + 2] < 80;
    };
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (red(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    RedFrame out;
    if (x1 < x0 + 8 || y1 < y0 + 8)
        return out;
    out = {x0, y0, x1 - x0 + 1, y1 - y0 + 1, false};
    // Nine in ten pixels along each side, one pixel in from the box.
    const auto side = [&](int ax, int ay, int dx, int dy, int length) {
        int count = 0;
        for (int k = 0; k < length; ++k)
            count += red(ax + dx * k, ay + dy * k);
        return count * 10 >= length * 9;
    };
    out.whole = side(x0 + 1, y0 + 1, 1, 0, out.width - 2) && side(x0 + 1, y1 - 1, 1, 0, out.width - 2) &&
                side(x0 + 1, y0 + 1, 0, 1, out.height - 2) && side(x1 - 1, y0 + 1, 0, 1, out.height - 2);
    return out;
}

// A page with a red frame at its edges in the reader on a phone and on a tablet, each turned each way
// and drawn at one and at two pixels per point: the page is as large as the area it has holds it,
// centred there, its frame whole. While the bars show (as when the reader opens) that area lies
// between the navigation bar and the page strip; once a tap hid them it is the whole screen.
// One run per device and per state of the bars, so that each stays short under the sanitizers.
struct PdfFitTest : ScreenPicturesTest, ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(PdfFitTest, APdfPageFitsTheScreenWholeInEitherOrientationAndAtEitherScale) {
    constexpr double pageWidth = 420, pageHeight = 594;
    const std::string path = (home.documents() / "framed.pdf").string();
    tests::writeFramedPdf(path, pageWidth, pageHeight);
    const bool pad = std::get<0>(GetParam());
    const bool bars = std::get<1>(GetParam());
    {
        if (pad) {
            app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
            launch<AppDelegate_ipad>();
            app().setScreenSize({1024, 768});
            settle();
        } else {
            launch().getBluetoothController()->openFileManager();
            settle();
        }
        auto found = browsers();
        ASSERT_FALSE(found.empty());
        found.front()->opener().openPDF(path);
        loop().poll();
        // The reader, wherever it was presented from.
        PDFViewScrollController* reader = nullptr;
        std::function<void(ui::ViewController*)> look = [&](ui::ViewController* c) {
            for (; c && !reader; c = c->modalViewController().get()) {
                if (auto* nav = dynamic_cast<ui::NavigationController*>(c))
                    reader = dynamic_cast<PDFViewScrollController*>(nav->topViewController());
                for (auto* child : c->childControllers())
                    look(child);
            }
        };
        look(app().keyWindow()->rootViewController().get());
        ASSERT_NE(reader, nullptr);
        auto* presented = reader->navigationController();
        ASSERT_NE(presented, nullptr);

        const ui::Size landscape = pad ? ui::Size{1024, 768} : ui::Size{700, 500};
        const ui::Size portrait = pad ? ui::Size{768, 1024} : ui::Size{360, 640};
        const struct {
            const char* name;
            ui::Size screen;
            double scale;
            bool bars;
        } cases[] = {
            {"landscape", landscape, 1, true},  {"landscape", landscape, 2, true},
            {"portrait", portrait, 1, true},    {"portrait", portrait, 2, true},
            {"landscape", landscape, 1, false}, {"landscape", landscape, 2, false},
            {"portrait", portrait, 1, false},   {"portrait", portrait, 2, false},
        };
        for (const auto& c : cases) {
            if (c.bars != bars)
                continue;
            const std::string name = std::string("pdf-framed-") + (pad ? "tablet-" : "phone-") + c.name +
                                     (c.bars ? "-bars" : "") + "@" + std::to_string(int(c.scale)) + "x";
            SCOPED_TRACE(name);
            platform::graphics::Screen::setMainScale(c.scale);
            app().setScreenSize(c.screen);
            loop().poll();
            // A tap on the page shows or hides the bars.
            if (reader->areBarsShown() != c.bars)
                reader->showHoverView();
            loop().poll();
            ASSERT_EQ(reader->areBarsShown(), c.bars);
            ui::Window* window = app().keyWindow();
            ASSERT_NE(window, nullptr);
            // The reader has the screen below the status bar; its bars take their part of it.
            const auto& shownIn = presented->view();
            ui::Rect area = shownIn->convertRect(shownIn->bounds(), nullptr);
            if (c.bars) {
                const auto* bar = presented->navigationBar();
                const double top = bar->convertRect(bar->bounds(), nullptr).maxY();
                const double bottom = area.maxY() - PDFViewScrollController::stripHeight;
                area = ui::Rect(area.x(), top, area.width(), bottom - top);
            }
            const double fit = std::min(area.width() / pageWidth, area.height() / pageHeight) * c.scale;
            const double width = pageWidth * fit, height = pageHeight * fit;
            std::shared_ptr<platform::graphics::Image> picture;
            RedFrame frame;
            // Tiles arrive from the drawing queue one after another.
            const auto placed = [&] {
                return frame.whole && std::abs(frame.width - width) <= 2 * c.scale &&
                       std::abs(frame.height - height) <= 2 * c.scale &&
                       std::abs(frame.x + frame.width / 2.0 - area.midX() * c.scale) <= 2 * c.scale &&
                       std::abs(frame.y + frame.height / 2.0 - area.midY() * c.scale) <= 2 * c.scale;
            };
            // The reader's tiles, drawn and still drawing: cheap to look at after each event, where
            // drawing the whole window is not (seconds under the sanitizers). The window is drawn
            // again once its tiles changed and none is still on its way, or a second after the last
            // time in case something else moved.
            const auto tiles = [&] {
                std::vector<std::uintptr_t> seen;
                std::size_t pending = 0;
                for (int j = 0; j < 3; ++j) {
                    const auto& page = reader->slot(j);
                    if (!page || !page->imageView())
                        continue;
                    const PDFTiledLayer& layer = page->imageView()->layer();
                    pending += layer.pendingCount();
                    seen.push_back(static_cast<std::uintptr_t>(layer.generation()));
                    for (const auto& drawn : layer.tiles())
                        seen.push_back(reinterpret_cast<std::uintptr_t>(drawn.second.image.get()));
                }
                return std::make_pair(seen, pending);
            };
            std::optional<std::vector<std::uintptr_t>> drawnWith;
            auto drawnAt = std::chrono::steady_clock::now();
            const bool fits = loop().runUntil(
                [&] {
                    const auto [seen, pending] = tiles();
                    const bool changed = !drawnWith || (seen != *drawnWith && pending == 0);
                    if (!changed && std::chrono::steady_clock::now() - drawnAt < std::chrono::seconds(1))
                        return false;
                    picture = render::renderWindow(*window, c.scale);
                    frame = picture ? redFrame(*picture) : RedFrame{};
                    // Drawing lays the pages out, which may ask for tiles of its own.
                    drawnWith = tiles().first;
                    drawnAt = std::chrono::steady_clock::now();
                    return placed();
                },
                std::chrono::seconds(60));
            ASSERT_TRUE(picture);
            const fs::path review = fs::path(VX_BINARY_DIR) / "screens" / (name + ".png");
            fs::create_directories(review.parent_path());
            picture->writeToFile(review);
            EXPECT_TRUE(fits) << "red box " << frame.width << "x" << frame.height << "+" << frame.x << "+"
                              << frame.y << (frame.whole ? " whole" : " cut") << ", the page fitted is "
                              << width << "x" << height << " centred in " << area.width() << "x"
                              << area.height() << "+" << area.x() << "+" << area.y()
                              << " points; the picture: " << review;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DevicesAndBars, PdfFitTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Tablet" : "Phone") +
                                    (std::get<1>(info.param) ? "BarsShown" : "BarsHidden");
                         });

} // namespace
} // namespace vx
