/*
 * Sets up the application and keeps its screens for the life of the process. The constructor
 * registers every screen type by name, and later code makes screens from those names.
 * didFinishLaunching wires services into the browser and image layers, starts the Wi-Fi share, and
 * builds the root screens: a transfer screen in a navigation stack, or on tablets a split view
 * with the browser beside it. It then lays the passcode overlay on top. The lifecycle callbacks
 * clear caches and temporary folders, and handleOpenURL moves files delivered to the inbox into
 * the documents folder under a name from FileUtil::getCreateFileName.
 */
#include "AppDelegate.hpp"

#include "BrowserWiring.hpp"
#include "browser/jobs/BatchRename.hpp"

#include "ads/ADNSetup.hpp"
#include "browser/BookMarkController.hpp"
#include "browser/FileManagerController.hpp"
#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/EpubUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/MediaPictureMaker.hpp"
#include "contacts/MultiAlbumPickerController.hpp"
#include "contacts/PhotoLibraryImportStop.hpp"
#include "contacts/PickMultiplePeopleController.hpp"
#include "framework/image/ItemPictures.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/PercentCoding.hpp"
#include "platform/net/URLCache.hpp"
#include "platform/peer/PeerIdentity.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/AboutUsController.hpp"
#include "shell/AutoCloseTimingController.hpp"
#include "shell/HelpCategoryController.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "shell/MyWindow.hpp"
#include "shell/OtherBackgroundController.hpp"
#include "shell/PickFileOrderType.hpp"
#include "shell/PickPlayModeController.hpp"
#include "shell/PickSystemLanguage.hpp"
#include "shell/PlayBackgroundController.hpp"
#include "shell/SettginsLoginPassword.hpp"
#include "shell/SystemSettings.hpp"
#include "transfer/BluetoothController_ipad.hpp"
#include "transfer/BluetoothHistoryController.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"
#include "transfer/CloudDriveHistoryController.hpp"
#include "transfer/FTPPromptSameFileController.hpp"
#include "viewers/ViewerScreens.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace vx {

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

ui::Application& application() {
    return ui::Application::sharedApplication();
}

// The local path a "file:" URL names; nullopt for any other URL, another host or a bad escape.
std::optional<std::string> fileURLPath(std::string_view url) {
    constexpr std::string_view scheme = "file:";
    if (url.size() < scheme.size())
        return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Query and fragment are not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.starts_with("/"))
        return std::nullopt;
    return percentDecode(rest);
}

// Moves an item, across file systems too; a failure leaves the source where it was.
void moveItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    // Only a cross-device failure falls back to copying. Success, or any other rename error, ends
    // here and is not reported to the caller.
    if (!ec || ec != std::errc::cross_device_link)
        return;
    // Links are copied as links rather than followed. On failure, whatever part of the copy was
    // made is removed, so the source stays the only copy.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        fs::remove_all(to, ec);
        return;
    }
    // The source is removed only once the whole copy exists; errors from this removal are not
    // reported.
    fs::remove_all(from, ec);
}

} // namespace

// Every screen type is registered here, before didFinishLaunching or any other code asks
// ScreenRegistry to make one by name; a name that is not registered yields no screen. install is
// paired with uninstall in the destructor.
AppDelegate::AppDelegate(ShareSettings share) : share_(std::move(share)) {
    ADNSetup::install();
    shell::LocalLoginController::registerScreens();
    shell::SettginsLoginPassword::registerScreens();
    shell::PickFileOrderType::registerScreens();
    shell::PickSystemLanguage::registerScreens();
    shell::OtherBackgroundController::registerScreens();
    shell::PlayBackgroundController::registerScreens();
    shell::HelpCategoryController::registerScreens();
    shell::SystemSettings::registerScreens();
    shell::AboutUsController::registerScreens();
    shell::AutoCloseTimingController::registerScreens();
    shell::PickPlayModeController::registerScreens();
    BluetoothController::registerScreens();
    BluetoothPromptSameFileController::registerScreens();
    BluetoothHistoryController::registerScreens();
    FTPPromptSameFileController::registerScreens();
    CloudDriveHistoryController::registerScreens();
    MultiAlbumPickerController::registerScreens();
    browser::FileManagerController::registerScreens();
    browser::BookMarkController::registerScreens();
    PickMultiplePeopleController::registerScreens();
    ViewerScreens::registerScreens();
}

