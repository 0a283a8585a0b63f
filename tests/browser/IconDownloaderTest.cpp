/*
 * Tests IconDownloader, a per-row job that takes a file path, a row index path and a delegate,
 * makes the picture off the main thread, and calls appImageDidLoad on the main thread. The test
 * picture maker counts its runs and can be held, released or made to end as cancelled, which lets
 * each test place calls in the middle of a run. The checks cover one report per start, no new run
 * for a start while a run is going, a cached picture being reused, cancel and release not
 * blocking, and reports still coming after the test drops its last pointer.
 */
#include "BrowserTestSupport.hpp"
#include "ThumbnailTestSupport.hpp"
#include "support/JobWait.hpp"

#include "browser/IconDownloader.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <chrono>
#include <thread>

using vx::browser::IconDownloader;
using vx::browser::IconDownloaderDelegate;
using vx::platform::ui::IndexPath;

namespace {

// The fields are atomic so the test's reads are well defined even if a report arrives on some
// other thread.
struct CountingDelegate : IconDownloaderDelegate {
    void appImageDidLoad(const IndexPath& indexPath) override {
        last = indexPath;
        onMainThread = vx::platform::foundation::MainLoop::main().isMainThread();
        ++reports;
    }
    std::atomic<int> reports{0};
    std::atomic<bool> onMainThread{false};
    IndexPath last{};
};

class IconDownloaderTest : public vx::tests::BrowserTest {
protected:
    // Jobs are shared_ptr so one test can watch a job's lifetime through a weak_ptr. All jobs
    // report to the single fixture delegate.
    std::shared_ptr<IconDownloader> job(const std::string& path, IndexPath row = {0, 0}) {
        auto made = std::make_shared<IconDownloader>();
        made->setFilepath(path);
        made->setIndexPathInTableView(row);
        made->setDelegate(&delegate);
        return made;
    }
    bool waitReports(int count) {
        // The count is cumulative over the test, hence at least rather than equal.
        return loop().runUntil([&] { return delegate.reports.load() >= count; }, std::chrono::seconds(30));
    }

