// A long text opened in the program's window against `less` in a terminal, on the same files:
//   bench_text_open VANTORILEX [ROUNDS]
// Run on an X display (bench/text_open.sh starts one). For a 20 MB and a 100 MiB text, ROUNDS times
// each, ours and less in turn (alternated pairs):
//   ours: a real click on the file's row in the browser, timed from the click reaching the window to
//   the first picture of the window whose page area shows text (dark letters on the page's white);
//   then End, timed from the key press to the first picture whose page area shows the file's end (a
//   line of solid blocks just before its last line). The window is watched as another client of the
//   display sees it: its damage reports say when it changed, and its picture is taken then. The page
//   area is the page view's frame, asked of the program once the text has opened. The memory is the
//   resident size of the program and its page processes, less what they held before the file was
//   opened, once the window stands still.
//   less: started on the file in a pseudo-terminal, timed to its first screen of text; then G (its
//   End), timed to the screen holding the file's last line. Its memory is its resident size then.
// The first round opens each text at its top (the 20 MB one is the program's first text, the 100 MiB
// one its second); later rounds open it again where the round before left it (its end). Prints the
// medians, the medians of the ratios of each pair, and each figure. Each line is "line N " and the
// words in VX_BENCH_TEXT_WORDS (default English ones; any UTF-8, for texts in other scripts).
#include "support/AutomationClient.hpp"
#include "support/FreePort.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// No change for this long: the window stands still. Only waited for, never part of a figure.
constexpr auto Quiet = std::chrono::milliseconds(1500);
constexpr auto Deadline = std::chrono::seconds(60);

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

// A picture of the window reduced to what the figures look at: each pixel dark, white or neither.
struct Picture {
    enum : std::uint8_t { Other, Dark, White };
    int width = 0, height = 0;
    std::vector<std::uint8_t> kind;
    Time at = 0; // the X server's time of the last change it shows

    struct Area {
        int x0, y0, x1, y1;
        long size() const { return long(x1 - x0) * (y1 - y0); }
    };
    Area clip(const std::array<double, 4>& frame) const {
        // Inside the page's edges, and short of its right edge, where the slider and the engine's
        // scroll bar stand.
        return {std::clamp(int(frame[0]) + 2, 0, width), std::clamp(int(frame[1]) + 2, 0, height),
                std::clamp(int(frame[0] + frame[2]) - 30, 0, width),
                std::clamp(int(frame[1] + frame[3]) - 2, 0, height)};
    }
    // The page shows text: dark letters on much of the page's white.
    bool showsText(const std::array<double, 4>& frame) const {
        const Area a = clip(frame);
        long dark = 0, white = 0;
        for (int y = a.y0; y < a.y1; ++y)
            for (int x = a.x0; x < a.x1; ++x) {
                dark += kind[y * width + x] == Dark;
                white += kind[y * width + x] == White;
            }
        return a.size() > 0 && dark > 300 && white > a.size() * 4 / 10;
    }
    // The page shows the line of blocks that ends the file: a row dark across half the page or more.
    bool showsEnd(const std::array<double, 4>& frame) const {
        const Area a = clip(frame);
        if (!showsText(frame))
            return false;
        for (int y = a.y0; y < a.y1; ++y) {
            long dark = 0;
            for (int x = a.x0; x < a.x1; ++x)
                dark += kind[y * width + x] == Dark;
            if (dark * 2 >= a.x1 - a.x0)
                return true;
        }
        return false;
    }
};

