#include "Launcher.hpp"

#include "AppDelegate.hpp"
#include "DesktopServices.hpp"
#include "OpenInChannel.hpp"

#include "ads/ADNSetup.hpp"
#include "common/Settings.hpp"
#include "hosts/automation/AutomationServer.hpp"
#include "hosts/gtk/DesktopHost.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/peer/PeerIdentity.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/ui/Application.hpp"
#include "render/WindowRenderer.hpp"
#include "webserver/logging/HSApplicationLogger.hpp"
#include "webserver/logging/HSLog.hpp"

#include <asio/signal_set.hpp>

#include <csignal>
#include <iostream>
#include <memory>
#include <pthread.h>

namespace vx::app {
namespace fs = std::filesystem;
using namespace vx::platform::foundation;

namespace {
CommandLineOptions gOptions;

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

void holdTerminationSignals() {
    sigset_t set = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

const CommandLineOptions& Launcher::options() {
    return gOptions;
}

int Launcher::run(const CommandLineOptions& options) {
    const auto startedAt = std::chrono::steady_clock::now();
    gOptions = options;
    setLogLevel(
        options.logLevel.value_or(logLevel() == LogLevel::Debug ? LogLevel::Debug : LogLevel::Warning));
    // The server's messages join the application's log, under the same level.
    HSLog::addLogger(HSApplicationLogger::create());
    std::string error;
    fs::path home = options.home.value_or(ApplicationHome::defaultRoot());
    if (!ApplicationHome::use(home, &error)) {
        log(LogLevel::Error, error);
        return 1;
    }
    if (options.resources) {
        std::error_code ec;
        if (!fs::is_directory(*options.resources, ec)) {
            std::cerr << "vantorilex: option --resources: " << options.resources->string()
                      << " is not a folder\n"
                      << CommandLine::usage();
            return 2;
        }
        ApplicationHome::setResources(*options.resources);
    }
    settings::openAtHome();

    // Files named on the command line go to the instance already running for this home, if any.
    std::vector<std::string> handed;
    if (!options.files.empty()) {
        std::vector<std::string> refused;
        handed = OpenInChannel::copyToInbox(options.files, &refused);
        for (const std::string& reason : refused)
            std::cerr << "vantorilex: " << reason << "\n";
        if (OpenInChannel::handOver(handed)) {
            std::cout << "vantorilex: handed " << handed.size() << " file(s) to the running instance"
                      << std::endl;
            return refused.empty() ? 0 : 1;
        }
    }

    // Transfer sessions listen where asked and offer the named devices besides those found nearby.
    auto peerOptions = platform::peer::PeerSessionOptions::defaults();
    peerOptions.listenPort = options.peerPort;
    for (const auto& text : options.peers)
        if (auto endpoint = platform::peer::PeerEndpoint::parse(text))
            peerOptions.explicitPeers.push_back(*endpoint);
    platform::peer::PeerSessionOptions::setDefaults(std::move(peerOptions));

    // A peer that hangs up mid-write must fail that write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    MainLoop& loop = MainLoop::main();
    // Signals reach the loop through Asio's own pipe; the handler itself only stops the loop.
    asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
    signals.async_wait([&loop](const std::error_code& ec, int number) {
        if (ec)
            return;
        log(LogLevel::Info, number == SIGINT ? "interrupted, quitting" : "terminated, quitting");
        loop.stop();
    });
    sigset_t held = terminationSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);

    log(LogLevel::Info, "home " + ApplicationHome::root().string() + ", Wi-Fi share port " +
                            std::to_string(options.sharePort));

    // The automation socket is claimed before anything starts, so a refused path changes nothing.
    std::unique_ptr<hosts::automation::AutomationServer> automation;
    if (options.automation) {
        std::string why;
        automation = hosts::automation::AutomationServer::listen(*options.automation, &why);
        if (!automation) {
            std::cerr << "vantorilex: option --automation: " << why << "\n";
            return 2;
        }
    }

    // This device's peer identity (a key made on the first start) is read or made on a worker while
    // GTK opens the display; the transfer screen waits for it when it starts listening.
    auto identity = std::make_shared<std::shared_ptr<const platform::peer::PeerIdentity>>();
    const auto identityWorker = WorkerThread::start(
        [identity, file = AppDelegate::peerIdentityFile()](WorkerThread&) {
            *identity = platform::peer::PeerIdentity::loadOrCreate(file);
        },
        "peer identity");

    // A window when a display can be opened; else, as with --headless, the share and the peer
    // sessions run alone.
    std::unique_ptr<hosts::gtk::DesktopHost> desktop;
    if (!options.headless) {
        desktop = hosts::gtk::DesktopHost::open();
        if (!desktop)
            std::cerr << "vantorilex: no display could be opened; running without a window\n";
    } else {
        std::cerr << "vantorilex: running without a window (--headless)\n";
    }

    // The delegate makes the window and the share screen, whose server starts with it. Quitting from
    // the passcode screen ends the loop; a signal ends it as a termination, with its clean-ups.
    auto& application = platform::ui::Application::sharedApplication();
    const bool phone = options.device == DeviceKind::Phone;
    application.setUserInterfaceIdiom(phone ? platform::ui::UserInterfaceIdiom::Phone
                                            : platform::ui::UserInterfaceIdiom::Pad);
    application.setInDesktopWindow(desktop != nullptr);
    // Screens lay their text out as the painter draws it and find their images in the icon theme.
    render::installRenderer();
    // Other applications' URLs (an ad's, after the user's click) go to the desktop's handler.
    application.setURLOpener([](const std::string& url) { return ADNSetup::openWithDesktop(url); });
    installDesktopServices(desktop != nullptr);
    // The tablet's delegate builds the split view (files on the left, transfers on the right).
    const AppShareSettings shareSettings{options.sharePort, std::nullopt, true, true};
    std::unique_ptr<AppDelegate> delegate = phone ? std::make_unique<AppDelegate>(shareSettings)
                                                  : std::make_unique<AppDelegate_ipad>(shareSettings);
    delegate->setPeerIdentitySource([identityWorker, identity] {
        identityWorker->join();
        return *identity;
    });
    application.setDelegate(delegate.get());
    bool exited = false;
    application.setExitHook([&loop, &exited](int) {
        exited = true;
        loop.stop();
    });
    application.finishLaunching();
    WiFiShare* share = delegate->wifiShareController()->httpServer();
    if (share->isRunning())
        std::cout << "Wi-Fi share: open " << share->urlText() << " in a browser" << std::endl;
    else
        log(LogLevel::Error, "the Wi-Fi share could not listen on port " + std::to_string(options.sharePort));

    // A port that could not be had was said in words on standard error already.
    if (auto* transfer = delegate->getBluetoothController(); transfer && transfer->listeningSession())
        if (const auto port = transfer->listeningSession()->port())
            std::cout << "Peers: listening on port " << port << std::endl;

    OpenInChannel openIn(loop.context(), [&application](const std::string& name) {
        application.handleOpenURL(OpenInChannel::inboxURL(name));
    });
    openIn.listen();
    for (const std::string& name : handed)
        application.handleOpenURL(OpenInChannel::inboxURL(name));

    if (desktop) {
        // The tablet opens in landscape, where its split view shows the folders beside the files.
        const platform::ui::Size size = phone ? platform::ui::Size{320, 480} : platform::ui::Size{1024, 768};
        desktop->show(
            delegate->window(), size, options.scale,
            [&loop] {
                log(LogLevel::Info, "window closed, quitting");
                loop.stop();
            },
            startedAt);
    }

    loop.run();

    automation.reset();
    if (!exited)
        application.terminate();
    application.setExitHook(nullptr);
    desktop.reset();
    delegate.reset();

    // Settings changed in the last moments (a signal's clean-ups included) are still on their way
    // to the disk: wait for them.
    settings::flush();
    HSLog::flushLog();
    return 0;
}

} // namespace vx::app
