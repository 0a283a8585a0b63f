// One device of the two-process transfer tests: the application's delegate and transfer screen,
// driven by lines on standard input and reporting on standard output.
//   in:  connect [MS] (the first device listed is picked once it has been listed MS milliseconds, as
//        a person reads the list first) | accept | decline | send PATH... (relative to Documents) | photos
//        (every item of the
//   photo library, as the photo picker sends them) | choose VALUE [all] | cancel | stop-at N (as
//   --stop-at, for the next time only; answered STOP-AT N once taken) |
//   rename-at stop|fail (the next time a partial copy takes its name, the device stops itself just
//   before, saying RENAMING, or the rename fails with EIO; answered RENAME-AT once taken) |
//   mark-at stop|fail (the same, the next time a file is marked received: MARKING, or ENOSPC) |
//   stats | state | login PASSCODE (typed into the passcode lock and its Login pressed) | quit
//   out: PORT n | NAME n (the name this device is seen by) | LISTED n, n... (the names the picker lists,
//   as they change) | PICKED (a device was picked) | CODE c (the inviter's code, which it then
//   accepts as its user would on comparing) | ASKER n (the name an
//   invitation shows) then REQUEST c (its code; an invitation's first question, whether to show the
//   code, is answered Show Code at once, as a user who compares codes does) | CONNECTED |
//        DISCONNECTED | PROMPT words (the same-file question opened; what it says above its choices,
//        its line breaks as " / ") | DONE sent=<file bytes sent in all> | BUSY | BYTES n (received so far) |
//        STATS frames=<window frames drawn> progress=<times the progress line changed> |
//        LOCKED | UNLOCKED (the passcode lock came over the window or went) |
//        BACKGROUND | FOREGROUND (the application entered the background or came back) |
//        STATE background|foreground locked|unlocked (as last reported) |
//        NOTICE words (the screen's notice banner took new words; its line breaks as " / ")
// With --window phone|tablet the device shows its window (GTK on the display of $DISPLAY), as the
// program does: the tablet's files beside the transfer screen. With --passcode P a passcode is set,
// and the lock covers the window from the start. With --listen ADDRESS (default 127.0.0.1) the
// device waits for peers there and reaches out from there. With --reach-again MS a named device that
// cannot be reached is tried again after MS milliseconds, each time. With --stop-at N the device
// stops itself (SIGSTOP) once it has received N bytes of an item, so that a test that kills it (or
// cancels on the other side and lets it go on) then finds the item still partial, however fast the
// rest would have come; it stops so once.
#include "AppDelegate.hpp"

#include "contacts/UAudioCommonUtil.hpp"
#include "hosts/gtk/DesktopHost.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/MainLoopHook.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/photos/AssetsGroup.hpp"
#include "platform/photos/AssetsLibrary.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Label.hpp"
#include "render/WindowRenderer.hpp"
#include "shell/LocalLoginController.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "shell/MultiTextfieldCell.hpp"
#include "transfer/BluetoothController.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

using namespace vx;
namespace foundation = vx::platform::foundation;
namespace peer = vx::platform::peer;

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

std::string oneLine(std::string words) {
    for (auto at = words.find('\n'); at != std::string::npos; at = words.find('\n', at))
        words.replace(at, 1, " / ");
    return words;
}

// What the next rename of a partial copy to its name meets: the program stops before it (as killed
// between the last write and the rename), or the file system refuses it.
enum class AtRename { Nothing, Stop, Fail };
AtRename atRename = AtRename::Nothing;
// The same, for the next mark that says a file arrived whole.
AtRename atMark = AtRename::Nothing;

// Every rename of the program comes through here (this program's own definition stands for the C
// library's): the one a test waits for is met as it asked, once.
int renameThroughHarness(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    const std::string_view source(from), target(to);
    if (atRename != AtRename::Nothing && source.ends_with(".part") && !target.ends_with(".part")) {
        const auto met = std::exchange(atRename, AtRename::Nothing);
        if (met == AtRename::Fail) {
            errno = EIO;
            return -1;
        }
        say("RENAMING " + std::string(source));
        ::raise(SIGSTOP);
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

} // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    return renameThroughHarness(fromDir, from, toDir, to, flags);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    return renameThroughHarness(fromDir, from, toDir, to, 0);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    if (atMark != AtRename::Nothing && std::string_view(name) == "user.vantorilex.received") {
        if (std::exchange(atMark, AtRename::Nothing) == AtRename::Fail) {
            errno = ENOSPC;
            return -1;
        }
        say("MARKING");
        ::raise(SIGSTOP);
    }
    return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

