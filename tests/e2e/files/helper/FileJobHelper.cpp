// Runs one of the browser's file jobs in a home of its own, as the program runs it, and can stop in
// the middle of it so that a test can kill the process there:
//
//   vx_file_job_helper HOME HOLD KIND DESTINATION ITEM...
//
// KIND is copy, move, zip, unzip or import. With HOLD above 0 the job stops once its progress has
// reached HOLD (bytes for copy, zip and unzip; entries walked for import), says "held" on standard
// output and waits for standard input to end. Otherwise it runs to its end and says "done".
#include "browser/jobs/JobProgress.hpp"
#include "browser/jobs/OutsideImport.hpp"
#include "browser/jobs/PasteJob.hpp"
#include "browser/jobs/UnzipJob.hpp"
#include "browser/jobs/ZipJob.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace vx;
using platform::foundation::WorkerThread;

[[noreturn]] void holdHere() {
    static const char said[] = "held\n";
    (void)::write(1, said, sizeof said - 1);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    ::_exit(3);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s HOME HOLD KIND DESTINATION ITEM...\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!platform::foundation::ApplicationHome::use(argv[1], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::uint64_t hold = std::stoull(argv[2]);
    const std::string kind = argv[3];
    const std::string destination = argv[4];
    const std::vector<std::string> items(argv + 5, argv + argc);

    browser::JobProgress progress;
    progress.onChange([&progress, hold] {
        if (hold > 0 && progress.done() >= hold)
            holdHere();
    });
    bool ran = true;
    auto worker = WorkerThread::start([&](WorkerThread& self) {
        if (kind == "copy" || kind == "move") {
            browser::PasteJob(items, destination, kind == "copy").run(self, progress);
        } else if (kind == "zip") {
            browser::ZipJob(items, destination).run(self, progress);
        } else if (kind == "unzip") {
            browser::UnzipJob(items, {destination, false, std::nullopt}).run(self, progress);
        } else if (kind == "import") {
            std::vector<std::filesystem::path> paths(items.begin(), items.end());
            std::atomic<std::uint64_t> walked{0};
            browser::OutsideImport::copyInto(paths, destination, [&walked, hold] {
                if (hold > 0 && ++walked >= hold)
                    holdHere();
                return false;
            });
        } else {
            ran = false;
        }
    });
    worker->join();
    if (!ran) {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    std::printf("done\n");
    return 0;
}
