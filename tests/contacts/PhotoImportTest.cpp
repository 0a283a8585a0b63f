/*
 * Exercises UAudioCommonUtil::importFilesToLibrary, which takes files and folders, counts the
 * media among them and writes each one to the photo library set on the shared util, announcing a
 * result per item and one end. Each test gets a fresh AssetsLibrary rooted at Media in a temporary
 * home, in copy mode, plus two observers: one collects per-item results and one counts end
 * notifications. importAndWait runs the import on a worker thread while the test thread drives the
 * main loop, because the progress texts are delivered there. Tests that call the import directly
 * on the test thread cover runs that finish without waiting for any write.
 */
#include "contacts/UAudioCommonUtil.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "support/MediaFixtures.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using vx::UAudioCommonUtil;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Notification;
using vx::platform::foundation::ScopedObserver;
using vx::platform::foundation::WorkerThread;
using vx::platform::photos::AssetsLibrary;

// Refuses the n-th picture write once as busy, as a library that is still saving something does.
class BusyOnce : public AssetsLibrary {
public:
    // The constructor is private, so make_shared cannot reach it. busyAt_ is a 1-based write
    // number: make(root, 3) refuses the third write, and 0 refuses none.
    static std::shared_ptr<BusyOnce> make(fs::path root, int busyAt) {
        auto library = std::shared_ptr<BusyOnce>(new BusyOnce(std::move(root)));
        library->busyAt_ = busyAt;
        return library;
    }
    void writeImageToSavedPhotosAlbum(std::shared_ptr<const vx::platform::graphics::Image> image,
                                      vx::platform::graphics::Orientation orientation,
                                      WriteCompletion completion) override {
        // Pre-increment makes the first call 1. calls_ keeps rising past busyAt_, so exactly one
        // write is refused however many follow.
        if (++calls_ == busyAt_) {
            // The refusal is answered later on the library's queue rather than inside this call.
            // It carries no result and an error with errorDomain and WriteBusyError. The image is
            // not written, so the importer has to send the same file again.
            queue()->async([completion] {
                completion({},
                           vx::platform::foundation::Error::make(std::string(errorDomain), WriteBusyError));
            });
            return;
        }
        // Every other write goes to the base library, which stores it under the root given to
        // make.
        AssetsLibrary::writeImageToSavedPhotosAlbum(std::move(image), orientation, std::move(completion));
    }

private:
    explicit BusyOnce(fs::path root) : AssetsLibrary(std::move(root)) {}
    std::atomic<int> calls_{0};
    int busyAt_ = 0;
};

class PhotoImport : public ::testing::Test {
protected:
    PhotoImport() {
        // A new library per test keeps saved() counting only this test's writes. Copy mode leaves
        // every source in place unless a test switches it off.
        shared().setLibrary(AssetsLibrary::create(media()));
        shared().setIsCopy(true);
        items_ =
            ScopedObserver("PhotoImportFinishedItemNotification", nullptr, [this](const Notification& note) {
                std::lock_guard lock(mutex_);
                // Appends under mutex_. The tests compare the collected values with 0, -1 and
                // WriteBusyError.
                results_.push_back(note.userInfo.at("result").asInteger());
            });
        ends_ = ScopedObserver("PhotoImportFinishedNotification", nullptr,
                               [this](const Notification&) { ++ends_count_; });
    }
    // The util is process-wide, so the library is detached to keep it from outliving this test's
    // temporary home.
    ~PhotoImport() override { shared().setLibrary(nullptr); }

