// Page turns in the reader's window against zathura's on the same poppler, in one run:
//   bench_pdf_turn VANTORILEX [TURNS]
// Run on an X display (bench/pdf_turn.sh starts one). For each of four documents (letter pages of a
// report, A4 landscape pages of 8.5-pt text in two columns, portrait and landscape pages of a
// photograph), it opens the document in the program's window, then in zathura's opened at the same
// size (as a person would have it, not resized after), and presses the key that shows the next whole
// page in each (Page Down in ours; J, its next page, in zathura fitted to the window) TURNS times, the
// two in turn. A turn is timed from the key press reaching the window to the window's last change (the
// X server's damage reports), both read as they happen by this program, another client of the display;
// the next key waits until nothing has changed for a while. CPU a turn: the program's and the X
// server's (VX_BENCH_SERVER names its pid; it draws both sides' windows), user and system time from
// /proc. Prints the medians and means, and the ratios ours / zathura in time and in CPU.
// VX_BENCH_PERF=FILE records our turns with perf (FILE.KIND).
#include "ReportPdf.hpp"
#include "platform/foundation/Json.hpp"
#include "support/AutomationClient.hpp"
#include "support/FreePort.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    std::fflush(nullptr); // or the child writes out what is still buffered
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
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // One press of `key`: from its arrival to the last change before a quiet spell; none when
    // nothing changed. The key is sent by a process of its own while the events are read, so each
    // is timed as it comes.
    std::optional<double> turn(const std::string& key) {
        std::system(("xdotool windowfocus --sync " + std::to_string(window_)).c_str());
        XSync(display_, False);
        read(Clock::now());
        pressed_.reset();
        last_.reset();
        const pid_t sender = spawn({"xdotool", "key", "--delay", "0", key}, "/dev/null");
        bool sent = false;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            read(Clock::now() + std::chrono::milliseconds(5));
            if (!sent)
                sent = ::waitpid(sender, nullptr, WNOHANG) == sender;
            if (sent && pressed_ && Clock::now() - std::max(*pressed_, last_.value_or(*pressed_)) >= Quiet)
                break;
        }
        if (!sent)
            ::waitpid(sender, nullptr, 0);
        if (!pressed_ || !last_ || *last_ < *pressed_)
            return std::nullopt;
        return ms(*last_ - *pressed_);
    }

private:
    // Takes the events that have come, waiting for more until `until`.
    void read(Clock::time_point until) {
        while (true) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                const auto now = Clock::now();
                if (event.type == GenericEvent && event.xcookie.extension == inputOpcode_ &&
                    event.xcookie.evtype == XI_KeyPress)
                    pressed_ = now;
                else if (event.type == damageEvent_ + XDamageNotify)
                    last_ = now;
            }
            const auto left = until - Clock::now();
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
    double cpu = 0, serverCpu = 0;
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
    double perTurn(double total) const { return ms.empty() ? 0 : total / ms.size(); }
};

// A program showing a document in its window, and the key that turns its page.
struct Side {
    pid_t pid = 0;
    Window window = 0;
    std::string key;
    std::unique_ptr<Watched> watched;
};

struct Document {
    const char* kind;
    void (*write)(const std::string& path, int pages);
};

class Bench {
public:
    Bench(Display* display, std::string program, fs::path scratch, pid_t server)
        : display_(display), program_(std::move(program)), scratch_(std::move(scratch)), server_(server) {}
    ~Bench() { stop(); }