// The program's window, watched as another client sees it: the clicks and keys that reach it, the
// changes of its pixels, and its pictures after each change. Times are the X server's own (ms), so
// that how fast this program reads its events does not count.
class Watched {
public:
    Watched(Display* display, Window window) : display_(display), window_(window) {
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

    struct Timing {
        Time pressed = 0;
        std::vector<Picture> pictures; // one after each change, until the window stood still
        Time last = 0;                 // its last change
    };
    // Sends the input of `command` and watches the window until it stands still (with `enough`: until
    // it holds for a picture, and a short while more), taking a picture after each change.
    std::optional<Timing> watch(const std::string& command,
                                const std::function<bool(const Picture&)>& enough = {}) {
        drain(Clock::duration::zero());
        pressed_.reset();
        Timing timing;
        std::system(command.c_str());
        const auto deadline = Clock::now() + Deadline;
        bool done = false;
        auto since = Clock::now();
        while (Clock::now() < deadline) {
            if (!drain(std::chrono::milliseconds(100))) {
                // A window that stands still a while may still be on its way (the page engine
                // starting): what `enough` looks for is waited for.
                const bool still = Clock::now() - since >= (done ? std::chrono::milliseconds(300) : Quiet);
                if (pressed_ && still && (done || !enough))
                    break;
                continue;
            }
            since = Clock::now();
            // Every change asked before the picture is in the queue then.
            XSync(display_, False);
            drain(Clock::duration::zero());
            timing.pictures.push_back(picture(changed_));
            timing.last = changed_;
            if (enough && enough(timing.pictures.back()))
                done = true;
        }
        if (!pressed_ || timing.pictures.empty())
            return std::nullopt;
        timing.pressed = *pressed_;
        return timing;
    }
    Picture now() { return picture(changed_); }
    void settle() {
        auto since = Clock::now();
        while (Clock::now() - since < Quiet)
            if (drain(std::chrono::milliseconds(100)))
                since = Clock::now();
    }

private:
    // Reads the events that came, waiting up to `wait` for one; whether the window changed.
    bool drain(Clock::duration wait) {
        bool changed = false;
        if (!XPending(display_)) {
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(ms(wait)));
        }
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == GenericEvent && event.xcookie.extension == inputOpcode_ &&
                XGetEventData(display_, &event.xcookie)) {
                if (!pressed_)
                    pressed_ = static_cast<XIDeviceEvent*>(event.xcookie.data)->time;
                XFreeEventData(display_, &event.xcookie);
            } else if (event.type == damageEvent_ + XDamageNotify) {
                changed_ = reinterpret_cast<XDamageNotifyEvent&>(event).timestamp;
                changed = true;
            }
        }
        return changed;
    }

    Picture picture(Time at) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window_, &attributes);
        Picture p;
        p.at = at;
        XImage* image =
            XGetImage(display_, window_, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image)
            return p;
        p.width = attributes.width;
        p.height = attributes.height;
        p.kind.resize(std::size_t(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const unsigned long pixel =
                    image->bits_per_pixel == 32
                        ? reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line)[x]
                        : XGetPixel(image, x, y);
                const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                const int luma = (r * 30 + g * 59 + b * 11) / 100;
                p.kind[std::size_t(y) * p.width + x] =
                    luma < 100 ? Picture::Dark
                               : (r >= 250 && g >= 250 && b >= 250 ? Picture::White : Picture::Other);
            }
        XDestroyImage(image);
        return p;
    }

    Display* display_;
    Window window_;
    int damageEvent_ = 0;
    int inputOpcode_ = 0;
    Damage damage_ = 0;
    std::optional<Time> pressed_;
    Time changed_ = 0;
};

// From the press to the first picture for which `shows` holds, in ms.
std::optional<double> firstShowing(const Watched::Timing& timing,
                                   const std::function<bool(const Picture&)>& shows) {
    for (const auto& picture : timing.pictures)
        if (static_cast<long>(picture.at - timing.pressed) >= 0 && shows(picture))
            return static_cast<double>(static_cast<std::uint32_t>(picture.at - timing.pressed));
    return std::nullopt;
}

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
            ::setenv("LESSCHARSET", "utf-8", 1); // as ours, whatever the locale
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
        const auto deadline = Clock::now() + Deadline;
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

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] > 0)
            out.push_back(a[i] / b[i]);
    return out;
}

std::string list(const std::vector<double>& v) {
    std::string out;
    char buffer[32];
    for (double x : v) {
        std::snprintf(buffer, sizeof buffer, "%s%.0f", out.empty() ? "" : " ", x);
        out += buffer;
    }
    return out;
}

