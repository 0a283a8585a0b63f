// The browser's jobs and the file helpers under them (what bench_files and bench_browser time) are
// plain work on paths: a program doing them loads no library for pictures, PDF, drawing, windows,
// media, mail, printing, address books, scripts, the URL loader or DNS-SD. A program takes whole
// objects from a static library, so one link edge or shared object too many brings them all back,
// and with them most of such a program's start-up.
#include "browser/jobs/DeleteJob.hpp"
#include "browser/jobs/ImportJob.hpp"
#include "browser/jobs/PasteJob.hpp"
#include "browser/jobs/UnzipJob.hpp"
#include "browser/jobs/ZipJob.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vx::platform::foundation::WorkerThread;

std::vector<std::string> loadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(data)->push_back(
                    fs::path(info->dlpi_name).filename().string());
            return 0;
        },
        &names);
    return names;
}

template <class Job> void runOnWorker(const Job& job) {
    vx::browser::JobProgress progress;
    WorkerThread::start([&](WorkerThread& self) { job.run(self, progress); })->join();
}

TEST(PlainFileWork, LoadsNoLibraryOfPicturesWindowsMediaOrTheNetwork) {
    vx::tests::TempHome home;
    const std::string docs = vx::FileOpertion::applicationDocumentsDirectory();
    fs::create_directories(docs + "/tree/inner");
    std::ofstream(docs + "/tree/inner/x.txt") << "x";

    // What bench_files does: the listing, the name search and the copy.
    std::vector<std::string> paths;
    vx::CommonUtil::filesInFolder(docs, paths, true, nullptr);
    vx::CommonUtil::filesMatchInFolder(
        docs, paths, true, [](const std::string& name) { return name.find('x') != std::string::npos; }, true);
    EXPECT_TRUE(vx::FileUtil::copyItem(docs + "/tree", docs + "/copied", nullptr));
    // Every job the browser starts.
    runOnWorker(vx::browser::ZipJob({docs + "/tree"}, docs));
    runOnWorker(vx::browser::UnzipJob({docs + "/tree.zip"}, {docs, true, std::nullopt}));
    runOnWorker(vx::browser::PasteJob({docs + "/tree"}, docs + "/copied", true));
    runOnWorker(vx::browser::ImportJob({home.root() / "outside"}, docs));
    runOnWorker(vx::browser::DeleteJob({docs + "/copied"}));

    constexpr std::array<std::string_view, 25> heavy = {
        "libvips",       "libpoppler",  "libcairo",   "libpango",      "librsvg",
        "libgdk_pixbuf", "libgtk-4",    "libwebkit",  "libjavascript", "libgst",
        "libavformat",   "libavcodec",  "libswscale", "libavutil",     "libexif",
        "libgmime",      "libcups",     "libsqlite3", "libduktape",    "libcurl",
        "libdns_sd",     "libglib-2.0", "libgobject", "libgio-2.0",    "libfontconfig",
    };
    const auto loaded = loadedLibraries();
    std::vector<std::string> found;
    for (const auto& name : loaded)
        for (auto prefix : heavy)
            if (name.starts_with(prefix))
                found.push_back(name);
    EXPECT_EQ(found, std::vector<std::string>{});
    // The look-up sees the libraries the jobs do need.
    EXPECT_TRUE(
        std::any_of(loaded.begin(), loaded.end(), [](const auto& n) { return n.starts_with("libminizip"); }));
}

} // namespace
