#include "wifishare/ShareZipJobs.hpp"

#include "common/FileOpertion.hpp"
#include "framework/archive/ZipFile.hpp"
#include "support/JobWait.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

namespace vx {
namespace {

namespace fs = std::filesystem;

// Takes a download as a connection does: reads what is ready, waits to hear of more, up to a
// generous deadline.
class Drain : public HTTPResponseConnection, public std::enable_shared_from_this<Drain> {
public:
    void responseHasAvailableData(HTTPResponse*) override {
        std::lock_guard lock(mutex_);
        ++heard_;
        changed_.notify_all();
    }
    void responseDidAbort(HTTPResponse*) override {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }

    // The next piece; empty when the download broke off.
    Bytes next(HTTPResponse& response) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            int heard;
            {
                std::lock_guard lock(mutex_);
                heard = heard_;
            }
            if (auto data = response.readDataOfLength(1 << 20))
                return *data;
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return aborted_ || heard_ != heard; }) || aborted_)
                return {};
        }
    }
    // The whole body; nullopt when it broke off.
    std::optional<Bytes> all(HTTPResponse& response) {
        Bytes body;
        while (!response.isDone() || body.empty()) {
            const Bytes piece = next(response);
            if (piece.empty())
                return std::nullopt;
            body.insert(body.end(), piece.begin(), piece.end());
        }
        return body;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int heard_ = 0;
    bool aborted_ = false;
};

// Entry names and sizes of an archive held in memory.
std::map<std::string, std::uint32_t> entriesOf(const Bytes& archive, const fs::path& scratch) {
    const fs::path file = scratch / "read.zip";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    ZipFile zip(file.string(), ZipFile::ZipFileModeUnzip);
    std::map<std::string, std::uint32_t> entries;
    for (const auto& info : zip.listFileInZipInfos())
        entries[info.name] = info.length;
    zip.close();
    return entries;
}

// Stopping the share from the main thread (the share goes, the application goes to the background)
// while an archive is being made returns at once, without waiting for the maker, which leaves off by
// itself; the download breaks off.
TEST(ShareZipJobsTest, StoppingTheShareWhileAnArchiveIsMadeDoesNotWaitForIt) {
    tests::TempHome home;
    ShareZipJobs::removeAll();
    std::ofstream(home.documents() / "a.txt") << "a";
    tests::JobGate gate("wifishare.zip");
    ASSERT_TRUE(ShareZipJobs::start("guid-stop", "10.0.0.9", {(home.documents() / "a.txt").string()}));
    auto drain = std::make_shared<Drain>();
    auto download = ShareZipJobs::download("guid-stop", ShareZipJobs::status("guid-stop")->zipPath, drain);
    ASSERT_TRUE(download);
    download->readDataOfLength(1); // the archive is being made from here on
    ASSERT_TRUE(gate.held());
    ShareZipJobs::cancelAll();
    ShareZipJobs::removeAll();
    EXPECT_TRUE(gate.openedInTime()) << "stopping the share waited for the maker";
    ASSERT_TRUE(gate.finishAll());
    EXPECT_FALSE(ShareZipJobs::isMaking());
    EXPECT_TRUE(drain->next(*download).empty()) << "the download broke off";
}