AppDelegate::~AppDelegate() {
    ADNSetup::uninstall();
    // The application's delegate is cleared only when it still points at this object, so a
    // delegate installed later is not disturbed.
    if (application().delegate() == this)
        application().setDelegate(nullptr);
    navController_.reset();
    wifiShareController_.reset();
    // Checking isViewLoaded first keeps the lock view from being loaded just to be removed.
    if (localController_ && localController_->isViewLoaded())
        localController_->view()->removeFromSuperview();
    localController_.reset();
    window_.reset();
}

AppDelegate_ipad::~AppDelegate_ipad() {
    rootNavController_.reset();
    splitViewController_.reset();
}

AppDelegate* AppDelegate::sharedAppDelegate() {
    // Yields null when there is no delegate or when the delegate is of another type.
    return dynamic_cast<AppDelegate*>(application().delegate());
}

bool AppDelegate::didFinishLaunching(ui::Application& app) {
    // Item pictures are made through this hook: the image layer cannot see the media layer itself.
    image::ItemPictures::setPictureMaker(&MediaPictureMaker::shared());
    browser::FileManagerController::setBackgroundImport(&PhotoLibraryImportStop::shared());
    browser::BrowserServices::setShared(&BrowserWiring::shared());
    // A batch rename cut short by a crash is rolled back before anything lists the documents.
    browser::BatchRename::recoverAtStartUp();
    // The share needs none of the screens: it serves from the moment its port is bound, while they
    // are still being built.
    initShare();
    // A window supplied earlier through setWindow is kept; only when there is none is one made the
    // size of the screen.
    if (!window_)
        window_ = std::make_shared<shell::MyWindow>(app.screenBounds());
    makeRootScreens();
    window_->makeKeyAndVisible();
    // initAction calls initShare again; the second call does nothing because the share screen
    // already exists.
    initAction();
    return true;
}

std::filesystem::path AppDelegate::peerIdentityFile() {
    return platform::foundation::ApplicationHome::applicationSupport() / "PeerIdentity.pem";
}

std::shared_ptr<BluetoothController> AppDelegate::makeTransferScreen(std::string_view nibName) {
    // The cast yields null when the name is not registered or makes some other kind of screen, and
    // that null is handed back unchanged.
    auto screen = std::dynamic_pointer_cast<BluetoothController>(ui::ScreenRegistry::shared().make(nibName));
    if (!screen)
        return screen;
    // Opened from the transfer screen, the share screen shows its close button.
    screen->setWifiShareProvider([this]() -> std::shared_ptr<ui::ViewController> {
        if (wifiShareController_)
            wifiShareController_->setIsCancel(true);
        return wifiShareController_;
    });
    screen->transferSession().setContactImporter([](const std::string& path, bool check, bool* exists) {
        return ContactsUtil::vcfFileIntoAddressBook(path, check, exists);
    });
    screen->setContactsFolder([] { return ContactsUtil::getContactsRoot(); });
    // Peer listening is off unless the settings ask for it. An identity source set by the caller
    // wins; otherwise the identity is read from peerIdentityFile, or created there.
    if (share_.listenForPeers)
        screen->startListening(peerIdentitySource_
                                   ? peerIdentitySource_()
                                   : platform::peer::PeerIdentity::loadOrCreate(peerIdentityFile()));
    return screen;
}

void AppDelegate::makeRootScreens() {
    auto transfer = makeTransferScreen(BluetoothController::kNibName);
    navController_ = std::make_shared<ui::NavigationController>(transfer);
    // A raw pointer: navController_ owns the screen.
    transferDelete_ = transfer.get();
    window_->setRootViewController(navController_);
}

void AppDelegate_ipad::makeRootScreens() {
    rootNavController_ = std::make_shared<ui::NavigationController>(
        ui::ScreenRegistry::shared().make(browser::FileManagerController::kNibName));
    auto transfer = makeTransferScreen(BluetoothController::kNibNameTablet);
    // tablet is null when the made screen is not the tablet kind; the split view then gets a null
    // delegate.
    auto* tablet = dynamic_cast<BluetoothController_ipad*>(transfer.get());
    if (transfer)
        transfer->setDelegate(rootNavController_.get()); // where it looks for the open browser
    transferDelete_ = transfer.get();
    navController_ = std::make_shared<ui::NavigationController>(transfer);
    splitViewController_ = std::make_shared<ui::SplitViewController>();
    splitViewController_->setDelegate(tablet);
    splitViewController_->setViewControllers({rootNavController_, navController_});
    // The window's root: it lies below the status bar and turns with the device.
    window_->setRootViewController(splitViewController_);
}

