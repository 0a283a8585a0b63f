#include "wifishare/FileShareController.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "shell/IAppDelegate.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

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
    ASSERT_EQ(table.numberOfRows(0), 1);
    const std::string url = "http://" + screen.httpServer()->address().value_or("") + ":" +
                            std::to_string(screen.httpServer()->port());
    EXPECT_EQ(screen.address(), url);
    auto cell = screen.cellForRow(table, {0, 0});
    EXPECT_EQ(cell->textLabel()->text(), url);
    EXPECT_FALSE(cell->detailTextLabel()->text().empty());
    EXPECT_EQ(screen.titleForHeader(table, 0), "Wi-Fi");
    table.tapRow({0, 0}); // the row's action does nothing, and must not fail

    platform::foundation::NotificationCenter::defaultCenter().postNotification(
        std::string(ui::DidEnterBackgroundNotification));
    EXPECT_FALSE(screen.httpServer()->isRunning());
    screen.reloadDataMain();
    EXPECT_EQ(screen.cellForRow(table, {0, 0})->textLabel()->text(), "No Wi-Fi");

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

} // namespace
} // namespace vx
