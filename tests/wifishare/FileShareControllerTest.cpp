#include "wifishare/FileShareController.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "shell/IAppDelegate.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "support/FreePort.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

namespace vx {
namespace {

namespace ui = platform::ui;

TEST(FileShareControllerTest, ShowsTheAddressAndFollowsTheApplicationToTheBackgroundAndBack) {
    tests::TempHome home;
    FileShareController screen("FileShareController", 0, std::string("127.0.0.1"), false);
    ASSERT_TRUE(screen.httpServer()->isRunning()) << "the server starts with the screen";
    screen.view();
    EXPECT_EQ(screen.title(), "Sharing");
    ASSERT_TRUE(screen.tableView());
    auto& table = *screen.tableView();
    ASSERT_EQ(table.numberOfSections(), 1);
    ASSERT_EQ(table.numberOfRows(0), 2) << "the address, and who reaches the files through it";
    const std::string url = "http://" + screen.httpServer()->address().value_or("") + ":" +
                            std::to_string(screen.httpServer()->port());
    EXPECT_EQ(screen.address(), url);
    auto cell = screen.cellForRow(table, {0, 0});
    EXPECT_EQ(cell->textLabel()->text(), url);
    EXPECT_FALSE(cell->detailTextLabel()->text().empty());
    EXPECT_EQ(screen.titleForHeader(table, 0), "Wi-Fi");
    table.tapRow({0, 0}); // the row's action does nothing, and must not fail
    // With no Wi-Fi password, anyone on the network may do anything the share does: said in words
    // under the address, with the way to set one.
    const std::string open = screen.cellForRow(table, {0, 1})->textLabel()->text();
    for (const char* words :
         {"No Wi-Fi password", "anyone on this network", "list, download, upload and delete",
          "Settings, Authentication, Wi-Fi Password"})
        EXPECT_NE(open.find(words), std::string::npos) << words << " in: " << open;
    LoginPasswordUtil::saveWifiPassword("harbour");
    screen.reloadDataMain();
    EXPECT_EQ(table.numberOfRows(0), 1) << "a password guards the share: the address alone";
    LoginPasswordUtil::removePassword(keys::SYSTEM_WIFI_LOGIN_PASSWORD);
    screen.reloadDataMain();
    EXPECT_EQ(table.numberOfRows(0), 2);

    platform::foundation::NotificationCenter::defaultCenter().postNotification(
        std::string(ui::DidEnterBackgroundNotification));
    EXPECT_FALSE(screen.httpServer()->isRunning());
    screen.reloadDataMain();
    EXPECT_EQ(screen.cellForRow(table, {0, 0})->textLabel()->text(), "No Wi-Fi");
    EXPECT_EQ(table.numberOfRows(0), 1) << "nothing is open while the share is stopped";

    platform::foundation::NotificationCenter::defaultCenter().postNotification(
        std::string(ui::WillEnterForegroundNotification));
    EXPECT_TRUE(screen.httpServer()->isRunning());
    EXPECT_EQ(screen.cellForRow(table, {0, 0})->textLabel()->text().rfind("http://", 0), 0u)
        << "the same address row comes back";
}

// Records when it is asked to lock, and whether the share was still running then.
class LockWatcher : public ui::ApplicationDelegate, public shell::IAppDelegate {
public:
    void isSecurity() override { serverRunningAtLock.push_back(screen && screen->httpServer()->isRunning()); }
    void exitCurrentApplication() override {}
    FileShareController* screen = nullptr;
    std::vector<bool> serverRunningAtLock;
};

TEST(FileShareControllerTest, GoingToTheBackgroundLocksTheApplicationFirst) {
    tests::TempHome home;
    auto& app = ui::Application::sharedApplication();
    FileShareController screen("FileShareController", 0, std::string("127.0.0.1"), false);
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.postNotification(std::string(ui::DidEnterBackgroundNotification)); // no delegate: nothing to ask
    center.postNotification(std::string(ui::WillEnterForegroundNotification));

    LockWatcher watcher;
    watcher.screen = &screen;
    app.setDelegate(&watcher);
    center.postNotification(std::string(ui::DidEnterBackgroundNotification));
    app.setDelegate(nullptr);
    EXPECT_EQ(watcher.serverRunningAtLock, std::vector<bool>{true}) << "asked once, before the share stops";
    EXPECT_FALSE(screen.httpServer()->isRunning());
}

// A desktop program is never suspended: minimised, its window is locked but the share keeps serving,
// with the same browsers logged in.
TEST(FileShareControllerTest, InADesktopWindowGoingToTheBackgroundLocksButKeepsSharing) {
    tests::TempHome home;
    auto& app = ui::Application::sharedApplication();
    app.setInDesktopWindow(true);
    FileShareController screen("FileShareController", 0, std::string("127.0.0.1"), false);
    const auto port = screen.httpServer()->port();
    LockWatcher watcher;
    watcher.screen = &screen;
    app.setDelegate(&watcher);
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.postNotification(std::string(ui::DidEnterBackgroundNotification));
    EXPECT_EQ(watcher.serverRunningAtLock, std::vector<bool>{true}) << "the lock covers the window";
    EXPECT_TRUE(screen.httpServer()->isRunning());
    center.postNotification(std::string(ui::WillEnterForegroundNotification));
    EXPECT_TRUE(screen.httpServer()->isRunning());
    EXPECT_EQ(screen.httpServer()->port(), port) << "the same server, never restarted";
    app.setDelegate(nullptr);
    app.setInDesktopWindow(false);
}

// The share may report from a thread of its own. The screen refreshes later on the main thread: the
// reporting thread never waits for it (it used to, and a main thread joining that thread hung), and
// a refresh still on its way when the screen goes touches nothing.
TEST(FileShareControllerTest, AReloadFromAnotherThreadIsPostedAndDroppedWithTheScreen) {
    tests::TempHome home;
    auto screen =
        std::make_unique<FileShareController>("FileShareController", 0, std::string("127.0.0.1"), false);
    screen->view();
    auto& loop = platform::foundation::MainLoop::main();
    loop.poll();
    const auto rowText = [&] { return screen->preferences().at(0).at(0).text; };
    ASSERT_EQ(rowText().rfind("http://", 0), 0u);
    // Stopped without telling the screen: only the reload below shows it.
    screen->httpServer()->setDelegate(nullptr);
    screen->httpServer()->stopHttpServer();
    screen->httpServer()->setDelegate(screen.get());

    std::thread([&] { screen->reloadData(); }).join();
    EXPECT_EQ(rowText().rfind("http://", 0), 0u) << "nothing changes off the main thread";
    EXPECT_TRUE(loop.runUntil([&] { return rowText() == "No Wi-Fi"; }));

    std::thread([&] { screen->reloadData(); }).join();
    screen.reset();
    loop.poll();
}

// Another program holds the share's port: the screen says so, not that there is no network, and
// opening it again once the port is free starts the share.
TEST(FileShareControllerTest, APortHeldByAnotherProgramIsSaidInWords) {
    tests::TempHome home;
    const int port = tests::freePort();
    ASSERT_GT(port, 0);
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    FileShareController screen("FileShareController", static_cast<std::uint16_t>(port),
                               std::string("127.0.0.1"), false);
    EXPECT_FALSE(screen.httpServer()->isRunning());
    screen.view();
    screen.viewWillAppear(false); // opening the screen tries again
    ASSERT_TRUE(screen.tableView());
    const auto rowText = [&] { return screen.cellForRow(*screen.tableView(), {0, 0})->textLabel()->text(); };
    const std::string said = rowText();
    EXPECT_NE(said, "No Wi-Fi");
    EXPECT_NE(said.find("another program is using port " + std::to_string(port)), std::string::npos) << said;
    // On a phone's width and a wide window alike the whole sentence is shown, above the hint line.
    for (const double width : {320.0, 1024.0}) {
        SCOPED_TRACE(width);
        screen.tableView()->setFrame({0, 0, width, 600});
        screen.tableView()->reloadData();
        screen.tableView()->layoutIfNeeded();
        const auto cell = screen.tableView()->cellForRow({0, 0});
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        const ui::Label& label = *cell->textLabel();
        ASSERT_EQ(label.text(), said);
        const ui::Size needed =
            label.numberOfLines() == 1
                ? ui::TextMeasurer::measure(said, label.font(), {}, ui::LineBreakMode::Clip)
                : ui::TextMeasurer::measure(said, label.font(), {label.bounds().width(), 0},
                                            ui::LineBreakMode::WordWrap);
        EXPECT_LE(needed.width, label.bounds().width() + 0.5) << "no line is cut";
        EXPECT_LE(needed.height, label.bounds().height() + 0.5) << "no line is left out";
        const ui::Label& hint = *cell->detailTextLabel();
        EXPECT_LE(label.frame().y() + label.textRect().maxY(), hint.frame().y() + hint.textRect().maxY())
            << "above the hint";
        EXPECT_LE(hint.frame().maxY(), cell->bounds().height()) << "the hint stays in the row";
    }

    ::close(holder);
    screen.viewWillDisappear(false);
    screen.viewWillAppear(false);
    EXPECT_TRUE(screen.httpServer()->isRunning());
    EXPECT_TRUE(rowText().starts_with("http://") && rowText().ends_with(":" + std::to_string(port)))
        << rowText();
    screen.viewWillDisappear(false);
}

} // namespace
} // namespace vx
