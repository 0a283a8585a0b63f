// How long the painter takes to draw the screens, against a 16 ms frame (60 frames a second):
//   bench_ui_repaint [REPEATS]
// a full repaint of the phone file browser at scale 2, of the tablet's landscape split view at
// scale 2, a scroll frame of the phone browser and of the tablet's as a host with a backing store
// draws it (the drawn rows moved, only what came into view and what changed drawn again), and a full
// repaint of the tablet with a PDF page on screen (its tiles drawn, as the reader shows it).
#include "AppDelegate.hpp"

#include "browser/FileManagerController.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/Window.hpp"
#include "render/BackingStore.hpp"
#include "render/WindowRenderer.hpp"
#include "transfer/BluetoothController.hpp"
#include "viewers/PDFViewTiled.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ui = vx::platform::ui;
using Clock = std::chrono::steady_clock;

// Every call returns MainLoop::main(), so both calls in settle drive one and the same loop.
auto& loop() {
    return vx::platform::foundation::MainLoop::main();
}

// Milliseconds per run of `work`, the mean of `repeats` runs after one warm-up.
double timed(int repeats, const std::function<void()>& work) {
    // The warm-up run is outside the timed span, so one-time costs of the first run do not weigh
    // on the mean.
    work();
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i)
        work();
    // Total time over the repeats, divided by their count: 50 runs taking 400 ms give 8 ms.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeats;
}

void report(const char* what, double ms) {
    // The label is padded to 48 columns so the figures line up; 8 ms prints as 50% of a frame.
    std::printf("%-48s %8.2f ms  (%.0f%% of a 16 ms frame)\n", what, ms, ms / 16 * 100);
}

void settle(const std::function<bool()>& done) {
    // Drives the main loop until done returns true, with a 60-second limit passed, then polls once
    // more.
    loop().runUntil(done, std::chrono::seconds(60));
    loop().poll();
}

// Depth first: the controller itself, a navigation controller's stack, the child controllers, then
// the presented modal one; the first FileManagerController found is returned, or nullptr.
vx::browser::FileManagerController* browserOf(ui::ViewController* c) {
    // Ends a branch with no controller, such as when nothing is presented modally.
    if (!c)
        return nullptr;
    if (auto* b = dynamic_cast<vx::browser::FileManagerController*>(c))
        return b;
    if (auto* nav = dynamic_cast<ui::NavigationController*>(c))
        for (auto& child : nav->viewControllers())
            if (auto* b = browserOf(child.get()))
                return b;
    for (auto* child : c->childControllers())
        if (auto* b = browserOf(child))
            return b;
    return browserOf(c->modalViewController().get());
}

// Down 8 points a frame and back up, as a finger drags: milliseconds per frame and the mean area drawn.
std::pair<double, double> scrollFrames(int repeats, ui::Window& window, ui::TableView& table, double scale);

