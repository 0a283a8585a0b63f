// Drives the file browser screen's own zip, unzip and delete jobs (worker, progress and all), for
// bench/browser.sh. The item is a name in the documents folder of $VANTORILEX_HOME.
//   bench_browser zip NAME       packs the item into NAME.zip (or the next free name)
//   bench_browser unzip NAME     unpacks the archive into a new folder
//   bench_browser delete NAME    deletes the item
#include "browser/FileManagerController.hpp"
#include "common/FileOpertion.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    namespace ui = vx::platform::ui;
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
    auto& app = ui::Application::sharedApplication();
    auto window = std::make_shared<ui::Window>(app.screenBounds());
    window->makeKeyAndVisible();
    auto screen = std::make_shared<vx::browser::FileManagerController>();
    auto nav = std::make_shared<ui::NavigationController>(screen);
    window->setRootViewController(nav);
    screen->view();
    const std::string item = vx::FileOpertion::applicationDocumentsDirectory() + "/" + argv[2];
    if (!std::filesystem::exists(std::filesystem::symlink_status(item))) {
        std::fprintf(stderr, "no %s\n", item.c_str());
        return 1;
    }
    screen->selectedRows() = {item};
    if (mode == "zip")
        screen->compressFileThread();
    else if (mode == "unzip") {
        screen->setUnzipMode(1);
        screen->decompressFile();
    } else if (mode == "delete")
        screen->deleteAction();
    else
        return 2;
    auto& loop = vx::platform::foundation::MainLoop::main();
    loop.runUntil([&] { return !screen->hasRunningWorkers(); }, std::chrono::hours(1));
    loop.poll();
    const std::string message = screen->lastArchiveMessage();
    return mode == "delete" || message == "ZipSucceefully" || message == "UnZipSucceefully" ? 0 : 1;
}
