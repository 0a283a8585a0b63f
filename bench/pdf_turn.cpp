// Page turns in the reader's window, timed from outside, against a PDF viewer on the same poppler
// where one is installed, else against the bare poppler call per page:
//   bench_pdf_turn VANTORILEX [TURNS] [VIEWER]
// Run on an X display (bench/pdf_turn.sh starts one). Writes a report of letter pages into a fresh
// home, opens it in the program's window, then presses Page Down (real key presses, through the X
// server's test extension, as xdotool sends them) TURNS times. A turn is timed from the moment the
// key press reaches the window to the window's last change (the X server's damage reports), read by
// this program as another client of the display; the next key waits until nothing has changed for a
// while. The program's CPU time (user and system, from /proc) over all turns, per turn.
// The reference turns in pairs with it, a page each:
//   VIEWER given (a command such as zathura): the same file in that viewer's window, the same way;
//   else the bare call: the same page drawn by poppler's cairo output at the size the window shows it,
//   in this process, its wall and CPU time.
// Prints the medians and means of each, and the ratios ours / reference in time and in CPU, and what
// the program spends idle for as long. VX_BENCH_PERF=FILE records the program's turns with perf.
#include "ReportPdf.hpp"
#include "platform/foundation/Json.hpp"
#include "support/AutomationClient.hpp"
#include "support/FreePort.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <glib-object.h>
#include <poll.h>
#include <poppler.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vx::tests::AutomationClient;

constexpr int Pages = 400;
constexpr auto Quiet = std::chrono::milliseconds(250); // no change for this long: the turn is over

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::optional<std::string> output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    return ::pclose(pipe) == 0 ? std::optional<std::string>(text) : std::nullopt;
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::freopen(log.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// User plus system CPU time of a process so far.
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return (user + system) * 1000.0 / ::sysconf(_SC_CLK_TCK);
}

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// A window on the display, watched as another client sees it: the key presses that reach it and
// the changes of its pixels.
class Watched {
public:
    Watched(Display* display, Window window) : display_(display), window_(window) {
        int error = 0;
        XDamageQueryExtension(display_, &damageEvent_, &error);
        damage_ = XDamageCreate(display_, window_, XDamageReportRawRectangles);
        // The key as the window gets it: through the input extension, as the toolkit reads keys (a
        // window read that way is sent no core key events).
        int event = 0;
        XQueryExtension(display_, "XInputExtension", &inputOpcode_, &event, &error);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_KeyPress);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(display_, window_, &mask, 1);
        XSync(display_, False);
    }
    ~Watched() { XDamageDestroy(display_, damage_); }

    // One Page Down: from its arrival to the last change before a quiet spell; none when nothing
    // changed.
    std::optional<double> turn() {
        drain(std::chrono::milliseconds(0));
        pressed_.reset();
        last_.reset();
        std::system("xdotool key --delay 0 Page_Down");
        drain(Quiet);
        if (!pressed_ || !last_ || *last_ < *pressed_)
            return std::nullopt;
        return ms(*last_ - *pressed_);
    }

private:
    // Reads events until none has come for `quiet`.
    void drain(Clock::duration quiet) {
        auto since = Clock::now();
        while (true) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                const auto now = Clock::now();
                if (event.type == GenericEvent && event.xcookie.extension == inputOpcode_ &&
                    event.xcookie.evtype == XI_KeyPress) {
                    pressed_ = now;
                } else if (event.type == damageEvent_ + XDamageNotify) {
                    last_ = now;
                    since = now;
                }
            }
            const auto left = quiet - (Clock::now() - since);
            if (left <= Clock::duration::zero())
                return;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, std::max(1, static_cast<int>(ms(left))));
        }
    }

    Display* display_;
    Window window_;
    int damageEvent_ = 0;
    int inputOpcode_ = 0;
    Damage damage_ = 0;
    std::optional<Clock::time_point> pressed_, last_;
};

std::optional<Window> windowOf(pid_t pid) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (const auto ids =
                output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
            ids && !ids->empty())
            return std::stoul(*ids);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

