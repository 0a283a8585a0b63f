#include "Launcher.hpp"

#include "AppDelegate.hpp"

#include "hosts/automation/AutomationServer.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/UserDefaults.hpp"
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
    UserDefaults::useFile({});
    UserDefaults::standardUserDefaults()
        .dictionaryRepresentation(); // read now: a bad file is reported at start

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

    // The delegate makes the window and the share screen, whose server starts with it. Quitting from
    // the passcode screen ends the loop; a signal ends it as a termination, with its clean-ups.
    auto& application = platform::ui::Application::sharedApplication();
    // Screens lay their text out as the painter draws it and find their images in the icon theme.
    render::installRenderer();
    auto delegate = std::make_unique<AppDelegate>(AppShareSettings{options.sharePort, std::nullopt, true});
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

    loop.run();

    automation.reset();
    if (!exited)
        application.terminate();
    application.setExitHook(nullptr);
    delegate.reset();

    // Settings changed in the last moments (a signal's clean-ups included) are still on their way
    // to the disk: wait for them.
    UserDefaults::standardUserDefaults().synchronize();
    HSLog::flushLog();
    return 0;
}

} // namespace vx::app
