// Drives the file browser's own zip, unzip and delete jobs (worker, progress and reply on the main
// loop, as the screen starts them, but no screen, window or application), for bench/browser.sh. The
// item is a name in the documents folder of $VANTORILEX_HOME.
//   bench_browser zip NAME       packs the item into NAME.zip (or the next free name)
//   bench_browser unzip NAME     unpacks the archive into a new folder
//   bench_browser delete NAME    deletes the item
#include "browser/jobs/DeleteJob.hpp"
#include "browser/jobs/UnzipJob.hpp"
#include "browser/jobs/ZipJob.hpp"
#include "common/FileOpertion.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/TaskReply.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using vx::platform::foundation::WorkerThread;

// Runs the job on a worker and answers whether its result, replied on the main loop, is a success.
template <class Job, class Succeeded> bool runJob(const Job& job, Succeeded succeeded) {
    vx::platform::foundation::ReplyOwner owner;
    auto progress = std::make_shared<vx::browser::JobProgress>();
    std::optional<bool> ok;
    auto worker = vx::platform::foundation::postTaskAndReply(
        owner.token(), [&job, progress](WorkerThread& self) { return job.run(self, *progress); },
        [&ok, succeeded](const auto& result) { ok = succeeded(result); });
    vx::platform::foundation::MainLoop::main().runUntil([&] { return ok.has_value(); }, std::chrono::hours(1));
    return ok.value_or(false);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s zip|unzip|delete NAME\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (!vx::platform::foundation::ApplicationHome::use(
            vx::platform::foundation::ApplicationHome::defaultRoot())) {
        std::fprintf(stderr, "no application home\n");
        return 1;
    }
    const std::string documents = vx::FileOpertion::applicationDocumentsDirectory();
    const std::string item = documents + "/" + argv[2];
    if (!std::filesystem::exists(std::filesystem::symlink_status(item))) {
        std::fprintf(stderr, "no %s\n", item.c_str());
        return 1;
    }
    bool ok = false;
    if (mode == "zip")
        ok = runJob(vx::browser::ZipJob({item}, documents),
                    [](const vx::browser::ZipJob::Result& r) { return r.message == vx::browser::ZipJob::kSucceeded; });
    else if (mode == "unzip")
        ok = runJob(vx::browser::UnzipJob({item}, {documents, true, std::nullopt}),
                    [](const vx::browser::UnzipJob::Result& r) { return r.message == vx::browser::UnzipJob::kSucceeded; });
    else if (mode == "delete")
        ok = runJob(vx::browser::DeleteJob({item}),
                    [](const vx::browser::DeleteJob::Result& r) { return r.failed.empty() && !r.cancelled; });
    else
        return 2;
    return ok ? 0 : 1;
}
