#pragma once

#include "platform/graphics/Geometry.hpp"
#include "platform/ui/ApplicationDelegate.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/Window.hpp"
#include "shell/BluetoothTransferDelegate.hpp"
#include "shell/IAppDelegate.hpp"
#include "shell/ILocalLogin.hpp"
#include "shell/LocalLoginController.hpp"
#include "transfer/BluetoothController.hpp"
#include "wifishare/FileShareController.hpp"
#include "wifishare/WiFiShare.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx {

// Where the Wi-Fi share screen's server listens (tests pick a free loopback port, unpublished).
struct AppShareSettings {
    std::uint16_t port = WiFiShare::kDefaultPort;
    std::optional<std::string> interface;
    bool publish = true;
    // The transfer screen listens for peers from start-up with this device's stored identity.
    bool listenForPeers = false;
};

// The application's delegate: it keeps the shared screens for the life of the process, lays the
// passcode screen over the window while a passcode is stored, takes in documents other
// applications hand over, and cleans up on the way to the background, back and at the end.
class AppDelegate : public platform::ui::ApplicationDelegate,
                    public shell::IAppDelegate,
                    public shell::ILocalLogin {
public:
    using ShareSettings = AppShareSettings;

    AppDelegate() : AppDelegate(ShareSettings{}) {}
    explicit AppDelegate(ShareSettings share);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The application's delegate when it is one of these; null otherwise.
    static AppDelegate* sharedAppDelegate();
    // Where this device's peer identity is kept.
    static std::filesystem::path peerIdentityFile();
    using PeerIdentitySource = std::function<std::shared_ptr<const platform::peer::PeerIdentity>()>;
    // Gives the identity when it is read (or made) elsewhere; without one it is read where needed.
    void setPeerIdentitySource(PeerIdentitySource source) { peerIdentitySource_ = std::move(source); }

    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<platform::ui::Window> window) { window_ = std::move(window); }
    const std::shared_ptr<shell::LocalLoginController>& localController() const { return localController_; }
    const std::shared_ptr<platform::ui::NavigationController>& navController() const {
        return navController_;
    }
    FileShareController* wifiShareController() const { return wifiShareController_.get(); }
    platform::ui::NavigationController* getCurrentNavigationController() const {
        return navController_.get();
    }
    // The transfer screen as the browser sees it; the navigation stack keeps it alive.
    shell::BluetoothTransferDelegate* transferDelete() const override { return transferDelete_; }
    void setTransferDelete(shell::BluetoothTransferDelegate* screen) { transferDelete_ = screen; }
    // The first screen of the navigation stack when it is the transfer screen.
    BluetoothController* getBluetoothController() const;

    // Kept for callers that ask; nothing of the kind exists in this application.
    platform::ui::ViewController* getFileManagerController() const { return nullptr; }
    std::optional<std::string> getFileExplorePwdPath() const { return std::nullopt; }
    std::optional<std::string> getFileExplorePassword() const { return std::nullopt; }

    // New screens the caller owns, made by interface-file name; empty while no such screen is known.
    std::shared_ptr<platform::ui::ViewController> createFileManagerController() const;
    std::shared_ptr<platform::ui::ViewController> createFileShareController() const;
    std::shared_ptr<platform::ui::ViewController> createSystemSettingsController() const;

    // ApplicationDelegate
    bool didFinishLaunching(platform::ui::Application& application) override;
    bool handleOpenURL(platform::ui::Application& application, const std::string& url) override;
    void applicationDidEnterBackground(platform::ui::Application& application) override;
    void applicationWillEnterForeground(platform::ui::Application& application) override;
    void applicationWillTerminate(platform::ui::Application& application) override;

    void initAction();
    // Makes the share screen, whose server starts with it.
    void initShare();

    // The passcode overlay.
    void isSecurity() override;
    void removeSecurity();
    bool checkPassword();
    void createLoginController();
    void loginWithPassword() override;
    // The screen's bounds, width and height swapped while the status bar lies in landscape.
    static platform::ui::Rect screenFrame();

    // A shared URL cache that keeps nothing, in memory or on disk.
    static void setShareWebViewCache();
    // Removes the private temporary folder.
    static void saveStateWhenTerminate();
    void exitCurrentApplication() override;

    // PDF reader screens get a translucent black bar; every other screen the default opaque bar.
    void navigationController(platform::ui::NavigationController& navigation,
                              platform::ui::ViewController& screen, bool animated);

    // The documents folder's folder into which other applications deliver files.
    static constexpr std::string_view kInboxFolder = "Inbox";

protected:
    // Makes the Wi-Fi share screen for this device.
    virtual std::unique_ptr<FileShareController> makeShareScreen() const;
    // Builds the root screens and puts them into the window.
    virtual void makeRootScreens();
    // The transfer screen made from its interface file, able to open the Wi-Fi share screen.
    std::shared_ptr<BluetoothController> makeTransferScreen(std::string_view nibName);

    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<shell::LocalLoginController> localController_;
    std::shared_ptr<platform::ui::NavigationController> navController_;
    std::shared_ptr<FileShareController> wifiShareController_;
    shell::BluetoothTransferDelegate* transferDelete_ = nullptr;
    ShareSettings share_;
    PeerIdentitySource peerIdentitySource_;
};

// The tablet's delegate: a split view with the file browser on the left and the transfer screen on
// the right, once those screens exist.
class AppDelegate_ipad : public AppDelegate {
public:
    using AppDelegate::AppDelegate;
    ~AppDelegate_ipad() override;

    const std::shared_ptr<platform::ui::SplitViewController>& splitViewController() const {
        return splitViewController_;
    }
    const std::shared_ptr<platform::ui::NavigationController>& rootNavController() const {
        return rootNavController_;
    }

protected:
    std::unique_ptr<FileShareController> makeShareScreen() const override;
    void makeRootScreens() override;

private:
    std::shared_ptr<platform::ui::SplitViewController> splitViewController_;
    std::shared_ptr<platform::ui::NavigationController> rootNavController_;
};

} // namespace vx
