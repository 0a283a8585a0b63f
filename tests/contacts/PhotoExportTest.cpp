/*
 * Tests exporting photo-library assets into a documents folder. It covers how an asset's file name
 * is chosen, how clashes get " 2" or " 3" suffixes within a 255-byte name, and how bytes and
 * progress are reported. It also covers how cancellation stops a run, and how URL-based copies,
 * sizes and dates behave. The fixture builds a library over a temporary media folder, installs it
 * in UPickPhotoUtil, and on destruction removes it and resets the system version to "5.0", because
 * some tests change that global. Exports run on a worker thread, so the Progress listener can
 * cancel them through WorkerThread::current().
 */
#include "contacts/UAudioCommonUtil.hpp"
#include "contacts/UPickPhotoUtil.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/ui/Application.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using vx::UPickPhotoUtil;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::WorkerThread;
using vx::platform::photos::Asset;
using vx::platform::photos::AssetsLibrary;

std::string slurpExport(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted so directory listings compare regardless of iteration order.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Counts the bytes reported; may cancel the worker it runs on after a number of reports.
struct Progress : vx::IActionProgress {
    std::uint64_t bytes = 0;
    std::vector<std::uint32_t> reports;
    // Zero means never cancel; otherwise the worker is cancelled on that report count.
    std::size_t cancelAfter = 0;
    void progressFinished(std::uint32_t n) override {
        bytes += n;
        reports.push_back(n);
        if (cancelAfter && reports.size() == cancelAfter)
            if (auto* worker = WorkerThread::current())
                worker->cancel();
    }
};

class PhotoExport : public ::testing::Test {
protected:
    PhotoExport() {
        library_ = AssetsLibrary::create(home_.root() / "Media");
        UPickPhotoUtil::setLibrary(library_);
        fs::create_directories(target_);
    }
    ~PhotoExport() override {
        UPickPhotoUtil::setLibrary(nullptr);
        vx::platform::ui::Application::sharedApplication().setSystemVersion("5.0");
    }
    // Writes content under the media root and wraps it as an asset whose group is the parent
    // folder's name.
    std::shared_ptr<Asset> add(const std::string& relative, const std::string& content) {
        fs::path file = home_.root() / "Media" / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return Asset::atPath(file, file.parent_path().filename().string());
    }
    // Runs the export on a worker thread, as the callers do.
    std::vector<std::string> exportOnWorker(const std::vector<std::shared_ptr<Asset>>& assets,
                                            Progress& progress) {
        std::vector<std::string> written;
        auto worker = WorkerThread::start([&](WorkerThread&) {
            written = UPickPhotoUtil::exportAssetsFromLibrary(assets, target_.string(), &progress);
        });
        // join() makes the worker finish before written is read, since the lambda writes it by
        // reference.
        worker->join();
        return written;
    }

    vx::tests::TempHome home_;
    std::shared_ptr<AssetsLibrary> library_;
    fs::path target_ = home_.documents() / "Camera";
};

TEST_F(PhotoExport, AssetNamesAreStoredNamesOrBuiltFromTheUrlAndAlwaysOneSafeComponent) {
    const fs::path file = home_.root() / "Media/A/photo.JPG";
    struct Case {
        const char* version;
        const char* url;
        const char* file;
        const char* name;
    };
    // Under version 5.0 the stored file name is used. On 4.3, and on 6.1 without a stored name,
    // the name comes from the URL. Every result is one path component, even for ".." or encoded
    // slashes.
    for (auto [version, url, stored, name] : {
             Case{"5.0", "assets-library://asset/asset.JPG?id=1A&ext=JPG", "photo.JPG", "photo.JPG"},
             Case{"6.1", "assets-library://asset/asset.JPG?id=1A&ext=JPG", "", "26.JPG"},
             Case{"4.3", "assets-library://asset/asset.JPG?id=1A&ext=JPG", "photo.JPG", "26.JPG"},
             Case{"4.3", "assets-library://asset/asset.PNG?ID=00-1A-00&EXT=PNG", "photo.PNG", "26.PNG"},
             Case{"4.3", "assets-library://asset/asset.MOV?id=000&ext=MOV", "clip.MOV", "asset.MOV"},
             Case{"4.3", "assets-library://asset/..?id=&ext=JPG", "x.JPG", "IMG.jpg"},
             Case{"4.3", "assets-library://asset/a%2F..%2F..%2Fevil.jpg?x", "x.JPG", "evil.jpg"},
         }) {
        vx::platform::ui::Application::sharedApplication().setSystemVersion(version);
        Asset asset(file.parent_path() / stored, "A", Asset::Type::Photo, url);
        EXPECT_EQ(UPickPhotoUtil::getALAssetName(asset), name) << version << " " << url;
    }
    // A video with neither a stored name nor URL details falls back to "Video.mov".
    Asset video(file.parent_path() / "", "A", Asset::Type::Video, "assets-library://asset/?id=&ext=MOV");
    EXPECT_EQ(UPickPhotoUtil::getALAssetName(video), "Video.mov");
}

TEST_F(PhotoExport, ItemsLandUnderUniqueNamesWithTheirStoredBytes) {
    std::string film(30000, 'v');
    auto photo = add("A/IMG_1.JPG", "first photo bytes");
    auto same = add("B/IMG_1.JPG", "second photo bytes");
    auto video = add("A/clip.mov", film);
    // Something already named like the first, and a dangling link named like the second choice.
    std::ofstream(target_ / "IMG_1.JPG") << "keep";
    fs::create_symlink(home_.root() / "nowhere", target_ / "IMG_1 2.JPG");

    Progress progress;
    auto written = exportOnWorker({photo, same, video}, progress);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], (target_ / "IMG_1 3.JPG").string());
    EXPECT_EQ(written[1], (target_ / "IMG_1 4.JPG").string());
    EXPECT_EQ(written[2], (target_ / "clip.mov").string());
    EXPECT_EQ(slurpExport(written[0]), "first photo bytes");
    EXPECT_EQ(slurpExport(written[1]), "second photo bytes");
    EXPECT_EQ(slurpExport(written[2]), film);
    EXPECT_EQ(slurpExport((target_ / "IMG_1.JPG").string()), "keep");
    // The dangling link was not followed: its target was never created.
    EXPECT_FALSE(fs::exists(home_.root() / "nowhere"));
    // Photos report their whole size at once, videos chunk by chunk.
    EXPECT_EQ(progress.bytes, 17u + 18u + film.size());
    // "first photo bytes" is 17 bytes and "second photo bytes" is 18, each reported at once; the
    // 30000-byte video goes in 8192-byte chunks, and 3 * 8192 = 24576 leaves 5424.
    EXPECT_EQ(progress.reports, (std::vector<std::uint32_t>{17, 18, 8192, 8192, 8192, 5424}));
}