BluetoothController* AppDelegate::getBluetoothController() const {
    // The transfer screen is the root of navController_ on both phones and tablets, so the front
    // of the stack is checked; null when there is no stack or it is empty.
    if (!navController_ || navController_->viewControllers().empty())
        return nullptr;
    return dynamic_cast<BluetoothController*>(navController_->viewControllers().front().get());
}

void AppDelegate::initAction() {
    // The passcode overlay goes up first, before the cache is reset and the share screen is
    // checked.
    isSecurity();
    setShareWebViewCache();
    initShare();
}

void AppDelegate::initShare() {
    // Runs once: repeated calls keep the existing share screen. Per the header its server starts
    // with it, so a second one would bind the same port.
    if (!wifiShareController_) {
        wifiShareController_ = makeShareScreen();
        wifiShareController_->setIsCancel(true);
    }
}

std::unique_ptr<FileShareController> AppDelegate::makeShareScreen() const {
    // The virtual makeShareScreen lets the tablet delegate make its own share screen. All four
    // share settings pass straight through.
    return std::make_unique<FileShareController>("FileShareController", share_.port, share_.interface,
                                                 share_.publish);
}

std::unique_ptr<FileShareController> AppDelegate_ipad::makeShareScreen() const {
    return std::make_unique<FileShareController_ipad>(share_.port, share_.interface, share_.publish);
}

std::shared_ptr<ui::ViewController> AppDelegate::createFileManagerController() const {
    // Picks the tablet or phone interface-file name. The result is empty when the registry knows
    // neither name.
    return ui::ScreenRegistry::shared().make(application().isPad() ? "FileManagerController~ipad"
                                                                   : "FileManagerController");
}

std::shared_ptr<ui::ViewController> AppDelegate::createFileShareController() const {
    return ui::ScreenRegistry::shared().make("FileShareController");
}

std::shared_ptr<ui::ViewController> AppDelegate::createSystemSettingsController() const {
    return ui::ScreenRegistry::shared().make(application().isPad() ? "SystemSettings~ipad"
                                                                   : "SystemSettings");
}

// Besides answering, this makes the passcode screen as a side effect whenever a non-empty passcode
// is stored.
bool AppDelegate::checkPassword() {
    // An empty value (left by an older store) means no passcode, as an absent one does.
    const auto stored = LoginPasswordUtil::getLocalPassword();
    if (!stored || stored->empty())
        return false;
    createLoginController();
    return true;
}

void AppDelegate::createLoginController() {
    // Repeated calls keep the existing passcode screen.
    if (localController_)
        return;
    const std::string_view name = application().isPad() ? shell::LocalLoginController::kNibNameTablet
                                                        : shell::LocalLoginController::kNibName;
    localController_ =
        std::dynamic_pointer_cast<shell::LocalLoginController>(ui::ScreenRegistry::shared().make(name));
    // Null when the registry makes no screen of this type. Callers then find no localController_
    // and show no overlay.
    if (localController_)
        localController_->setDelegate(this);
}

void AppDelegate::isSecurity() {
    if (!checkPassword() || !localController_)
        return;
    ui::Window* window = application().keyWindow();
    // Falls back to the first window when none is key, which can be the case early in launch.
    if (!window && !application().windows().empty())
        window = application().windows().front().get();
    if (!window)
        return;
    const auto& lockView = localController_->view();
    lockView->setFrame(screenFrame());
    lockView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The window's topmost layer: over modal screens, popovers, alerts and sheets, which then take no
    // touches while it is up.
    const bool appearing = lockView->superview() != window;
    if (appearing)
        localController_->beginAppearance(true, false);
    window->addSubviewInLayer(lockView, ui::WindowLayer::Lock);
    if (appearing)
        localController_->endAppearance();
}

void AppDelegate::removeSecurity() {
    if (!localController_)
        return;
    // When the screen itself is the caller (its Login button), it keeps itself alive until it returns.
    const auto screen = std::move(localController_);
    localController_.reset();
    // A view never loaded was never shown, so it gets no disappearance calls.
    if (screen->isViewLoaded()) {
        screen->beginAppearance(false, false);
        screen->view()->removeFromSuperview();
        screen->endAppearance();
    }
    screen->setDelegate(nullptr);
}

void AppDelegate::loginWithPassword() {
    // A correct passcode only needs the overlay taken down; nothing else is reset.
    removeSecurity();
}

