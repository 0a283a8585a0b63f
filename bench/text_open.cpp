// A long text opened in the program's window against `less` in a terminal, on the same files:
//   bench_text_open VANTORILEX [RUNS]
// Run on an X display (bench/text_open.sh starts one). For a 20 MB and a 100 MiB text, RUNS times
// each, in turn with `less`:
//   ours: a real click on the file's row in the browser, timed from the click reaching the window to
//   the window's last change before it stands still (the X server's damage reports, read by this
//   program as another client of the display); then End, timed the same way from the key press. The
//   memory is the resident size of the program and its page processes, less what they held before the
//   file was opened.
//   less: started on the file in a pseudo-terminal, timed to its first screen of text; then G (its
//   End), timed to the screen holding the file's last line. Its memory is its resident size then.
// The first run opens each text at its top; later runs open it again where the run before left it
// (its end). Prints the medians and the ratios ours / less.
#include "support/AutomationClient.hpp"
#include "support/FreePort.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

constexpr auto Quiet = std::chrono::milliseconds(600); // no change for this long: the window stands still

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

// Resident kilobytes of a process and all its descendants.
long residentKb(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    long total = 0;
    for (const auto& [pid, parent] : parents) {
        bool ours = pid == root;
        for (pid_t up = parent; !ours && up > 1; up = parents.count(up) ? parents[up] : 0)
            ours = up == root;
        if (!ours)
            continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:"))
                total += std::atol(line.c_str() + 6);
    }
    return total;
}

// The program's window, watched as another client sees it: the clicks and keys that reach it and the
// changes of its pixels.
class Watched {
public:
    Watched(Display* display, Window window) : display_(display) {
        int error = 0;
        XDamageQueryExtension(display_, &damageEvent_, &error);
        damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
        int event = 0;
        XQueryExtension(display_, "XInputExtension", &inputOpcode_, &event, &error);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_KeyPress);
        XISetMask(bits, XI_ButtonPress);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(display_, window, &mask, 1);
        XSync(display_, False);
    }
    ~Watched() { XDamageDestroy(display_, damage_); }

    // From the input `command` sends reaching the window to its last change before it stands still.
    std::optional<double> timed(const std::string& command) {
        drain(std::chrono::milliseconds(0));
        pressed_.reset();
        last_.reset();
        std::system(command.c_str());
        drain(Quiet);
        if (!pressed_ || !last_ || *last_ < *pressed_)
            return std::nullopt;
        return ms(*last_ - *pressed_);
    }
    void settle() { drain(Quiet); }