    vx::tests::TestPictureMaker maker;
    CountingDelegate delegate;
};

TEST_F(IconDownloaderTest, ReportsOncePerStartWithThePicture) {
    const auto path = file("pic.png", "x");
    const auto j = job(path, {2, 5});
    j->startDownload();
    ASSERT_TRUE(waitReports(1));
    EXPECT_EQ(delegate.last, (IndexPath{2, 5}));
    ASSERT_TRUE(j->icon());
    // A one-byte file cannot hold a 3 by 2 image, so this size is the one the test maker produced.
    EXPECT_EQ(j->icon()->pixelWidth(), 3);
    EXPECT_EQ(j->icon()->pixelHeight(), 2);
    EXPECT_TRUE(j->isImageDidLoad());
    EXPECT_FALSE(j->isSearching());
    // After its one report the job drops the delegate, so a later start needs setDelegate again.
    EXPECT_FALSE(j->hasDelegate()) << "told once, then forgotten";
    ASSERT_TRUE(loop().runUntil([&] { return j->isFinished(); }, std::chrono::seconds(30)));

    // A new start after the report runs again; the reused cached picture needs no new one.
    j->setDelegate(&delegate);
    j->startDownload();
    ASSERT_TRUE(waitReports(2));
    // Still one maker call after two reports: the second start reused the cached picture.
    EXPECT_EQ(maker.calls.load(), 1);
}

TEST_F(IconDownloaderTest, VanishedItemReportsWithoutPictureAndStaysOpen) {
    // This file is never created; the job reports with no icon and does not become finished, so
    // the row can retry.
    const auto j = job(doc("gone.png"));
    j->startDownload();
    ASSERT_TRUE(waitReports(1));
    EXPECT_FALSE(j->icon());
    EXPECT_FALSE(j->isFinished());
}

TEST_F(IconDownloaderTest, StartingARunningJobStartsNothing) {
    const auto path = file("pic.png", "x");
    // hold makes the next run block until release, and waitForHeldRun returns once that run is
    // inside the maker.
    maker.hold();
    const auto j = job(path);
    j->startDownload();
    maker.waitForHeldRun();
    EXPECT_TRUE(j->isSearching());
    // Both starts come during the held run; the single maker call and single report show they were
    // ignored.
    j->startDownload();
    j->startDownload();
    maker.release();
    ASSERT_TRUE(waitReports(1));
    ASSERT_TRUE(loop().runUntil([&] { return j->isFinished(); }, std::chrono::seconds(30)));
    EXPECT_EQ(maker.calls.load(), 1);
    EXPECT_EQ(delegate.reports.load(), 1);
}

TEST_F(IconDownloaderTest, CancelledRunWithoutPictureIsNotFinal) {
    const auto path = file("pic.png", "x");
    // cancelRun makes the maker end its run as cancelled, without a picture.
    maker.cancelRun = true;
    const auto j = job(path);
    j->startDownload();
    ASSERT_TRUE(waitReports(1));
    ASSERT_TRUE(
        loop().runUntil([&] { return j->isImageDidLoad() && !j->isSearching(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(j->icon());
    EXPECT_FALSE(j->isFinished()) << "the row may try again later";
}

TEST_F(IconDownloaderTest, CancelStillReportsExactlyOnce) {
    const auto path = file("pic.png", "x");
    maker.hold();
    const auto j = job(path);
    j->startDownload();
    maker.waitForHeldRun();
    // Cancelling during the held run must still give exactly one report once the run ends.
    j->cancelDownload();
    maker.release();
    ASSERT_TRUE(waitReports(1));
    ASSERT_TRUE(loop().runUntil([&] { return !j->isSearching(); }, std::chrono::seconds(30)));
    j->releaseThread();
    EXPECT_EQ(delegate.reports.load(), 1);
}

// Letting the thumbnail job go (the listing's rows change) never waits for the picture being made:
// the run is cancelled and still reports, once, as cancelled.
TEST_F(IconDownloaderTest, ReleasingTheThreadDoesNotWaitForThePicture) {
    const auto path = file("big.png", "x");
    // The gate keeps the thumbnail run blocked, so releaseThread is called while the run is still
    // going.
    vx::tests::JobGate gate("thumbnail");
    const auto j = job(path);
    j->startDownload();
    ASSERT_TRUE(gate.held());
    j->releaseThread();
    EXPECT_TRUE(gate.openedInTime()) << "the release waited for the run";
    ASSERT_TRUE(gate.finishAll());
    ASSERT_TRUE(waitReports(1));
    ASSERT_TRUE(loop().runUntil([&] { return !j->isSearching(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(j->isFinished()) << "a cancelled run is not final";
    EXPECT_EQ(delegate.reports.load(), 1);
}

TEST_F(IconDownloaderTest, ReportsOnTheMainThreadAlsoOnceTheListingLetItGo) {
    // The listing reads the downloader's fields when told, and may drop it (a row removed) while
    // its job still runs: the report must still come, and on the main thread.
    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go" : "kept");
        // A picture of its own: a cached one would be read without a run to hold.
        const auto path = file(letGo ? "gone.png" : "kept.png", "x");
        const int before = delegate.reports.load();
        // Reset on each pass so the check below reflects only this pass's report.
        delegate.onMainThread = false;
        maker.hold();
        auto j = job(path, {0, 3});
        j->startDownload();
        maker.waitForHeldRun();
        std::weak_ptr<IconDownloader> alive = j;
        if (letGo)
            j.reset();
        maker.release();
        ASSERT_TRUE(waitReports(before + 1));
        EXPECT_TRUE(delegate.onMainThread.load());
        EXPECT_EQ(delegate.last, (IndexPath{0, 3}));
        if (letGo) {
            // Expiry shows that whatever kept the running job alive lets it go after reporting.
            EXPECT_TRUE(loop().runUntil([&] { return alive.expired(); }, std::chrono::seconds(30)))
                << "gone once it has reported";
        }
    }
}

TEST_F(IconDownloaderTest, ClearedDelegateIsNeverCalled) {
    const auto path = file("pic.png", "x");
    maker.hold();
    const auto j = job(path);
    j->startDownload();
    maker.waitForHeldRun();
    // The delegate is cleared mid-run; the run still completes and sets isImageDidLoad, but no
    // report reaches the old delegate.
    j->setDelegate(nullptr);
    maker.release();
    ASSERT_TRUE(loop().runUntil([&] { return j->isImageDidLoad(); }, std::chrono::seconds(30)));
    EXPECT_EQ(delegate.reports.load(), 0);
}

} // namespace
