// The named screens drawn without a display and compared with their stored pictures
// (tests/app/screens/*.png). A picture that differs is written beside the build's tests for review;
// VX_UPDATE_SCREENS=1 stores the new pictures instead (look at each before committing it).

#include "AppDelegate.hpp"

#include "browser/FileManagerController.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "render/WindowRenderer.hpp"
#include "shell/SystemSettings.hpp"
#include "support/PinnedFonts.hpp"
#include "support/TempHome.hpp"
#include "transfer/BluetoothController.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vx {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

class ScreenPicturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tests::pinFonts(); }
    void SetUp() override {
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        app().reset();
        loop().useTestClock(true);
        render::installRenderer();
        ui::StatusBar::setFixedTime("9:41");
        makeDocuments();
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        ui::ActionSheet::dismissAll();
        delegate.reset();
        app().reset();
        loop().cancelAllTimers();
        loop().poll();
        loop().useTestClock(false);
        ui::StatusBar::setFixedTime({});
        ui::TextMeasurer::resetFunction();
        platform::graphics::Image::setNamedImageProvider({});
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }
    static platform::foundation::MainLoop& loop() { return platform::foundation::MainLoop::main(); }

    // Folders and files of several scripts and lengths, all dated alike so that pictures keep.
    void makeDocuments() {
        const fs::path docs = home.documents();
        for (const char* folder : {"Holiday photos", "文档", "Café menus"})
            fs::create_directories(docs / folder);
        const std::pair<const char*, std::size_t> files[] = {
            {"notes.txt", 1200},
            {"résumé.pdf", 48000},
            {"照片备份说明.txt", 300},
            {"A very long file name that cannot fit on one line of the phone screen.zip", 2500000},
        };
        for (const auto& [name, size] : files) {
            std::ofstream(docs / name) << std::string(size, 'x');
        }
        // 14 March 2024, 10:30 UTC.
        const auto when =
            std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1710412200)));
        for (const auto& entry : fs::directory_iterator(docs))
            fs::last_write_time(entry.path(), when);
    }

    template <class Delegate = AppDelegate> Delegate& launch() {
        auto made = std::make_unique<Delegate>(AppShareSettings{0, std::string("127.0.0.1"), false});
        Delegate& ref = *made;
        delegate = std::move(made);
        app().setDelegate(delegate.get());
        EXPECT_TRUE(app().finishLaunching());
        settle();
        return ref;
    }

    // Runs the loop until the browsers on screen have listed their folders.
    void settle() {
        loop().poll();
        std::function<bool(ui::View&)> busy = [&](ui::View&) { return false; };
        ASSERT_TRUE(loop().runUntil(
            [&] {
                for (auto* screen : browsers())
                    if (screen->hasRunningWorkers())
                        return false;
                return true;
            },
            std::chrono::seconds(60)));
        loop().poll();
    }

    std::vector<browser::FileManagerController*> browsers() const {
        std::vector<browser::FileManagerController*> out;
        std::function<void(ui::ViewController*)> visit = [&](ui::ViewController* c) {
            if (!c)
                return;
            if (auto* b = dynamic_cast<browser::FileManagerController*>(c))
                out.push_back(b);
            if (auto* nav = dynamic_cast<ui::NavigationController*>(c))
                for (auto& child : nav->viewControllers())
                    visit(child.get());
            for (auto* child : c->childControllers())
                visit(child);
            visit(c->modalViewController().get());
        };
        if (delegate && delegate->window())
            visit(delegate->window()->rootViewController().get());
        if (delegate && delegate->navController())
            visit(delegate->navController().get());
        return out;
    }

    // Draws the key window and compares it with the stored picture of that name.
    void expectPicture(const std::string& name) {
        ui::Window* window = app().keyWindow();
        ASSERT_NE(window, nullptr);
        const auto actual = render::renderWindow(*window, 1);
        ASSERT_TRUE(actual);
        const fs::path stored = fs::path(VX_SOURCE_DIR) / "tests/app/screens" / (name + ".png");
        const char* update = std::getenv("VX_UPDATE_SCREENS");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(actual->writeToFile(stored));
            return;
        }
        const auto expected = platform::graphics::Image::fromFile(stored);
        ASSERT_TRUE(expected) << "no stored picture " << stored;
        const fs::path review = fs::path(VX_BINARY_DIR) / "screens" / (name + ".png");
        ASSERT_EQ(expected->pixelWidth(), actual->pixelWidth()) << name;
        ASSERT_EQ(expected->pixelHeight(), actual->pixelHeight()) << name;
        // A small per-channel tolerance on nearly every pixel: text may land a shade apart.
        const auto a = actual->withAlpha()->pixels(), e = expected->withAlpha()->pixels();
        std::size_t off = 0;
        for (std::size_t i = 0; i + 3 < a.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(int(a[i + c]) - int(e[i + c])) > 24) {
                    ++off;
                    break;
                }
        const std::size_t pixels = a.size() / 4;
        if (off * 1000 > pixels * 5) {
            fs::create_directories(review.parent_path());
            actual->writeToFile(review);
        }
        EXPECT_LE(off * 1000, pixels * 5)
            << name << ": " << off << " of " << pixels << " pixels differ; this run's picture: " << review;
    }

    tests::TempHome home;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ScreenPicturesTest, PhoneTransferScreen) {
    launch();
    expectPicture("phone-transfer");
}

TEST_F(ScreenPicturesTest, PhoneFileBrowserAndItsEditMode) {
    auto& d = launch();
    auto* transfer = d.getBluetoothController();
    ASSERT_NE(transfer, nullptr);
    transfer->openFileManager();
    settle();
    auto found = browsers();
    ASSERT_FALSE(found.empty());
    expectPicture("phone-browser");

    auto* screen = found.front();
    screen->setEditing(true, false);
    auto table = screen->defaultTable();
    ASSERT_TRUE(table);
    table->tapRow({1, 0}); // "Café menus"
    table->tapRow({3, 0}); // "notes.txt"
    ASSERT_EQ(table->numberOfRows(3), 1);
    settle();
    expectPicture("phone-browser-editing");
}

TEST_F(ScreenPicturesTest, TabletLandscapeSplitView) {
    app().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    launch<AppDelegate_ipad>();
    app().setScreenSize({1024, 768});
    settle();
    expectPicture("tablet-landscape");
}

TEST_F(ScreenPicturesTest, PasswordAlertWithItsKeyboard) {
    auto& d = launch();
    d.getBluetoothController()->openFileManager();
    settle();
    auto found = browsers();
    ASSERT_FALSE(found.empty());
    found.front()->openCheckPasswordAlert(1, (home.documents() / "résumé.pdf").string());
    ASSERT_TRUE(app().isKeyboardShown());
    expectPicture("password-alert");
}

TEST_F(ScreenPicturesTest, SettingsScreenAndItsActionSheet) {
    auto& d = launch();
    auto settings = std::dynamic_pointer_cast<shell::SystemSettings>(d.createSystemSettingsController());
    ASSERT_TRUE(settings);
    d.navController()->pushViewController(settings, false);
    settle();
    expectPicture("settings");
    settings->exitApp(nullptr);
    ASSERT_TRUE(ui::ActionSheet::frontSheet());
    expectPicture("action-sheet");
}

} // namespace
} // namespace vx