private:
    void drain(Clock::duration quiet) {
        auto since = Clock::now();
        while (true) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                const auto now = Clock::now();
                if (event.type == GenericEvent && event.xcookie.extension == inputOpcode_) {
                    if (!pressed_)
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

// `less` on a file in a terminal of 80 x 40: reads its screen until it holds `wanted`.
class Less {
public:
    explicit Less(const fs::path& file) {
        winsize size{40, 80, 0, 0};
        started_ = Clock::now();
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::setenv("TERM", "xterm", 1);
            ::setenv("LESS", "", 1);
            ::execlp("less", "less", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Less() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fd_);
    }
    // From its start, or from the key sent, until its screen shows `wanted`.
    std::optional<double> until(const std::string& wanted, const std::string& key = "") {
        auto from = started_;
        screen_.clear();
        if (!key.empty()) {
            from = Clock::now();
            if (::write(fd_, key.data(), key.size()) < 0)
                return std::nullopt;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        char buffer[65536];
        while (Clock::now() < deadline) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            const auto n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            screen_.append(buffer, static_cast<std::size_t>(n));
            if (screen_.find(wanted) != std::string::npos)
                return ms(Clock::now() - from);
        }
        return std::nullopt;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    Clock::time_point started_;
    std::string screen_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figures {
    std::vector<double> open, reopen, end, openKb, endKb;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_text_open VANTORILEX [RUNS]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 3;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    std::string scratch = (fs::temp_directory_path() / "vx-bench-text-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    const fs::path home = fs::path(scratch) / "home";
    fs::create_directories(home / "Documents");
    const std::string lastLine = "the last line of the harbour log";
    struct Text {
        std::string name;
        std::uint64_t size;
    } texts[] = {{"log-20MB.txt", 20'000'000}, {"log-100MiB.txt", 100ull * 1024 * 1024}};
    for (const auto& text : texts) {
        std::ofstream out(home / "Documents" / text.name);
        std::uint64_t written = 0;
        for (long line = 1; written + 100 < text.size; ++line) {
            const std::string l =
                "line " + std::to_string(line) + " of the harbour log, as the master keeps it\n";
            out << l;
            written += l.size();
        }
        out << lastLine << "\n";
    }
    pid_t ours = 0;
    const auto fail = [&](const char* why) {
        std::fprintf(stderr, "%s (logs in %s)\n", why, scratch.c_str());
        if (ours)
            ::kill(ours, SIGTERM);
        return 1;
    };
    const fs::path socket = fs::path(scratch) / "automation";
    ours = spawn({program, "--home", home.string(), "--port", std::to_string(vx::tests::freePort()),
                  "--automation", socket.string()},
                 fs::path(scratch) / "vantorilex.err");
    std::unique_ptr<AutomationClient> automation;
    for (int attempt = 0; attempt < 600 && !(automation && automation->connected()); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        automation = std::make_unique<AutomationClient>(socket);
    }
    const auto window = windowOf(ours);
    if (!automation->connected() || !window || !automation->waitForLabel(texts[0].name))
        return fail("the program did not list the texts");
    Watched watched(display, *window);
    std::system(("xdotool windowfocus --sync " + std::to_string(*window)).c_str());

    std::map<std::string, Figures> oursBy, lessBy;
    for (int run = 0; run < runs; ++run)
        for (const auto& text : texts) {
            watched.settle();
            const long before = residentKb(ours);
            const auto row = automation->front([&](const AutomationClient::Value& node) {
                return AutomationClient::field(node, "class") == "UITableViewCell" &&
                       AutomationClient::field(node, "label") == text.name;
            });
            if (!row)
                return fail("no row for a text");
            const auto r = AutomationClient::frameOf(*row);
            const auto opened = watched.timed("xdotool mousemove --window " + std::to_string(*window) + " " +
                                              std::to_string(int(r.x + r.w / 2)) + " " +
                                              std::to_string(int(r.y + r.h / 2)) + " click 1");
            if (!automation->waitForScreen("WebViewPreviewController", 30000))
                return fail("the text did not open");
            if (!opened)
                return fail("the window did not change after the click");
            Figures& mine = oursBy[text.name];
            // The first opening starts at the top; later ones return to the end it was left at.
            (run == 0 ? mine.open : mine.reopen).push_back(*opened);
            mine.openKb.push_back(static_cast<double>(residentKb(ours) - before));
            const auto end = watched.timed("xdotool key --delay 0 End");
            if (!end)
                return fail("End changed nothing");
            mine.end.push_back(*end);
            mine.endKb.push_back(static_cast<double>(residentKb(ours) - before));
            std::system("xdotool key --delay 0 Escape");
            if (!automation->waitForScreen("FileManagerController", 30000))
                return fail("Escape did not leave the text");
            watched.settle();

            Less less(home / "Documents" / text.name);
            Figures& theirs = lessBy[text.name];
            const auto first = less.until("line 2 of the harbour log");
            if (!first)
                return fail("less showed no text");
            theirs.open.push_back(*first);
            theirs.openKb.push_back(static_cast<double>(residentKb(less.pid())));
            const auto last = less.until(lastLine, "G");
            if (!last)
                return fail("less did not reach the end");
            theirs.end.push_back(*last);
            theirs.endKb.push_back(static_cast<double>(residentKb(less.pid())));
        }
    automation.reset();
    ::kill(ours, SIGTERM);
    ::waitpid(ours, nullptr, 0);

    std::printf("a long text opened %d times each; ours by a click in the window, less in a terminal\n",
                runs);
    std::printf("%-16s %-6s %12s %12s %12s %12s %12s\n", "", "", "first screen", "End", "reopened",
                "memory open", "after End");
    for (const auto& text : texts) {
        const Figures& a = oursBy[text.name];
        const Figures& b = lessBy[text.name];
        std::printf("%-16s %-6s %9.1f ms %9.1f ms %9.1f ms %9.1f MB %9.1f MB\n", text.name.c_str(), "ours",
                    median(a.open), median(a.end), median(a.reopen), median(a.openKb) / 1024,
                    median(a.endKb) / 1024);
        std::printf("%-16s %-6s %9.1f ms %9.1f ms %12s %9.1f MB %9.1f MB\n", "", "less", median(b.open),
                    median(b.end), "", median(b.openKb) / 1024, median(b.endKb) / 1024);
        std::printf("%-16s ours / less: first screen %.1fx, End %.1fx; memory %.1fx open, %.1fx after End\n",
                    "", median(a.open) / median(b.open), median(a.end) / median(b.end),
                    median(a.openKb) / median(b.openKb), median(a.endKb) / median(b.endKb));
    }
    std::printf(
        "(goal: first screen within 300 ms of the click; memory bounded by what is near the reader)\n");
    fs::remove_all(scratch);
    return 0;
}