    static UAudioCommonUtil& shared() { return UAudioCommonUtil::currentAudioCommonUtil(); }
    fs::path media() const { return home_.root() / "Media"; }
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }
    std::size_t saved() const {
        std::size_t n = 0;
        std::error_code ec;
        // The error_code overloads make a missing "Saved Photos" folder count as 0 instead of
        // throwing.
        for (fs::directory_iterator it(media() / "Saved Photos", ec), end; !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }

    // Starts the import from a worker thread, as the browser does, and runs the main loop (which shows
    // the progress texts) until the end is announced.
    bool importAndWait(const std::vector<std::string>& paths) {
        // The worker captures by reference. paths and this stay valid because the worker is joined
        // below before the method returns.
        auto worker = WorkerThread::start([&](WorkerThread&) {
            UAudioCommonUtil::importFilesToLibrary(paths, [this](const std::string& text) {
                EXPECT_TRUE(MainLoop::main().isMainThread());
                texts_.push_back(text);
                if (onText_)
                    onText_();
            });
        });
        // Waiting for the worker as well as the end means the join below does not block. After 120
        // seconds with no end, this returns false.
        bool ended = MainLoop::main().runUntil([&] { return ends_count_ > 0 && worker->isFinished(); },
                                               std::chrono::seconds(120));
        // Joined even on timeout, so the thread never outlives the references it captured.
        worker->join();
        return ended;
    }
    // Builds texts such as "Importing...[3/7]", with the word localized, to compare with what the
    // import reports.
    std::string progressText(int done, int total) const {
        return vx::platform::foundation::localizedString("Importing") + "...[" + std::to_string(done) + "/" +
               std::to_string(total) + "]";
    }

    vx::tests::TempHome home_;
    std::mutex mutex_;
    std::vector<std::int64_t> results_;
    std::atomic<int> ends_count_{0};
    std::vector<std::string> texts_;
    std::function<void()> onText_;
    // Declared last, so they are destroyed before the members their callbacks write to.
    ScopedObserver items_, ends_;
};

TEST_F(PhotoImport, SavesEachMediaFileOnceAndCountsTheOnesItCannot) {
    ASSERT_TRUE(vx::tests::writePicture(doc("In/a.jpg"), 20, 10));
    ASSERT_TRUE(vx::tests::writeJpegWithExif(doc("In/turned.jpg"), 20, 10, 6, "2012:01:01 00:00:00"));
    ASSERT_TRUE(vx::tests::writePicture(doc("In/Sub/b.png"), 5, 5));
    ASSERT_TRUE(vx::tests::writeVideo(doc("In/clip.mp4"), 1.0));
    // Media extensions with three bytes of junk, so these files have a media name but no real
    // content.
    vx::tests::writeBytes(doc("In/broken.jpg"), {1, 2, 3});
    vx::tests::writeBytes(doc("In/fake.mov"), {1, 2, 3});
    vx::tests::writeBytes(doc("In/notes.txt"), {1});
    vx::tests::writeBytes(doc("loose.txt"), {1});

    ASSERT_TRUE(importAndWait({doc("In"), doc("loose.txt")}));
    // Seven media files under the folder and the one file named directly.
    EXPECT_EQ(shared().totalCount(), 7u);
    EXPECT_EQ(shared().updateCount(), 7u);
    ASSERT_FALSE(texts_.empty());
    EXPECT_EQ(texts_.back(), progressText(7, 7));
    EXPECT_EQ(ends_count_, 1);
    EXPECT_FALSE(UAudioCommonUtil::isCurrentBusy());
    EXPECT_EQ(saved(), 4u); // three pictures and the film
    std::vector<std::int64_t> results = results_;
    std::sort(results.begin(), results.end());
    // There are seven results for seven counted items, yet only four files reach the library, so a
    // zero result alone does not mean a file was saved.
    EXPECT_EQ(results, (std::vector<std::int64_t>{-1, 0, 0, 0, 0, 0, 0}));
    // Copies: every source stays.
    EXPECT_TRUE(fs::exists(doc("In/a.jpg")));
    EXPECT_TRUE(fs::exists(doc("In/clip.mp4")));
}

TEST_F(PhotoImport, ABusyLibraryRetriesTheSameFileWithoutCountingItTwice) {
    // The importer must retry the refused third file rather than skip it.
    auto library = BusyOnce::make(media(), 3);
    shared().setLibrary(library);
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) {
        files.push_back(doc("P/" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(vx::tests::writePicture(files.back(), 4, 4));
    }
    ASSERT_TRUE(importAndWait(files));
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i)
        expected.push_back(progressText(i, 10));
    // One text per file, 1/10 through 10/10, with no repeat for the retried third file.
    EXPECT_EQ(texts_, expected);
    EXPECT_EQ(saved(), 10u);
    EXPECT_EQ(std::count(results_.begin(), results_.end(), AssetsLibrary::WriteBusyError), 1);
    // Ten successes plus the one busy answer give eleven item results.
    EXPECT_EQ(results_.size(), 11u);
    EXPECT_EQ(ends_count_, 1);
}

