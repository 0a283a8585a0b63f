#include "platform/fswatch/FolderWatch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using vx::platform::fswatch::FolderWatch;

namespace {

// A minimal receiving loop: tasks posted from the watch's thread run here, on the test's thread.
class TestLoop {
public:
    FolderWatch::Poster poster() {
        return [this](FolderWatch::Task task) {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            ready_.notify_one();
        };
    }
    // Runs tasks until `done` holds or the deadline passes; false on the deadline.
    template <class Pred> bool runUntil(Pred done, std::chrono::seconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!ready_.wait_until(lock, deadline, [&] { return !tasks_.empty(); }))
                return done();
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
        return true;
    }
    // Runs whatever is queued now, without waiting.
    void drain() {
        for (;;) {
            std::unique_lock lock(mutex_);
            if (tasks_.empty())
                return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<FolderWatch::Task> tasks_;
};

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vx-fswatch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
    }
    void TearDown() override { fs::remove_all(dir_); }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path dir_;
    TestLoop loop_;
};

TEST_F(FolderWatchTest, RefusesWhatCannotBeWatched) {
    int error = 0;
    EXPECT_EQ(FolderWatch::start(
                  dir_ / "missing", [] {}, loop_.poster(), &error),
              nullptr);
    EXPECT_EQ(error, ENOENT);
    touch(dir_ / "file");
    EXPECT_EQ(FolderWatch::start(
                  dir_ / "file", [] {}, loop_.poster(), &error),
              nullptr);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(FolderWatch::start(dir_, nullptr, loop_.poster()), nullptr);
    EXPECT_EQ(FolderWatch::start(
                  dir_, [] {}, nullptr),
              nullptr);
}

TEST_F(FolderWatchTest, ReportsEntryChangesOnTheLoopMergedIntoOneReport) {
    int reports = 0;
    auto watch = FolderWatch::start(
        dir_, [&] { ++reports; }, loop_.poster());
    ASSERT_NE(watch, nullptr);
    // Many changes before the loop turns make one report.
    for (int i = 0; i < 20; ++i)
        touch(dir_ / ("f" + std::to_string(i)));
    ASSERT_TRUE(loop_.runUntil([&] { return reports >= 1; }));
    loop_.drain();
    EXPECT_EQ(reports, 1);

    // Rename and removal are entry changes too.
    fs::rename(dir_ / "f0", dir_ / "g0");
    ASSERT_TRUE(loop_.runUntil([&] { return reports >= 2; }));
    fs::remove(dir_ / "g0");
    ASSERT_TRUE(loop_.runUntil([&] { return reports >= 3; }));
}

TEST_F(FolderWatchTest, IgnoresSubFoldersAndFileContents) {
    touch(dir_ / "existing");
    int reports = 0;
    auto watch = FolderWatch::start(
        dir_, [&] { ++reports; }, loop_.poster());
    ASSERT_NE(watch, nullptr);
    touch(dir_ / "sub" / "inner");
    std::ofstream(dir_ / "existing", std::ios::app) << "more";
    // A change that is reported acts as the marker that earlier events were read.
    touch(dir_ / "marker");
    ASSERT_TRUE(loop_.runUntil([&] { return reports >= 1; }));
    loop_.drain();
    EXPECT_EQ(reports, 1);
}

// A listing that shows sizes follows a file that grows: each write is reported, the ones of a
// steady writer merged.
TEST_F(FolderWatchTest, WithContentsAWriteToAnEntryIsReported) {
    touch(dir_ / "growing");
    int reports = 0;
    auto watch = FolderWatch::start(
        dir_, [&] { ++reports; }, loop_.poster(), nullptr, FolderWatch::Watched::EntriesAndContents);
    ASSERT_NE(watch, nullptr);
    {
        std::ofstream out(dir_ / "growing", std::ios::app);
        out << "more" << std::flush;
        ASSERT_TRUE(loop_.runUntil([&] { return reports >= 1; }));
        // Still open, still writing: reported again while the file is being written.
        out << "and more" << std::flush;
        ASSERT_TRUE(loop_.runUntil([&] { return reports >= 2; }));
    }
}

TEST_F(FolderWatchTest, NoReportAfterStopEvenWhenAlreadyPosted) {
    int reports = 0;
    std::atomic<bool> posted{false};
    TestLoop& loop = loop_;
    auto watch = FolderWatch::start(
        dir_, [&] { ++reports; },
        [&](FolderWatch::Task task) {
            loop.poster()(std::move(task));
            posted = true; // the report now waits on the loop
        });
    ASSERT_NE(watch, nullptr);
    touch(dir_ / "a");
    // Let the report reach the queue, then stop before the loop runs it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!posted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(posted);
    watch->stop();
    watch->stop();
    loop_.drain();
    EXPECT_EQ(reports, 0);
}

} // namespace