// Per text: ours and less side by side, round by round.
struct Figures {
    std::vector<double> first, end, openKb, endKb; // ours: first round's open apart from the others'
    std::vector<double> lessFirst, lessEnd, lessOpenKb, lessEndKb;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_text_open VANTORILEX [ROUNDS]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 5;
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
    const char* wordsAsked = std::getenv("VX_BENCH_TEXT_WORDS");
    const std::string words =
        wordsAsked && *wordsAsked ? wordsAsked : "of the harbour log, as the master keeps it";
    std::string blocks;
    for (int i = 0; i < 160; ++i)
        blocks += "\u2588";
    struct Text {
        std::string name;
        std::uint64_t size;
    } texts[] = {{"log-20MB.txt", 20'000'000}, {"log-100MiB.txt", 100ull * 1024 * 1024}};
    for (const auto& text : texts) {
        std::ofstream out(home / "Documents" / text.name);
        std::uint64_t written = 0;
        const std::uint64_t end = blocks.size() + lastLine.size() + 2;
        for (long line = 1; written + 100 + end < text.size; ++line) {
            const std::string l = "line " + std::to_string(line) + " " + words + "\n";
            out << l;
            written += l.size();
        }
        out << blocks << "\n" << lastLine << "\n";
    }
    pid_t ours = 0;
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "%s (logs in %s)\n", why.c_str(), scratch.c_str());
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
    // The row of a text in the browser, when the browser is in front.
    const auto rowOf = [&](const std::string& name) {
        return automation->front([&](const AutomationClient::Value& node) {
            return AutomationClient::field(node, "class") == "UITableViewCell" &&
                   AutomationClient::field(node, "label") == name;
        });
    };
    // The page view, when a text is in front.
    const auto pageFrame = [&]() -> std::optional<std::array<double, 4>> {
        const auto deadline = Clock::now() + Deadline;
        while (Clock::now() < deadline) {
            if (const auto frame = automation->frameWhere("class", "UIWebView"))
                return frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    };

    std::map<std::string, Figures> figures;
    std::vector<std::string> noted;
    for (int round = 0; round < rounds; ++round)
        for (const auto& text : texts) {
            watched.settle();
            const long before = residentKb(ours);
            const auto row = rowOf(text.name);
            if (!row)
                return fail("no row for " + text.name);
            const auto r = AutomationClient::frameOf(*row);
            std::optional<std::array<double, 4>> page;
            const auto opened = watched.watch("xdotool mousemove --window " + std::to_string(*window) + " " +
                                                  std::to_string(int(r.x + r.w / 2)) + " " +
                                                  std::to_string(int(r.y + r.h / 2)) + " click 1",
                                              [&](const Picture& p) {
                                                  if (!page)
                                                      page = automation->frameWhere("class", "UIWebView");
                                                  return page && p.showsText(*page);
                                              });
            if (!opened)
                return fail("the window did not change after the click on " + text.name);
            page = pageFrame();
            if (!page)
                return fail(text.name + " did not open");
            const auto first = firstShowing(*opened, [&](const Picture& p) { return p.showsText(*page); });
            if (!first) {
                const Picture& last = opened->pictures.back();
                const auto a = last.clip(*page);
                long dark = 0, white = 0;
                for (int y = a.y0; y < a.y1; ++y)
                    for (int x = a.x0; x < a.x1; ++x) {
                        dark += last.kind[y * last.width + x] == Picture::Dark;
                        white += last.kind[y * last.width + x] == Picture::White;
                    }
                return fail("no text was drawn for " + text.name + ": " +
                            std::to_string(opened->pictures.size()) + " pictures, the last of " +
                            std::to_string(last.width) + "x" + std::to_string(last.height) + " with " +
                            std::to_string(dark) + " dark and " + std::to_string(white) + " white of " +
                            std::to_string(a.size()) + " in the page at " + std::to_string(int((*page)[0])) +
                            "," + std::to_string(int((*page)[1])) + " " + std::to_string(int((*page)[2])) +
                            "x" + std::to_string(int((*page)[3])));
            }
            Figures& f = figures[text.name];
            f.first.push_back(*first);
            char note[160];
            std::snprintf(note, sizeof note,
                          "%s round %d: %zu pictures, the last change %.0f ms after the click",
                          text.name.c_str(), round, opened->pictures.size(),
                          static_cast<double>(static_cast<std::uint32_t>(opened->last - opened->pressed)));
            noted.push_back(note);
            watched.settle();
            f.openKb.push_back(static_cast<double>(residentKb(ours) - before));
            // Opened again where it was left, at its end: End is timed from the top.
            if (watched.now().showsEnd(*page)) {
                const auto top = watched.watch("xdotool key --delay 0 Home", [&](const Picture& p) {
                    return p.showsText(*page) && !p.showsEnd(*page);
                });
                if (!top)
                    return fail("Home did not leave the end of " + text.name);
            }
            const auto ended = watched.watch("xdotool key --delay 0 End",
                                             [&](const Picture& p) { return p.showsEnd(*page); });
            const auto end = ended ? firstShowing(*ended, [&](const Picture& p) { return p.showsEnd(*page); })
                                   : std::nullopt;
            if (!end)
                return fail("End did not show the end of " + text.name);
            f.end.push_back(*end);
            watched.settle();
            f.endKb.push_back(static_cast<double>(residentKb(ours) - before));
            std::system("xdotool key --delay 0 Escape");
            const auto back = Clock::now() + Deadline;
            while (!rowOf(text.name) && Clock::now() < back)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!rowOf(text.name))
                return fail("Escape did not leave " + text.name);
            watched.settle();

            Less less(home / "Documents" / text.name);
            const auto lessFirst = less.until("line 2 " + words.substr(0, words.find(' ')));
            if (!lessFirst)
                return fail("less showed no text");
            f.lessFirst.push_back(*lessFirst);
            f.lessOpenKb.push_back(static_cast<double>(residentKb(less.pid())));
            const auto lessEnd = less.until(lastLine, "G");
            if (!lessEnd)
                return fail("less did not reach the end");
            f.lessEnd.push_back(*lessEnd);
            f.lessEndKb.push_back(static_cast<double>(residentKb(less.pid())));
        }
    automation.reset();
    ::kill(ours, SIGTERM);
    ::waitpid(ours, nullptr, 0);

    std::printf(
        "a long text opened %d times each, alternating with less; ours by a click in the window, less "
        "in a terminal\n",
        rounds);
    for (const auto& text : texts) {
        const Figures& f = figures[text.name];
        // The first round opens the text at its top; the later ones where it was left, its end.
        const std::vector<double> reopen(f.first.begin() + 1, f.first.end());
        const std::vector<double> lessReopen(f.lessFirst.begin() + 1, f.lessFirst.end());
        std::printf("%s\n", text.name.c_str());
        std::printf("  first text, first open: ours %.1f ms, less %.1f ms (%.1fx)\n", f.first[0],
                    f.lessFirst[0], f.first[0] / f.lessFirst[0]);
        std::printf("  first text, reopened:   ours %.1f ms, less %.1f ms; median of pair ratios %.1fx\n",
                    median(reopen), median(lessReopen), median(ratios(reopen, lessReopen)));
        std::printf("  End:                    ours %.1f ms, less %.1f ms; median of pair ratios %.1fx\n",
                    median(f.end), median(f.lessEnd), median(ratios(f.end, f.lessEnd)));
        std::printf("  memory: open %.1f MB vs less %.1f MB, after End %.1f MB vs less %.1f MB\n",
                    median(f.openKb) / 1024, median(f.lessOpenKb) / 1024, median(f.endKb) / 1024,
                    median(f.lessEndKb) / 1024);
        std::printf("  each round (ms): ours first text %s | less %s\n", list(f.first).c_str(),
                    list(f.lessFirst).c_str());
        std::printf("                   ours End %s | less %s\n", list(f.end).c_str(),
                    list(f.lessEnd).c_str());
    }
    for (const auto& note : noted)
        std::printf("%s\n", note.c_str());
    std::printf("(goal: the first text within 300 ms of the click, a second text faster still)\n");
    fs::remove_all(scratch);
    return 0;
}
