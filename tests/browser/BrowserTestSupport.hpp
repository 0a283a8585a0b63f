/*
 * Provides the base fixture for these tests. It holds a TempHome, resets the shared application,
 * creates the documents folder, and makes a key window sized to the screen bounds. Helpers build
 * paths under the documents folder and create files and folders together with any missing parents.
 * TearDown cancels timers, runs what is already queued and dismisses alerts before it drops the
 * window and resets the application again. namesOf reduces paths, or sections of paths, to their
 * last components.
 */
#pragma once

#include "common/FileOpertion.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx::tests {

// A private home whose documents folder the test fills, and a phone application with a window.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        app().reset();
        // create_directories also makes any missing parents, and it does nothing if the folder
        // already exists.
        std::filesystem::create_directories(docs());
        window = std::make_shared<platform::ui::Window>(app().screenBounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Timers are cancelled before the poll so that none of them fires during it; the poll then
        // runs only what is already queued.
        loop().cancelAllTimers();
        loop().poll();
        platform::ui::AlertView::dismissAll();
        window.reset();
        app().reset();
    }
    static platform::ui::Application& app() { return platform::ui::Application::sharedApplication(); }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }

    std::string docs() const { return FileOpertion::applicationDocumentsDirectory(); }
    std::string doc(const std::string& relative) const { return docs() + "/" + relative; }
    // Missing parent folders are created first. The content is then written in binary, truncating
    // any existing file, and the full path is returned. Leaving out the content makes an empty
    // file.
    std::string file(const std::string& relative, const std::string& content = {}) const {
        const auto path = doc(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string folder(const std::string& relative) const {
        const auto path = doc(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    static bool exists(const std::string& path) {
        std::error_code ec;
        // symlink_status makes a dangling link count as existing. Errors come back through the
        // error code and yield false instead of throwing.
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }

    TempHome home;
    std::shared_ptr<platform::ui::Window> window;
};

// The names (last components) of a list of paths.
inline std::vector<std::string> namesOf(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths)
        names.push_back(std::filesystem::path(path).filename().string());
    return names;
}

// The section structure is kept, with one list of names per section, and empty sections stay
// empty.
inline std::vector<std::vector<std::string>> namesOf(const std::vector<std::vector<std::string>>& sections) {
    std::vector<std::vector<std::string>> names;
    for (const auto& section : sections)
        names.push_back(namesOf(section));
    return names;
}

} // namespace vx::tests