TEST(ShareZipJobsTest, EachLoginSeesItsOwnJobFromTheStartAndFetchesItsArchiveAsItIsMade) {
    tests::TempHome home;
    ShareZipJobs::removeAll();
    fs::create_directories(home.documents() / "photos");
    std::ofstream(home.documents() / "photos" / "a.txt") << std::string(100000, 'a');
    std::ofstream(home.documents() / "b.txt") << "b";

    EXPECT_FALSE(ShareZipJobs::status("guid-1"));
    ASSERT_TRUE(ShareZipJobs::start("guid-1", "10.0.0.1", {(home.documents() / "photos").string()}));
    const auto one = ShareZipJobs::status("guid-1");
    ASSERT_TRUE(one) << "the record exists before the first status request";
    EXPECT_TRUE(one->finished) << "ready to be fetched at once";
    EXPECT_EQ(one->totalSize, 100000u);
    EXPECT_FALSE(ShareZipJobs::status("guid-2")) << "another login sees no job";
    EXPECT_FALSE(ShareZipJobs::cancel("guid-2"));

    ASSERT_TRUE(ShareZipJobs::start("guid-2", "10.0.0.2", {(home.documents() / "b.txt").string()}));
    const auto two = ShareZipJobs::status("guid-2");
    ASSERT_TRUE(two);
    EXPECT_EQ(fs::path(one->zipPath).filename(), "photos.zip");
    EXPECT_EQ(fs::path(two->zipPath).filename(), "b.zip");
    EXPECT_NE(one->zipPath, two->zipPath);
    EXPECT_EQ(fs::path(one->zipPath).parent_path().parent_path(), fs::path(FileOpertion::getTempDirectory()));
    EXPECT_TRUE(ShareZipJobs::isArchiveOf("guid-1", one->zipPath));
    EXPECT_FALSE(ShareZipJobs::isArchiveOf("guid-2", one->zipPath)) << "an archive belongs to its login";

    auto drain = std::make_shared<Drain>();
    EXPECT_FALSE(ShareZipJobs::download("guid-2", one->zipPath, drain));
    const auto download = ShareZipJobs::download("guid-1", one->zipPath, drain);
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->isChunked());
    const auto body = drain->all(*download);
    ASSERT_TRUE(body);
    EXPECT_EQ(entriesOf(*body, home.root()),
              (std::map<std::string, std::uint32_t>{{"photos/", 0}, {"photos/a.txt", 100000}}));
    EXPECT_FALSE(fs::exists(fs::path(one->zipPath).parent_path())) << "nothing is written to disk";
    EXPECT_FALSE(ShareZipJobs::status("guid-1")) << "a job sent whole is done with";
    EXPECT_TRUE(ShareZipJobs::status("guid-2"));
}

TEST(ShareZipJobsTest, CancelStopsAWaitingJobOfItsLoginAndStoppingTheShareEndsADownload) {
    tests::TempHome home;
    ShareZipJobs::removeAll();
    fs::create_directories(home.documents() / "big");
    // Bytes that do not compress: the archive outgrows what is made ahead of the download.
    std::mt19937 random(7);
    for (int i = 0; i < 8; ++i) {
        std::string bytes(1 << 20, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        std::ofstream(home.documents() / "big" / ("f" + std::to_string(i))) << bytes;
    }
    ASSERT_TRUE(ShareZipJobs::start("guid-c", "10.0.0.3", {(home.documents() / "big").string()}));
    const std::string path = ShareZipJobs::status("guid-c")->zipPath;
    ASSERT_TRUE(ShareZipJobs::start("guid-d", "10.0.0.4", {(home.documents() / "big").string()}));
    ASSERT_TRUE(ShareZipJobs::cancel("guid-c"));
    const auto cancelled = ShareZipJobs::status("guid-c");
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_TRUE(cancelled->zipPath.empty());
    auto drain = std::make_shared<Drain>();
    EXPECT_FALSE(ShareZipJobs::download("guid-c", path, drain)) << "a cancelled job is not fetched";

    const auto other = ShareZipJobs::status("guid-d");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->cancelled) << "another login's job goes on";
    const auto download = ShareZipJobs::download("guid-d", other->zipPath, drain);
    ASSERT_TRUE(download);
    EXPECT_FALSE(drain->next(*download).empty());
    EXPECT_FALSE(ShareZipJobs::download("guid-d", other->zipPath, drain)) << "one download of it at a time";
    ShareZipJobs::removeAll();
    Bytes piece;
    do
        piece = drain->next(*download);
    while (!piece.empty() && !download->isDone());
    EXPECT_FALSE(download->isDone()) << "the download is broken off, never ended as if whole";
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// A job still zipping when the process exits is stopped before the state its thread writes goes.
// The fault only shows in a sanitizer build, where it ends the child process with an error.
TEST(ShareZipJobsTest, AJobRunningAtExitStopsBeforeItsStateGoes) {
    tests::TempHome home;
    fs::create_directories(home.documents() / "big");
    for (int i = 0; i < 40; ++i)
        std::ofstream(home.documents() / "big" / ("f" + std::to_string(i))) << std::string(1 << 20, 'x');
    GTEST_FLAG_SET(death_test_style,
                   "threadsafe"); // a fresh process: no lock held by a thread fork left behind
    EXPECT_EXIT(
        {
            ShareZipJobs::start("guid-exit", "10.0.0.5", {(home.documents() / "big").string()});
            auto drain = std::make_shared<Drain>();
            auto download =
                ShareZipJobs::download("guid-exit", ShareZipJobs::status("guid-exit")->zipPath, drain);
            download->readDataOfLength(1); // the archive is being made from here on
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vx