TEST_F(PhotoImport, AStopTakesEffectAfterTheCurrentFile) {
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(doc(std::to_string(i) + ".png"));
        ASSERT_TRUE(vx::tests::writePicture(files.back(), 4, 4));
    }
    // Runs on the main thread after each progress text. The first text arrives while the import is
    // busy and asks it to stop.
    onText_ = [] {
        if (UAudioCommonUtil::isCurrentBusy())
            shared().setIsStop(true);
    };
    ASSERT_TRUE(importAndWait(files));
    // Only one file reaches the library before the stop takes hold.
    EXPECT_EQ(saved(), 1u);
    EXPECT_EQ(ends_count_, 1);
    EXPECT_FALSE(UAudioCommonUtil::isCurrentBusy());
    // The stop flag is cleared once the import ends, so a later import is not stopped at once.
    EXPECT_FALSE(shared().isStop());
}

TEST_F(PhotoImport, TheProgressTextNeverHoldsTheThreadThatStartedTheImport) {
    // The first file is answered on the starting thread itself. Its text once made that thread wait
    // for the main thread, which here is waiting for it: neither ever went on.
    vx::tests::writeBytes(doc("notes.txt"), {1});
    ASSERT_TRUE(vx::tests::writePicture(doc("a.png"), 4, 4));
    // The worker is joined before the main loop runs, so any text it reported is still queued for
    // the main thread when the check below runs.
    auto worker = WorkerThread::start([&](WorkerThread&) {
        UAudioCommonUtil::importFilesToLibrary({doc("notes.txt"), doc("a.png")},
                                               [this](const std::string& text) { texts_.push_back(text); });
    });
    worker->join();
    EXPECT_TRUE(texts_.empty()) << "texts are shown on the main thread only";
    // Running the loop delivers the queued texts and the end notification.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return ends_count_ > 0; }, std::chrono::seconds(120)));
    // notes.txt is named directly, so it counts as 1/2 even though only a.png is saved.
    EXPECT_EQ(texts_, (std::vector<std::string>{progressText(1, 2), progressText(2, 2)}));
    EXPECT_EQ(saved(), 1u);
}

TEST_F(PhotoImport, NothingToImportEndsAtOnce) {
    fs::create_directories(doc("Empty/Deeper"));
    vx::tests::writeBytes(doc("Empty/readme.txt"), {1});
    // Called on the test thread with no loop running. With no media found, the end is announced
    // before the call returns.
    UAudioCommonUtil::importFilesToLibrary({doc("Empty")});
    EXPECT_EQ(ends_count_, 1);
    EXPECT_FALSE(UAudioCommonUtil::isCurrentBusy());
    EXPECT_TRUE(results_.empty());
}

TEST_F(PhotoImport, MovingRemovesOnlyTheSourcesThatWereSaved) {
    ASSERT_TRUE(vx::tests::writePicture(doc("good.jpg"), 4, 4));
    vx::tests::writeBytes(doc("bad.jpg"), {9, 9});
    // Move mode, in which a source is removed once its write succeeds.
    shared().setIsCopy(false);
    ASSERT_TRUE(importAndWait({doc("good.jpg"), doc("bad.jpg")}));
    shared().setIsCopy(true);
    EXPECT_FALSE(fs::exists(doc("good.jpg")));
    EXPECT_TRUE(fs::exists(doc("bad.jpg")));
    EXPECT_EQ(saved(), 1u);
}

TEST_F(PhotoImport, ALongRunOfFilesAnsweredAtOnceDoesNotDeepenTheStack) {
    // Files of no known kind are answered on the spot; each answer starts the next file. A chain that
    // recursed once per file would overflow the stack long before the end of this list.
    std::vector<std::string> paths;
    for (int i = 0; i < 100000; ++i)
        paths.push_back(doc("none/" + std::to_string(i) + ".txt"));
    // Called on the test thread. None of these paths exists, so no write is made, yet all 100000
    // still count toward updateCount and the results.
    UAudioCommonUtil::importFilesToLibrary(paths);
    EXPECT_EQ(ends_count_, 1);
    EXPECT_EQ(shared().updateCount(), 100000u);
    EXPECT_EQ(results_.size(), 100000u);
    EXPECT_FALSE(UAudioCommonUtil::isCurrentBusy());
}

} // namespace