// A taken name of up to 255 bytes: the photo lands under the next free name, cut to fit, with its
// bytes, and what held the names (files, a dangling link that only the rename itself meets) stays.
TEST_F(PhotoExport, ATakenLongNameGivesAFreeNameCutToFit) {
    // 251 + ".JPG" = 255 bytes; adding " 2" would make 257, so the stem is cut to 249, giving 249
    // + " 2.JPG" = 255.
    const std::string stem(251, 'p');
    const std::string second = std::string(249, 'p') + " 2.JPG";
    struct Case {
        std::string stored;
        std::vector<std::string> taken;
        std::string link; // a dangling link of this name, when not empty
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"IMG_7.JPG", {"IMG_7.JPG"}, "", "IMG_7 2.JPG"},
        {stem + ".JPG", {stem + ".JPG"}, "", second},
        {stem + ".JPG", {stem + ".JPG", second}, "", std::string(249, 'p') + " 3.JPG"},
        {stem + ".JPG", {stem + ".JPG"}, second, std::string(249, 'p') + " 3.JPG"},
    };
    for (const Case& c : cases) {
        // Labels each case with the last 12 characters of its expected name.
        SCOPED_TRACE(c.expected.substr(c.expected.size() > 12 ? c.expected.size() - 12 : 0) +
                     (c.link.empty() ? "" : " past a link"));
        fs::remove_all(target_);
        fs::create_directories(target_);
        for (const auto& name : c.taken)
            std::ofstream(target_ / name) << "keep " + name.substr(name.size() - 8);
        if (!c.link.empty())
            fs::create_symlink(home_.root() / "nowhere", target_ / c.link);
        const std::string bytes = "photo bytes of " + c.expected;
        Progress progress;
        const auto written = exportOnWorker({add("A/" + c.stored, bytes)}, progress);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0], (target_ / c.expected).string());
        EXPECT_EQ(slurpExport(written[0]), bytes);
        for (const auto& name : c.taken)
            EXPECT_EQ(slurpExport((target_ / name).string()), "keep " + name.substr(name.size() - 8));
        EXPECT_FALSE(fs::exists(home_.root() / "nowhere"));
        // Removes the source, so the next case's add() writes it afresh.
        fs::remove(home_.root() / "Media/A" / c.stored);
    }
}

