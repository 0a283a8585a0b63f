/*
 * Tests DirectoryWatcher, which reports changes in a folder to a delegate on the main thread. Each
 * test makes a Watched folder with a sub-folder under the TempHome documents folder, starts a
 * watch and changes files. It then spins the main loop with runUntil until CountingDelegate has
 * seen the wanted number of reports. CountingDelegate also records which watcher reported last, so
 * a test can tell one watch from another.
 */
#include "common/DirectoryWatcher.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "support/TempHome.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::DirectoryWatcher;
using vx::platform::foundation::MainLoop;

namespace {

struct CountingDelegate : vx::DirectoryWatcherDelegate {
    int reports = 0;
    DirectoryWatcher* last = nullptr;
    void directoryDidChange(DirectoryWatcher& watcher) override {
        // Every report must arrive on the main thread.
        EXPECT_TRUE(MainLoop::main().isMainThread());
        ++reports;
        last = &watcher;
    }
};

class DirectoryWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs pending main-loop work before the test starts.
        MainLoop::main().poll();
        dir_ = home_.documents() / "Watched";
        fs::create_directories(dir_ / "sub");
    }
    void touch(const fs::path& p) { std::ofstream(p) << "x"; }
    bool waitFor(int reports) {
        // The result of runUntil is asserted by callers, so a report that never comes fails the
        // test.
        return MainLoop::main().runUntil([&] { return delegate_.reports >= reports; });
    }
    vx::tests::TempHome home_;
    fs::path dir_;
    CountingDelegate delegate_;
};

TEST_F(DirectoryWatcherTest, RefusesMissingArguments) {
    // A null delegate, an empty path or a folder that does not exist each give no watcher.
    EXPECT_EQ(DirectoryWatcher::watchFolderWithPath(dir_.string(), nullptr), nullptr);
    EXPECT_EQ(DirectoryWatcher::watchFolderWithPath("", &delegate_), nullptr);
    EXPECT_EQ(DirectoryWatcher::watchFolderWithPath((dir_ / "missing").string(), &delegate_), nullptr);
}

TEST_F(DirectoryWatcherTest, ReportsEntriesOfTheFolderOnly) {
    auto watcher = DirectoryWatcher::watchFolderWithPath(dir_.string(), &delegate_);
    ASSERT_NE(watcher, nullptr);
    touch(dir_ / "sub/inner.txt"); // inside a sub-folder: not reported
    touch(dir_ / "new.txt");
    ASSERT_TRUE(waitFor(1));
    // One more poll after the first report, so a late report, such as one for the file in the
    // sub-folder, would raise the count to 2.
    MainLoop::main().poll();
    EXPECT_EQ(delegate_.reports, 1);
    EXPECT_EQ(delegate_.last, watcher.get());

    // A second start on a watching watcher is refused and the first watch keeps running.
    EXPECT_FALSE(watcher->startMonitoringDirectory((dir_ / "sub").string()));
    fs::rename(dir_ / "new.txt", dir_ / "renamed.txt");
    ASSERT_TRUE(waitFor(2));
}

TEST_F(DirectoryWatcherTest, NothingAfterInvalidate) {
    auto watcher = DirectoryWatcher::watchFolderWithPath(dir_.string(), &delegate_);
    ASSERT_NE(watcher, nullptr);
    touch(dir_ / "a.txt");
    watcher->invalidate();
    // A second invalidate on an already stopped watcher is allowed.
    watcher->invalidate();
    touch(dir_ / "b.txt");
    // A fresh watcher on the same folder is the marker that events have been read and delivered.
    CountingDelegate other;
    auto marker = DirectoryWatcher::watchFolderWithPath(dir_.string(), &other);
    ASSERT_NE(marker, nullptr);
    touch(dir_ / "c.txt");
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return other.reports >= 1; }));
    MainLoop::main().poll();
    // Neither the change made before invalidate nor those made after reach the stopped watcher's
    // delegate.
    EXPECT_EQ(delegate_.reports, 0);
}

} // namespace