ui::Rect AppDelegate::screenFrame() {
    ui::Rect frame = application().screenBounds();
    const auto orientation = application().statusBarOrientation();
    // Example: bounds of 0,0 at 320×480 with the status bar in either landscape turn become 0,0 at
    // 480×320. Portrait orientations keep the bounds as they are.
    if (orientation == ui::InterfaceOrientation::LandscapeLeft ||
        orientation == ui::InterfaceOrientation::LandscapeRight)
        frame = {frame.x(), frame.y(), frame.height(), frame.width()};
    return frame;
}

void AppDelegate::setShareWebViewCache() {
    // A new cache replaces the shared one on each call, that is, at launch and on every return to
    // the foreground.
    platform::net::URLCache::setSharedURLCache(
        std::make_shared<platform::net::URLCache>(0, 0, std::string()));
}

void AppDelegate::saveStateWhenTerminate() {
    FileOpertion::removeTempDirectory();
}

void AppDelegate::exitCurrentApplication() {
    // Temporary files go before the process exits with status 0.
    saveStateWhenTerminate();
    application().exit(0);
}

bool AppDelegate::handleOpenURL(ui::Application&, const std::string& url) {
    const auto path = fileURLPath(url);
    // Every outcome answers true, including URLs that are refused.
    if (!path)
        return true;
    // Only the name of what was delivered counts: the copy lands in the documents folder itself.
    const std::string name = FileUtil::getFileName(*path);
    // A name that is empty or only a dot, dots or a slash could put the copy at the documents
    // folder or above it, so such deliveries are dropped.
    if (name.empty() || name == "." || name == ".." || name == "/")
        return true;
    const std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty())
        return true;
    const fs::path inbox = fs::path(documents) / kInboxFolder;
    // Only a regular file lying in the inbox itself is taken in: any other path would move the user's
    // files (or, through a link, what it points at) into the folder the share serves.
    std::error_code ec;
    // Normalizing first catches a path like "/D/Inbox/../x", which becomes "/D/x" with parent "/D"
    // and is refused. symlink_status reports a link as a link rather than as what it points at, so
    // links fail the regular-file test.
    const fs::path delivered = fs::path(*path).lexically_normal();
    if (delivered.parent_path() != inbox.lexically_normal() ||
        fs::symlink_status(delivered, ec).type() != fs::file_type::regular) {
        ui::AlertView::create(
            {}, "\"" + name + "\" was not opened: only files handed over to Vantorilex are taken in.",
            nullptr, "OK")
            ->show();
        return true;
    }
    const std::string extension = FileUtil::getFileExtension(name);
    // The "- 1" drops the dot before the extension: "report.pdf" with extension "pdf" gives the
    // stem "report". A name with no extension is its own stem.
    const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    const std::string target = FileUtil::getCreateFileName(documents, stem, extension);
    moveItem(delivered, target);

    // The inbox is removed only once nothing is left in it, counted by getFilesNumberInFolder with
    // true as its second argument.
    if (CommonUtil::getFilesNumberInFolder(inbox.string(), true, nullptr) == 0)
        fs::remove(inbox, ec); // only ever an empty folder
    return true;
}

void AppDelegate::applicationDidEnterBackground(ui::Application&) {
    // The overlay is only resized here, not added. checkPassword makes the screen if a passcode
    // was stored since launch.
    if (checkPassword() && localController_)
        localController_->view()->setFrame(screenFrame());
    // The EPUB time cache is cleared only when the encoding cache's removal returns true. The EPUB
    // folders are cleared every time.
    if (EncodingUtil::removeMoreTimeCache())
        EpubUtil::removeMoreTimeCache();
    EpubUtil::removeCacheEpubFolders();
    saveStateWhenTerminate();
}

void AppDelegate::applicationWillEnterForeground(ui::Application&) {
    setShareWebViewCache();
    // On every return to the foreground the web cache is replaced and the passcode file is
    // checked.
    FileManagerUtil::checkPasswordFileIsExists();
}

void AppDelegate::applicationWillTerminate(ui::Application&) {
    saveStateWhenTerminate();
    // Beyond what going to the background clears, the end also removes the system temporary folder
    // and the file-image cache.
    FileOpertion::removeSystemTempDirectory();
    FileManagerUtil::removeFileImageLocalCache();
}

void AppDelegate::navigationController(ui::NavigationController& navigation, ui::ViewController& screen,
                                       bool) {
    // A prefix match, so interface-file names that begin this way, such as with a device suffix,
    // get the PDF bar too.
    if (screen.nibName().starts_with("PDFViewScrollController")) {
        navigation.setBarTranslucent(true);
        navigation.setBarStyle(1);
        return;
    }
    navigation.setBarStyle(0);
    navigation.setBarTranslucent(false);
}

} // namespace vx