TEST_F(PhotoExport, CancelStopsBetweenItemsAndCutsAVideoWithoutLeavingIt) {
    auto photo = add("A/one.jpg", "1");
    auto video = add("A/long.mov", std::string(100000, 'x'));
    auto later = add("A/two.jpg", "2");
    {
        Progress progress;
        progress.cancelAfter = 1; // cancelled while the first photo is reported
        auto written = exportOnWorker({photo, video, later}, progress);
        EXPECT_EQ(written, std::vector<std::string>{(target_ / "one.jpg").string()});
    }
    {
        Progress progress;
        progress.cancelAfter = 3; // the photo, then the video's second chunk
        // "two.jpg" goes first: the reports are its 1 byte, then the video's first and second
        // chunks, and the cancel on the third report stops the video before it is kept.
        auto written = exportOnWorker({later, video, photo}, progress);
        EXPECT_EQ(written, std::vector<std::string>{(target_ / "two.jpg").string()});
    }
    // No partial video and no hidden leftovers.
    EXPECT_EQ(entries(target_), (std::vector<std::string>{"one.jpg", "two.jpg"}));
}

TEST_F(PhotoExport, BackgroundExportAnswersOnTheMainThreadAndStopsWhenCancelled) {
    auto first = add("A/first.jpg", "1");
    auto second = add("A/second.jpg", "2");
    std::optional<std::vector<std::string>> result;
    Progress progress;
    // Starts the export in the background; the callback must run on the main thread, so the test
    // pumps the main loop until a result arrives or 60 seconds pass.
    auto worker = UPickPhotoUtil::exportAssetsInBackground({first, second}, target_.string(), &progress,
                                                           [&](std::vector<std::string> paths) {
                                                               EXPECT_TRUE(MainLoop::main().isMainThread());
                                                               result = std::move(paths);
                                                           });
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(result->size(), 2u);
    // Two one-byte photos give 2 bytes in total.
    EXPECT_EQ(progress.bytes, 2u);

    // Cancelled as the first item is reported: only that one is written.
    result.reset();
    Progress cancelling;
    cancelling.cancelAfter = 1;
    // Written into the documents root, which holds no first.jpg yet, so the expected name has no
    // suffix.
    worker = UPickPhotoUtil::exportAssetsInBackground(
        {first, second}, (home_.documents()).string(), &cancelling,
        [&](std::vector<std::string> paths) { result = std::move(paths); });
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*result, std::vector<std::string>{(home_.documents() / "first.jpg").string()});
}