    // Both sides over one document: false, with the reason on stderr, when one did not turn.
    bool run(const Document& document, int turns, Series& ours, Series& theirs) {
        stop();
        const fs::path home = scratch_ / document.kind / "home";
        fs::create_directories(home / "Documents");
        const std::string name = std::string(document.kind) + ".pdf";
        const fs::path pdf = home / "Documents" / name;
        document.write(pdf.string(), turns + 8);
        Side reader, viewer;
        if (!openReader(home, name, turns + 8, reader) || !openViewer(pdf, reader.window, viewer))
            return false;
        // A few turns first, not counted: fonts, caches, the first neighbours.
        for (int i = 0; i < 3; ++i) {
            reader.watched->turn(reader.key);
            viewer.watched->turn(viewer.key);
        }
        pid_t perf = 0;
        if (const char* profile = std::getenv("VX_BENCH_PERF")) {
            perf = spawn({"perf", "record", "-F", "4000", "--call-graph", "dwarf,16384", "-p",
                          std::to_string(reader.pid), "-o", std::string(profile) + "." + document.kind},
                         scratch_ / "perf.err");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const char* stuck = nullptr;
        for (int i = 0; i < turns && !stuck; ++i) {
            // Who goes first alternates, so what the machine does falls on both alike.
            if (i % 2 == 0 && !turn(reader, ours))
                stuck = "vantorilex";
            if (!stuck && !turn(viewer, theirs))
                stuck = "zathura";
            if (!stuck && i % 2 && !turn(reader, ours))
                stuck = "vantorilex";
        }
        if (perf) {
            ::kill(perf, SIGINT);
            ::waitpid(perf, nullptr, 0);
        }
        if (stuck)
            std::fprintf(stderr, "%s: a page did not turn in %s (logs in %s)\n", document.kind, stuck,
                         scratch_.c_str());
        return !stuck;
    }

    void stop() {
        for (pid_t pid : started_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        started_.clear();
        automation_.reset();
    }

private:
    // A key lost on a machine under load is pressed again (the page after is timed then).
    bool turn(Side& side, Series& series) {
        const double before = cpuMs(side.pid), serverBefore = server_ ? cpuMs(server_) : 0;
        auto t = side.watched->turn(side.key);
        for (int again = 0; again < 2 && !t; ++again)
            t = side.watched->turn(side.key);
        series.cpu += cpuMs(side.pid) - before;
        series.serverCpu += (server_ ? cpuMs(server_) : 0) - serverBefore;
        if (t)
            series.ms.push_back(*t);
        return t.has_value();
    }

    bool fail(const char* why) {
        std::fprintf(stderr, "%s (logs in %s)\n", why, scratch_.c_str());
        return false;
    }

    // The reader, opened on the document by a click on its row, through the automation socket.
    bool openReader(const fs::path& home, const std::string& name, int pages, Side& side) {
        const fs::path socket = home.parent_path() / "automation";
        side.pid = spawn({program_, "--home", home.string(), "--port", std::to_string(vx::tests::freePort()),
                          "--automation", socket.string()},
                         home.parent_path() / "vantorilex.err");
        started_.push_back(side.pid);
        for (int attempt = 0; attempt < 600 && !(automation_ && automation_->connected()); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            automation_ = std::make_unique<AutomationClient>(socket);
        }
        const auto window = windowOf(side.pid);
        if (!automation_->connected() || !window || !automation_->waitForLabel(name))
            return fail("the program did not list the document");
        side.window = *window;
        const std::string opened = "1/" + std::to_string(pages) + "-" + fs::path(name).stem().string();
        for (int attempt = 0; attempt < 3 && !automation_->waitFor(opened, true, attempt ? 30000 : 0); ++attempt) {
            const auto row = automation_->front([&](const AutomationClient::Value& node) {
                return AutomationClient::field(node, "class") == "UITableViewCell" &&
                       AutomationClient::field(node, "label") == name;
            });
            if (!row)
                return fail("no row for the document");
            const auto r = AutomationClient::frameOf(*row);
            std::system(("xdotool mousemove --window " + std::to_string(side.window) + " " +
                         std::to_string(int(r.x + r.w / 2)) + " " + std::to_string(int(r.y + r.h / 2)) + " click 1")
                            .c_str());
        }
        if (!automation_->waitFor(opened, true, 30000))
            return fail("the reader did not open the document");
        side.key = "Page_Down";
        side.watched = std::make_unique<Watched>(display_, side.window);
        return true;
    }

    // zathura on the same file, opened in a window the size of ours (a window resized after opening
    // keeps the scale it first fitted the page at), fitting a whole page to it as ours does, without
    // its bars; its own history and settings kept out.
    bool openViewer(const fs::path& pdf, Window ours, Side& side) {
        XWindowAttributes size{};
        XGetWindowAttributes(display_, ours, &size);
        const fs::path config = pdf.parent_path().parent_path().parent_path() / "zathura";
        fs::create_directories(config / "data");
        std::ofstream(config / "zathurarc")
            << "set adjust-open best-fit\nset guioptions \"\"\n"
               "set page-padding 0\nset pages-per-row 1\n"
            << "set window-width " << size.width << "\nset window-height " << size.height << "\n";
        ::setenv("NO_AT_BRIDGE", "1", 1);
        side.pid = spawn({"zathura", "-c", config.string(), "-d", (config / "data").string(), pdf.string()},
                         config / "zathura.err");
        started_.push_back(side.pid);
        const auto window = windowOf(side.pid);
        if (!window)
            return fail("no window of zathura");
        side.window = *window;
        XWindowAttributes theirs{};
        XGetWindowAttributes(display_, side.window, &theirs);
        if (theirs.width != size.width || theirs.height != size.height) {
            std::fprintf(stderr, "zathura opened at %dx%d, ours is %dx%d\n", theirs.width, theirs.height,
                         size.width, size.height);
            return fail("the two windows differ in size");
        }
        side.key = "J";
        side.watched = std::make_unique<Watched>(display_, side.window);
        return true;
    }

    Display* display_;
    std::string program_;
    fs::path scratch_;
    pid_t server_;
    std::vector<pid_t> started_;
    std::unique_ptr<AutomationClient> automation_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pdf_turn VANTORILEX [TURNS]\n");
        return 2;
    }
    const int turns = argc > 2 ? std::max(4, std::atoi(argv[2])) : 30;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    // A window a viewer replaced, or one that went with its program, takes its damage watch along.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!output("command -v zathura")) {
        std::fprintf(stderr, "zathura is the reference: apt-get install zathura zathura-pdf-poppler\n");
        return 1;
    }
    std::string scratch = (fs::temp_directory_path() / "vx-bench-turn-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    const char* server = std::getenv("VX_BENCH_SERVER");
    Bench bench(display, argv[1], scratch, server ? std::atoi(server) : 0);
    const Document documents[] = {
        {"report", [](const std::string& path, int pages) { vx::bench::writeReportPdf(path, pages); }},
        {"columns", [](const std::string& path, int pages) { vx::bench::writeColumnsPdf(path, pages); }},
        {"photos", [](const std::string& path, int pages) {
             vx::bench::writePicturesPdf(path, pages, vx::bench::A4Short, vx::bench::A4Long);
         }},
        {"wide-photos", [](const std::string& path, int pages) {
             vx::bench::writePicturesPdf(path, pages, vx::bench::A4Long, vx::bench::A4Short);
         }},
    };
    std::printf("page turns, %d of each in pairs, the two windows the same size; CPU is the program's + the X "
                "server's%s\n",
                turns, server ? "" : " (VX_BENCH_SERVER not set: the program's alone)");
    std::printf("%-36s %9s %9s %16s   %s\n", "", "median", "mean", "CPU a turn (X)", "ours / zathura");
    bool all = true;
    for (const Document& document : documents) {
        Series ours, theirs;
        if (!bench.run(document, turns, ours, theirs)) {
            all = false;
            continue;
        }
        const auto line = [&](const char* who, const Series& s) {
            std::printf("%-12s %-23s %6.2f ms %6.2f ms %7.2f (%5.2f) ms\n", document.kind, who, s.median(), s.mean(),
                        s.perTurn(s.cpu + s.serverCpu), s.perTurn(s.serverCpu));
        };
        line("vantorilex", ours);
        line("zathura", theirs);
        std::printf("%-12s %-23s time %.2fx (median), %.2fx (mean); CPU %.2fx (program %.2fx, X %.2fx)\n",
                    document.kind, "ours / zathura", ours.median() / theirs.median(), ours.mean() / theirs.mean(),
                    (ours.cpu + ours.serverCpu) / (theirs.cpu + theirs.serverCpu), ours.cpu / theirs.cpu,
                    ours.serverCpu / theirs.serverCpu);
        std::fflush(stdout);
    }
    bench.stop();
    std::printf("(goal: <= 1.5x in time and CPU)\n");
    if (all)
        fs::remove_all(scratch);
    return all ? 0 : 1;
}