namespace {

struct Harness {
    AppDelegate* delegate = nullptr;
    BluetoothController* screen = nullptr;
    hosts::gtk::DesktopHost* desktop = nullptr;
    bool connected = false;
    bool busy = false;
    bool inviting = false;
    std::chrono::milliseconds think{0};
    std::optional<std::chrono::steady_clock::time_point> listedSince;
    std::optional<std::string> listed;
    bool codeSaid = false;
    std::string requestShown;
    // The question last told of: a question for the next item may open before the next look (and
    // take the place in memory of the one before).
    std::weak_ptr<platform::ui::ViewController> promptShown;
    std::uint64_t reported = 0;
    std::uint64_t stopAt = 0;
    // A receive went on since stopAt was set.
    bool stopArmed = false;
    std::uint64_t ended = 0;
    bool quitting = false;
    bool locked = false;
    bool background = false;
    std::string noticeSaid;

    bool lockShown() const {
        const auto& lock = delegate->localController();
        return lock && lock->isViewLoaded() && lock->view()->superview();
    }

    void command(const std::string& line) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "connect") {
            int ms = 0;
            words >> ms;
            think = std::chrono::milliseconds(ms);
            listedSince.reset();
            listed.reset();
            screen->connectBluetooth();
            inviting = true;
        } else if (verb == "accept" || verb == "decline") {
            if (auto alert = screen->requestAlert())
                alert->tapButton(verb == "accept" ? alert->firstOtherButtonIndex()
                                                  : alert->cancelButtonIndex());
        } else if (verb == "send") {
            std::vector<std::string> paths;
            for (std::string path; words >> path;)
                paths.push_back((foundation::ApplicationHome::documents() / path).string());
            screen->startUploadFiles(paths);
        } else if (verb == "photos") {
            std::vector<std::shared_ptr<platform::photos::Asset>> assets;
            if (const auto groups = platform::photos::AssetsLibrary::create()->groups())
                for (const auto& group : *groups)
                    for (const auto& asset : group->assets())
                        assets.push_back(asset);
            screen->importPhotos(assets);
        } else if (verb == "choose") {
            int value = 0;
            std::string all;
            words >> value >> all;
            screen->selectedIndex(0, value, all == "all");
        } else if (verb == "cancel") {
            screen->cancelAction();
        } else if (verb == "stop-at") {
            words >> stopAt;
            stopArmed = false;
            say("STOP-AT " + std::to_string(stopAt));
        } else if (verb == "rename-at") {
            std::string what;
            words >> what;
            atRename = what == "stop" ? AtRename::Stop : what == "fail" ? AtRename::Fail : AtRename::Nothing;
            say("RENAME-AT " + what);
        } else if (verb == "mark-at") {
            std::string what;
            words >> what;
            atMark = what == "stop" ? AtRename::Stop : what == "fail" ? AtRename::Fail : AtRename::Nothing;
            say("MARK-AT " + what);
        } else if (verb == "stats") {
            const auto frames = desktop && desktop->window() ? desktop->window()->framesDrawn() : 0;
            const auto* window = platform::ui::Application::sharedApplication().keyWindow();
            const auto changes = window ? window->changesAsked() : 0;
            say("STATS frames=" + std::to_string(frames) + " progress=" +
                std::to_string(screen->progressShown()) + " changes=" + std::to_string(changes));
        } else if (verb == "state") {
            say(std::string("STATE ") + (background ? "background" : "foreground") +
                (locked ? " locked" : " unlocked"));
        } else if (verb == "login") {
            std::string passcode;
            std::getline(words >> std::ws, passcode);
            if (const auto lock = delegate->localController(); lock && lock->defaultTable())
                if (auto* cell = dynamic_cast<shell::MultiTextfieldCell*>(
                        lock->defaultTable()->cellForRow({0, 0}).get())) {
                    cell->rightTextField()->setText(passcode);
                    lock->LoginSystem();
                }
        } else if (verb == "quit") {
            quitting = true;
        }
    }

    // Stops at the stop-at once it is reached. Asked after every handler of the loop: a look now and
    // then lets a whole item arrive in between. A stop-at the item it was meant for ended without
    // reaching is dropped there, or it would stop a later item instead.
    void checkStop() {
        if (stopAt == 0)
            return;
        const auto& transfer = screen->transferSession();
        if (transfer.isReceiving()) {
            stopArmed = true;
            if (transfer.currentOffset() < stopAt)
                return;
            reported = transfer.currentOffset();
            say("BYTES " + std::to_string(reported));
            stopAt = 0;
            stopArmed = false;
            ::raise(SIGSTOP);
        } else if (stopArmed) {
            stopAt = 0;
            stopArmed = false;
        }
    }

    // Reports what changed since the last look.
    void poll() {
        // Work handed on at the end of a transfer (photo library imports) finishes before the end.
        if (quitting && !UAudioCommonUtil::isCurrentBusy())
            foundation::MainLoop::main().stop();
        if (inviting) {
            auto picker = screen->picker();
            std::string names;
            for (const auto& row : picker ? picker->rows() : std::vector<peer::PeerPickerController::Row>{})
                names += (names.empty() ? "" : ", ") + row.displayName;
            if (picker && names != listed) {
                listed = names;
                say("LISTED " + names);
            }
            const bool choosing =
                picker && !picker->rows().empty() && picker->statusText().find("Code") == std::string::npos;
            const auto now = std::chrono::steady_clock::now();
            if (!choosing)
                listedSince.reset();
            else if (!listedSince)
                listedSince = now;
            if (choosing && now - *listedSince >= think) {
                listedSince.reset();
                picker->tapRowAtIndex(0);
                say("PICKED");
            }
            if (picker && !codeSaid) {
                const auto& status = picker->statusText();
                if (const auto at = status.find("Code "); at != std::string::npos) {
                    say("CODE " + status.substr(at + 5));
                    codeSaid = true;
                }
            }
            // The inviting user is asked to compare the code too, and accepts it once said.
            if (picker && codeSaid && picker->confirmAlert())
                picker->confirmAlert()->tapButton(picker->confirmAlert()->firstOtherButtonIndex());
        }
        if (auto alert = screen->requestAlert(); alert && requestShown != alert->message()) {
            requestShown = alert->message();
            const int other = alert->firstOtherButtonIndex();
            // Only Decline: this user accepted, and the alert says whom it waits for.
            if (other < 0)
                return;
            if (other >= 0 && alert->buttonTitleAtIndex(other) == peer::PeerPickerController::showCodeTitle) {
                alert->tapButton(other);
                return;
            }
            // The name, quoted on the first line.
            const std::string first = requestShown.substr(0, requestShown.find('\n'));
            const auto open = first.find('"');
            const auto close = first.rfind('"');
            if (open != std::string::npos && close > open)
                say("ASKER " + first.substr(open + 1, close - open - 1));
            // The code's own line: the peer's name comes before it and may hold "Code " too.
            const auto at = requestShown.find("\nCode ");
            say("REQUEST " + (at == std::string::npos ? std::string() : requestShown.substr(at + 6, 7)));
        }
        if (lockShown() != locked) {
            locked = !locked;
            say(locked ? "LOCKED" : "UNLOCKED");
        }
        const bool behind = platform::ui::Application::sharedApplication().applicationState() ==
                            platform::ui::ApplicationState::Background;
        if (behind != background) {
            background = behind;
            say(background ? "BACKGROUND" : "FOREGROUND");
        }
        if (screen->isConnected() != connected) {
            connected = screen->isConnected();
            inviting = inviting && !connected;
            say(connected ? "CONNECTED" : "DISCONNECTED");
        }
        if (const auto notice = screen->noticeLbl();
            notice && !notice->text().empty() && notice->text() != noticeSaid) {
            noticeSaid = notice->text();
            say("NOTICE " + oneLine(noticeSaid));
        }
        const auto& shown = screen->sameFilePrompt();
        if (const auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(shown.get());
            prompt && shown != promptShown.lock())
            say("PROMPT " + oneLine(prompt->note()));
        promptShown = shown;
        // Progress every quarter MiB, so a test can act in the middle of a file.
        const auto& transfer = screen->transferSession();
        if (transfer.isReceiving() && transfer.currentOffset() >= reported + 256 * 1024) {
            reported = transfer.currentOffset();
            say("BYTES " + std::to_string(reported));
        }
        checkStop();
        if (screen->isBusy() && !busy)
            say("BUSY");
        busy = screen->isBusy();
        // Counted, not watched: a small transfer may begin and end between two looks.
        if (screen->transfersEnded() != ended) {
            ended = screen->transfersEnded();
            reported = 0;
            say("DONE sent=" + std::to_string(transfer.bytesSent()));
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    std::string home;
    std::string window;
    std::string passcode;
    std::uint64_t stopAt = 0;
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--home"))
            home = argv[i + 1];
        else if (!std::strcmp(argv[i], "--window"))
            window = argv[i + 1];
        else if (!std::strcmp(argv[i], "--passcode"))
            passcode = argv[i + 1];
        else if (!std::strcmp(argv[i], "--listen"))
            options.listenAddress = argv[i + 1];
        else if (!std::strcmp(argv[i], "--reach-again"))
            options.reachAgainDelay = options.reachAgainLongestDelay =
                std::chrono::milliseconds(std::stoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--stop-at"))
            stopAt = std::stoull(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--peer-port"))
            options.listenPort = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--peer"))
            if (auto endpoint = peer::PeerEndpoint::parse(argv[i + 1]))
                options.explicitPeers.push_back(*endpoint);
    }
    if (home.empty() || !foundation::ApplicationHome::use(home)) {
        std::cerr << "usage: " << argv[0]
                  << " --home DIR [--listen ADDRESS] [--peer-port N] [--peer HOST:PORT] [--reach-again MS]"
                     " [--window phone|tablet] [--stop-at BYTES]\n";
        return 64;
    }
    std::signal(SIGPIPE, SIG_IGN);
    foundation::UserDefaults::useFile({});
    if (!passcode.empty())
        LoginPasswordUtil::saveLocalPassword(passcode);
    peer::PeerSessionOptions::setDefaults(options);
    auto& application = platform::ui::Application::sharedApplication();
    std::unique_ptr<hosts::gtk::DesktopHost> desktop;
    const bool tablet = window == "tablet";
    if (!window.empty()) {
        desktop = hosts::gtk::DesktopHost::open();
        if (!desktop) {
            std::cerr << "no display for --window\n";
            return 1;
        }
        application.setUserInterfaceIdiom(tablet ? platform::ui::UserInterfaceIdiom::Pad
                                                 : platform::ui::UserInterfaceIdiom::Phone);
        application.setInDesktopWindow(true);
        render::installRenderer();
    }
    const AppShareSettings settings{0, std::string("127.0.0.1"), false, true};
    std::unique_ptr<AppDelegate> delegate =
        tablet ? std::make_unique<AppDelegate_ipad>(settings) : std::make_unique<AppDelegate>(settings);
    application.setDelegate(delegate.get());
    application.finishLaunching();
    if (desktop)
        desktop->show(delegate->window(),
                      tablet ? platform::ui::Size{1024, 768} : platform::ui::Size{320, 480}, std::nullopt,
                      [] { foundation::MainLoop::main().stop(); });
    Harness harness;
    harness.delegate = delegate.get();
    harness.screen = delegate->getBluetoothController();
    harness.desktop = desktop.get();
    harness.stopAt = stopAt;
    if (!harness.screen || !harness.screen->listeningSession())
        return 1;
    say("PORT " + std::to_string(harness.screen->listeningSession()->port()));
    say("NAME " + harness.screen->listeningSession()->displayName());

    auto& loop = foundation::MainLoop::main();
    std::thread reader([&loop, &harness] {
        for (std::string line; std::getline(std::cin, line);)
            loop.post([&harness, line] { harness.command(line); });
        loop.post([&loop] { loop.stop(); });
    });
    reader.detach();
    auto timer = foundation::Timer::scheduled(std::chrono::milliseconds(5), true,
                                              [&harness](foundation::Timer&) { harness.poll(); });
    // The window's event loop holds the hook; the stop-at serves the windowless devices.
    if (!desktop)
        foundation::setMainLoopAfterHandlerHook([&harness] { harness.checkStop(); });
    loop.run();
    foundation::setMainLoopAfterHandlerHook(nullptr);
    timer->invalidate();
    foundation::UserDefaults::standardUserDefaults().synchronize();
    std::_Exit(0);
}