TEST_F(PhotoExport, AFailedCopyLeavesNoFileAndIsLeftOut) {
    auto gone = add("A/gone.jpg", "bytes");
    auto fine = add("A/fine.jpg", "ok");
    // The asset stays listed but its file is gone, so its copy fails.
    fs::remove(gone->path());
    Progress progress;
    auto written = exportOnWorker({gone, fine}, progress);
    EXPECT_EQ(written, std::vector<std::string>{(target_ / "fine.jpg").string()});
    EXPECT_EQ(entries(target_), std::vector<std::string>{"fine.jpg"});

    // A destination that is a link to a folder elsewhere is not written through.
    fs::create_directories(home_.root() / "elsewhere");
    // documents/via is a link to a folder outside; exporting through it must write nothing.
    fs::create_directory_symlink(home_.root() / "elsewhere", home_.documents() / "via");
    auto none =
        UPickPhotoUtil::exportAssetsFromLibrary({fine}, (home_.documents() / "via").string(), nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(fs::is_empty(home_.root() / "elsewhere"));
}

TEST_F(PhotoExport, CopiesByUrlWaitForTheLibrary) {
    std::string film(20000, 'f');
    auto video = add("Saved Photos/clip.mp4", film);
    auto photo = add("Saved Photos/pic.jpg", "picture bytes");

    Progress progress;
    const std::string out = (target_ / "out.mp4").string();
    // Copies the whole video by URL, with progress totalling its 20000 bytes.
    EXPECT_TRUE(UPickPhotoUtil::videoAssetURLToFile(video->url(), out, &progress));
    EXPECT_EQ(slurpExport(out), film);
    EXPECT_EQ(progress.bytes, film.size());

    // An empty URL and a URL the library does not know both fail and leave no file.
    EXPECT_FALSE(UPickPhotoUtil::videoAssetURLToFile("", (target_ / "empty.mp4").string()));
    EXPECT_FALSE(UPickPhotoUtil::videoAssetURLToFile("assets-library://asset/asset.MP4?id=1&ext=MP4",
                                                     (target_ / "unknown.mp4").string()));
    EXPECT_FALSE(fs::exists(target_ / "empty.mp4"));
    EXPECT_FALSE(fs::exists(target_ / "unknown.mp4"));

    // Into the application's temporary folder, under the given name or the URL's.
    const std::string named = UPickPhotoUtil::createFileFromLibraryURLTemp(photo->url(), "holiday.jpg");
    const std::string unnamed = UPickPhotoUtil::createFileFromLibraryURLTemp(video->url());
    const fs::path tmp = home_.root() / "tmp";
    for (const std::string& path : {named, unnamed}) {
        ASSERT_FALSE(path.empty());
        // Each temporary file sits in its own subfolder directly under tmp.
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), tmp) << path;
    }
    EXPECT_EQ(fs::path(named).filename(), "holiday.jpg");
    // Without a given name, the name comes from the URL, here "asset.MP4".
    EXPECT_EQ(fs::path(unnamed).filename(), "asset.MP4");
    EXPECT_EQ(slurpExport(named), "picture bytes");
    EXPECT_EQ(slurpExport(unnamed), film);
    EXPECT_EQ(UPickPhotoUtil::createFileFromLibraryURLTemp("assets-library://asset/asset.JPG?id=2&ext=JPG"),
              "");
}

TEST_F(PhotoExport, SizesAndDatesOfAssets) {
    auto a = add("A/a.jpg", std::string(1000, 'a'));
    auto b = add("A/b.mov", std::string(2500, 'b'));
    // 1000 + 2500 = 3500 bytes.
    EXPECT_EQ(vx::UAudioCommonUtil::getPhotosFileSize({a, b}), 3500u);
    // A JPEG carrying an EXIF date, for the date update below.
    ASSERT_TRUE(vx::tests::writeJpegWithExif((home_.root() / "Media/A/dated.jpg").string(), 8, 8, 1,
                                             "2010:01:02 03:04:05"));
    auto dated = Asset::atPath(home_.root() / "Media/A/dated.jpg", "A");
    const std::string copy = (target_ / "dated.jpg").string();
    ASSERT_TRUE(vx::UAudioCommonUtil::saveImageFromALAsset(*dated, copy));
    EXPECT_EQ(slurpExport(copy), slurpExport(dated->path()));
    // Sets the copy's modification time from the asset, so the check below expects a fixed time
    // rather than the moment of copying.
    vx::UAudioCommonUtil::updateExportedDate(*dated, copy);
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(copy)); // readable
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1262401445);
}

} // namespace