struct Series {
    std::vector<double> ms;
    double cpu = 0;
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double mean() const {
        double sum = 0;
        for (double m : ms)
            sum += m;
        return ms.empty() ? 0 : sum / ms.size();
    }
    double cpuPerTurn() const { return ms.empty() ? 0 : cpu / ms.size(); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pdf_turn VANTORILEX [TURNS] [VIEWER]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int turns = argc > 2 ? std::max(4, std::atoi(argv[2])) : 60;
    const std::string viewer = argc > 3 ? argv[3] : "";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    std::string scratch = (fs::temp_directory_path() / "vx-bench-turn-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    const fs::path home = fs::path(scratch) / "home";
    fs::create_directories(home / "Documents");
    const fs::path pdf = home / "Documents" / "report.pdf";
    vx::bench::writeReportPdf(pdf.string(), Pages);
    std::vector<pid_t> started;
    const auto fail = [&](const char* why) {
        std::fprintf(stderr, "%s (logs in %s)\n", why, scratch.c_str());
        for (pid_t pid : started)
            ::kill(pid, SIGTERM);
        return 1;
    };

    // The reader, opened on the report through the automation socket.
    const fs::path socket = fs::path(scratch) / "automation";
    const pid_t ours = spawn({program, "--home", home.string(), "--port",
                              std::to_string(vx::tests::freePort()), "--automation", socket.string()},
                             fs::path(scratch) / "vantorilex.err");
    started.push_back(ours);
    std::unique_ptr<AutomationClient> automation;
    for (int attempt = 0; attempt < 600 && !(automation && automation->connected()); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        automation = std::make_unique<AutomationClient>(socket);
    }
    const auto window = windowOf(ours);
    if (!automation->connected() || !window || !automation->waitForLabel("report.pdf"))
        return fail("the program did not list the report");
    // Opened by a click on its row in the file column; the reader's title says it is open.
    const std::string opened = "1/" + std::to_string(Pages) + "-report";
    for (int attempt = 0; attempt < 3 && !automation->waitFor(opened, true, attempt ? 30000 : 0); ++attempt) {
        const auto row = automation->front([](const AutomationClient::Value& node) {
            return AutomationClient::field(node, "class") == "UITableViewCell" &&
                   AutomationClient::field(node, "label") == "report.pdf";
        });
        if (!row)
            return fail("no row for the report");
        const auto r = AutomationClient::frameOf(*row);
        std::system(("xdotool mousemove --window " + std::to_string(*window) + " " +
                     std::to_string(int(r.x + r.w / 2)) + " " + std::to_string(int(r.y + r.h / 2)) +
                     " click 1")
                        .c_str());
    }
    if (!automation->waitFor(opened, true, 30000))
        return fail("the reader did not open the report");
    std::system(("xdotool windowfocus --sync " + std::to_string(*window)).c_str());
    // Where the page is shown: the page view (the one view) of the page in the window.
    const auto page = automation->front([](const AutomationClient::Value& node) {
        const auto f = AutomationClient::frameOf(node);
        const auto* children = node.find("children");
        return AutomationClient::field(node, "class") == "UIScrollView" && f.x >= 0 && f.x < 1 && children &&
               children->isArray() && children->asArray().size() == 1 &&
               AutomationClient::field(children->asArray()[0], "class") == "UIView";
    });
    if (!page)
        return fail("no page on screen");
    const auto shown = AutomationClient::frameOf(page->find("children")->asArray()[0]);

    // The reference.
    std::optional<Watched> viewerWindow;
    Window viewerId = 0;
    PopplerDocument* document = nullptr;
    double shownScale = 0;
    if (!viewer.empty()) {
        const pid_t pid = spawn({viewer, pdf.string()}, fs::path(scratch) / "viewer.err");
        started.push_back(pid);
        const auto other = windowOf(pid);
        if (!other)
            return fail("no window of the viewer");
        viewerId = *other;
        viewerWindow.emplace(display, viewerId);
    } else {
        gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
        document = poppler_document_new_from_file(uri, nullptr, nullptr);
        g_free(uri);
        if (!document)
            return fail("poppler-glib cannot open the report");
        shownScale = shown.w / vx::bench::PageWidth;
    }
    const int shownWidth = static_cast<int>(shown.w + 0.5), shownHeight = static_cast<int>(shown.h + 0.5);
    int pageNumber = 1; // the reference's
    const auto referenceTurn = [&](Series& series) -> bool {
        if (viewerWindow) {
            std::system(("xdotool windowfocus --sync " + std::to_string(viewerId)).c_str());
            const double before = cpuMs(started.back());
            const auto t = viewerWindow->turn();
            series.cpu += cpuMs(started.back()) - before;
            if (t)
                series.ms.push_back(*t);
            return t.has_value();
        }
        ++pageNumber;
        const double cpuBefore = threadCpuMs();
        const auto start = Clock::now();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, shownWidth, shownHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, shownScale, shownScale);
        PopplerPage* p = poppler_document_get_page(document, pageNumber - 1);
        poppler_page_render(p, cr);
        g_object_unref(p);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        series.ms.push_back(ms(Clock::now() - start));
        series.cpu += threadCpuMs() - cpuBefore;
        return true;
    };

    Watched reader(display, *window);
    Series ourTurns, referenceTurns;
    // A few turns first, not counted: fonts, caches, the first neighbours.
    for (int i = 0; i < 3; ++i) {
        reader.turn();
        referenceTurn(referenceTurns);
    }
    referenceTurns = {};
    // VX_BENCH_PERF=FILE: where the program spends the turns, recorded by perf.
    pid_t perf = 0;
    if (const char* profile = std::getenv("VX_BENCH_PERF")) {
        perf = spawn({"perf", "record", "-F", "4000", "--call-graph", "dwarf,16384", "-p", std::to_string(ours), "-o", profile},
                     fs::path(scratch) / "perf.err");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // What the program spends with nothing to do, over as long as the quiet spells of the turns.
    const double idleBefore = cpuMs(ours);
    std::this_thread::sleep_for(Quiet * turns);
    const double idle = (cpuMs(ours) - idleBefore) / turns;
    for (int i = 0; i < turns; ++i) {
        const bool oursFirst = i % 2 == 0;
        if (!oursFirst && !referenceTurn(referenceTurns))
            return fail("the viewer did not turn");
        std::system(("xdotool windowfocus --sync " + std::to_string(*window)).c_str());
        const double before = cpuMs(ours);
        const auto t = reader.turn();
        ourTurns.cpu += cpuMs(ours) - before;
        if (!t)
            return fail("the reader did not turn");
        ourTurns.ms.push_back(*t);
        if (oursFirst && !referenceTurn(referenceTurns))
            return fail("the viewer did not turn");
    }
    if (perf) {
        ::kill(perf, SIGINT);
        ::waitpid(perf, nullptr, 0);
    }
    const auto titled = automation->front([](const AutomationClient::Value& node) {
        return AutomationClient::field(node, "label").find("-report") != std::string::npos;
    });
    const std::string title = titled ? AutomationClient::field(*titled, "label") : "?";
    automation.reset();
    for (pid_t pid : started) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    if (document)
        g_object_unref(document);

    const char* reference = viewer.empty() ? "bare poppler-glib call a page" : viewer.c_str();
    std::printf(
        "page turns by Page Down, %d of each in pairs; the page shown at %d x %d pixels; reader at %s\n",
        turns, shownWidth, shownHeight, title.c_str());
    std::printf("%-32s %8s %8s %10s\n", "", "median", "mean", "CPU a turn");
    std::printf("%-32s %6.2f ms %6.2f ms %7.2f ms\n", "vantorilex", ourTurns.median(), ourTurns.mean(),
                ourTurns.cpuPerTurn());
    std::printf("%-32s %6.2f ms %6.2f ms %7.2f ms\n", reference, referenceTurns.median(),
                referenceTurns.mean(), referenceTurns.cpuPerTurn());
    std::printf("(the program idle over a quiet spell as long as a turn's: %.2f ms CPU)\n", idle);
    std::printf("ours / reference: time %.2fx (median), %.2fx (mean); CPU %.2fx   (goal: <= 1.5x)\n",
                ourTurns.median() / referenceTurns.median(), ourTurns.mean() / referenceTurns.mean(),
                ourTurns.cpuPerTurn() / referenceTurns.cpuPerTurn());
    fs::remove_all(scratch);
    return 0;
}