// A text page of a report, letter size.
void writePdf(const fs::path& path) {
    // 612 by 792 points is letter size.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_size(cr, 10);
    for (int line = 0; line < 55; ++line) {
        cairo_move_to(cr, 54, 60 + line * 12.5);
        cairo_show_text(
            cr,
            ("Line " + std::to_string(line) + ": the transfer moved every byte and compared it.").c_str());
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing the surface writes the PDF out before the surface is destroyed.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// Searches only the descendants of view, depth first, and returns the first tiled PDF view or
// nullptr.
vx::PDFViewTiled* pageViewIn(const ui::View& view) {
    for (const auto& child : view.subviews()) {
        if (auto* page = dynamic_cast<vx::PDFViewTiled*>(child.get()))
            return page;
        if (auto* page = pageViewIn(*child))
            return page;
    }
    return nullptr;
}

// Sends the window's invalidations and moves of drawn rows to a backing store; scheduleFrame is
// empty because scrollFrames calls update itself.
struct StoreHost : ui::Host {
    vx::render::BackingStore store;
    void invalidate(ui::Rect r) override { store.invalidate(r); }
    void moveDrawn(ui::Rect r, ui::Point delta) override { store.move(r, delta); }
    void scheduleFrame() override {}
};

std::pair<double, double> scrollFrames(int repeats, ui::Window& window, ui::TableView& table, double scale) {
    StoreHost host;
    // The store takes the window's size at the given scale before the window can report to it.
    host.store.resize(window.bounds().size, scale);
    window.setHost(&host);
    // One full draw first, so each timed frame draws only what the scroll damaged.
    host.store.update(window);
    double y = 0, step = 8;
    double area = 0;
    const double ms = timed(repeats, [&] {
        // Reverses at the ends of 0 to 600: at y = 600 with step 8, 608 is past the end, so step
        // becomes −8 and y goes to 592.
        if (y + step < 0 || y + step > 600)
            step = -step;
        y += step;
        table.setContentOffset({0, y});
        // The damage left by this offset change is summed before update draws it.
        for (const auto& r : host.store.damage())
            area += r.width() * r.height();
        host.store.update(window);
    });
    // The window must not keep a pointer to host, which is destroyed on return; the offset goes
    // back to the top for the measures that follow.
    window.setHost(nullptr);
    table.setContentOffset({0, 0});
    // timed runs the frame repeats + 1 times counting the warm-up, so with 50 repeats the area is
    // divided by 51.
    return {ms, area / (repeats + 1)};
}

} // namespace

int main(int argc, char** argv) {
    // A non-number, zero or a negative count gives 1 run; without an argument, 50.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    // mkdtemp replaces the XXXXXX in place, so the string's own writable buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "vx-bench-ui-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path home = pattern;
    // The application's home and its defaults file live under the fresh directory, which is
    // removed at the end.
    vx::platform::foundation::ApplicationHome::use(home, nullptr);
    vx::platform::foundation::UserDefaults::useFile(home / "Library/Preferences/bench.plist");
    fs::create_directories(home / "Documents");
    // 80 folders and 80 text files give Documents 160 entries.
    for (int i = 0; i < 80; ++i) {
        fs::create_directories(home / "Documents" / ("Folder " + std::to_string(i)));
        std::ofstream(home / "Documents" / ("Report number " + std::to_string(i) + " of the year.txt"))
            << "text";
    }
    vx::render::installRenderer();
    auto& app = ui::Application::sharedApplication();

    {
        auto delegate =
            std::make_unique<vx::AppDelegate>(vx::AppShareSettings{0, std::string("127.0.0.1"), false});
        app.setDelegate(delegate.get());
        app.finishLaunching();
        delegate->getBluetoothController()->openFileManager();
        auto* browser = browserOf(delegate->window()->rootViewController().get());
        // Waits until the browser is found and has no workers running, so the timing does not
        // overlap their work.
        settle([&] { return browser && !browser->hasRunningWorkers(); });
        ui::Window& window = *delegate->window();
        const double scale = 2;
        // Pixel size is points times scale: a window of 1024 by 768 points gives 2048 by 1536
        // pixels.
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(window.bounds().width() * scale),
                                       static_cast<int>(window.bounds().height() * scale));
        report("phone browser, full repaint at scale 2", timed(repeats, [&] {
                   vx::render::renderWindowRegion(window, surface, scale, window.bounds());
               }));
        const auto [ms, area] = scrollFrames(repeats, window, *browser->defaultTable(), scale);
        report("phone browser, scroll frame (damaged region)", ms);
        std::printf("%-48s %8.0f points² of %.0f\n", "  mean damaged area", area,
                    window.bounds().width() * window.bounds().height());
        cairo_surface_destroy(surface);
        // The delegate is detached before it is destroyed, and the application is reset so the
        // tablet run launches anew.
        app.setDelegate(nullptr);
        delegate.reset();
        app.reset();
    }
    {
        // The idiom is set before the tablet delegate is made and launched.
        app.setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        auto delegate =
            std::make_unique<vx::AppDelegate_ipad>(vx::AppShareSettings{0, std::string("127.0.0.1"), false});
        app.setDelegate(delegate.get());
        app.finishLaunching();
        // Landscape tablet screen, set once launching is done.
        app.setScreenSize({1024, 768});
        auto* browser = browserOf(delegate->window()->rootViewController().get());
        // Here a missing browser ends the wait too; the scroll and PDF measures below are then
        // skipped.
        settle([&] { return !browser || !browser->hasRunningWorkers(); });
        ui::Window& window = *delegate->window();
        const double scale = 2;
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(window.bounds().width() * scale),
                                       static_cast<int>(window.bounds().height() * scale));
        report("tablet landscape split view, full repaint at scale 2", timed(repeats, [&] {
                   vx::render::renderWindowRegion(window, surface, scale, window.bounds());
               }));
        if (browser) {
            const auto [ms, area] = scrollFrames(repeats, window, *browser->defaultTable(), scale);
            report("tablet split view, scroll frame (damaged region)", ms);
            std::printf("%-48s %8.0f points² of %.0f\n", "  mean damaged area", area,
                        window.bounds().width() * window.bounds().height());
            // A page of a PDF on screen, once all its tiles arrived.
            const fs::path pdf = home / "Documents" / "report.pdf";
            writePdf(pdf);
            // The reader's page view is looked for in the key window, which settle searches on
            // each pass.
            browser->opener().openPDF(pdf.string());
            vx::PDFViewTiled* page = nullptr;
            settle([&] {
                page = pageViewIn(*app.keyWindow());
                // Done once the key window holds a page view whose layer has tiles and none
                // pending.
                return page && !page->layer().tiles().empty() && page->layer().pendingCount() == 0;
            });
            if (page && !page->layer().tiles().empty())
                report("tablet with a PDF page, full repaint at scale 2", timed(repeats, [&] {
                           // The key window is drawn because it holds the page view, over the
                           // tablet window's bounds and into the same surface.
                           vx::render::renderWindowRegion(*app.keyWindow(), surface, scale, window.bounds());
                       }));
            else
                std::printf("the PDF page did not appear\n");
        }
        cairo_surface_destroy(surface);
        app.setDelegate(nullptr);
        delegate.reset();
        app.reset();
    }
    std::error_code ec;
    // The error_code form of remove_all reports a failure without throwing.
    fs::remove_all(home, ec);
    return 0;
}
