// The transfer screen's side of a transfer: starting sends, the same-file question, progress, cancel and
// the end as its TransferSession tells them.
#include "transfer/BluetoothController.hpp"

#include "common/FileUtil.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace vx {

namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::foundation::localizedString;
using platform::foundation::MainLoop;
using platform::foundation::WorkerThread;

void BluetoothController::later(std::function<void()> work) {
    MainLoop::main().post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

// ---- sending ----

void BluetoothController::startUploadFiles(const std::vector<std::string>& paths) {
    dismissPopover();
    if (paths.empty())
        return;
    cancelThread();
    startAnimating();
    setEditItemOrCancelItem();
    const std::string parent = getDelegateFullPath();
    const std::uint64_t generation = workerGeneration_;
    // Walking a large tree takes a while: off the main loop, the result handed back to it.
    currentThread_ = WorkerThread::start(
        [this, paths, parent, generation](WorkerThread& worker) {
            std::vector<std::string> queue = paths;
            std::uint64_t total = 0;
            const auto below = FileUtil::subpathsFullPathAtPaths(paths, total);
            queue.insert(queue.end(), below.begin(), below.end());
            if (worker.isCancelled())
                return;
            later([this, queue = std::move(queue), total, parent, generation] {
                if (generation != workerGeneration_ || isCancelSending())
                    return;
                startUpload(queue, BluetoothData::kTypeFile, parent, total);
            });
        },
        "transfer");
}

void BluetoothController::startUpload(const std::vector<std::string>& paths, std::int32_t type,
                                      const std::string& parent, std::uint64_t total,
                                      std::vector<std::string> ownTemporary) {
    session_.startUpload(paths, type, parent, total, std::move(ownTemporary));
}

void BluetoothController::cancelThread() {
    ++workerGeneration_;
    if (!currentThread_)
        return;
    // Not joined here: an export may be waiting for the main loop. Its result is dropped by the
    // generation check; the thread is joined once finished, or when the screen goes.
    currentThread_->cancel();
    retiredThreads_.push_back(std::move(currentThread_));
    std::erase_if(retiredThreads_, [](const auto& thread) { return thread->isFinished(); });
}

// ---- photos and contacts ----

void BluetoothController::multiImagePickerController(
    MultiImagePickerController&, const std::vector<std::shared_ptr<platform::photos::Asset>>& assets) {
    dismissPopover();
    if (assets.empty()) {
        eimagePickerController_.reset();
        return;
    }
    importPhotos(assets);
}

void BluetoothController::multiImagePickerControllerDidCancel(MultiImagePickerController&) {
    dismissPopover();
    eimagePickerController_.reset();
}

void BluetoothController::importPhotos(std::vector<std::shared_ptr<platform::photos::Asset>> assets) {
    cancelThread();
    session_.prepare(BluetoothData::kTypePhoto, UAudioCommonUtil::getPhotosFileSize(assets),
                     localizedString("Loading..."));
    startAnimating();
    setEditItemOrCancelItem();
    displayAnimatingText(std::nullopt);
    // A folder of this transfer's own in the private temporary folder, removed when it ends.
    static std::uint64_t exports = 0;
    const std::string folder = (platform::foundation::ApplicationHome::tmp() /
                                ("photos-" + std::to_string(++exports) + "-" + std::to_string(::getpid())))
                                   .string();
    const std::uint64_t generation = workerGeneration_;
    currentThread_ = WorkerThread::start(
        [this, assets = std::move(assets), folder, generation](WorkerThread& worker) {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            auto paths = UPickPhotoUtil::exportAssetsFromLibrary(assets, folder, nullptr);
            const bool cancelled = worker.isCancelled();
            std::uint64_t total = 0;
            for (const auto& path : paths)
                total += fs::file_size(path, ignored);
            later([this, paths = std::move(paths), folder, total, generation, cancelled] {
                eimagePickerController_.reset();
                if (cancelled || generation != workerGeneration_ || paths.empty() || isCancelSending()) {
                    std::error_code ignored;
                    fs::remove_all(folder, ignored);
                    stopAnimating();
                    return;
                }
                startUpload(paths, BluetoothData::kTypePhoto, folder, total, {folder});
            });
        },
        "transfer photos");
}

bool BluetoothController::PickMultiplePeopleControllerFinished(
    const std::vector<platform::addressbook::RecordRef>& people) {
    if (people.empty() || !checkBluetoothStatus())
        return false;
    startUploadAddressBookMain(people);
    return true;
}

void BluetoothController::startUploadAddressBookMain(std::vector<platform::addressbook::RecordRef> people) {
    cancelThread();
    startAnimating();
    setEditItemOrCancelItem();
    const std::string parent = getDelegateFullPath();
    const std::uint64_t generation = workerGeneration_;
    currentThread_ = WorkerThread::start(
        [this, people = std::move(people), parent, generation](WorkerThread&) {
            auto paths = ContactsUtil::personToFiles(people, nullptr);
            const std::uint64_t total = FileUtil::getFileSizeFiles(paths);
            later([this, paths = std::move(paths), parent, total, generation] {
                if (modalViewController())
                    dismissModalViewControllerAnimated(true);
                if (generation != workerGeneration_ || paths.empty() || isCancelSending()) {
                    for (const auto& path : paths) {
                        std::error_code ignored;
                        fs::remove(path, ignored);
                    }
                    stopAnimating();
                    return;
                }
                startUpload(paths, BluetoothData::kTypeContact, parent, total, paths);
            });
        },
        "transfer contacts");
}

// ---- what the session tells ----

void BluetoothController::parserReceiveData(const platform::peer::Bytes& data) {
    session_.parserReceiveData(data);
}

std::string BluetoothController::receiveFolder(std::int32_t kind) {
    return kind == BluetoothData::kTypeContact ? contactsFolder() : getDelegateFullPath();
}

void BluetoothController::transferStarted(bool receiving) {
    startAnimating();
    if (receiving) {
        // Whatever was open gives way to the transfer; a question left from before is void.
        prompt_.reset();
        if (popover_ || modalViewController())
            dismissPopover(false);
    }
    setEditItemOrCancelItem();
    updateAnimating(localizedString(receiving ? "Receiving" : "Sending"));
    if (!receiving)
        return;
    // Arriving files trigger no listing reloads: the browser watches again when the transfer ends.
    currentFileManager_ = getFileManager();
    if (currentFileManager_)
        currentFileManager_->clearWatcher();
}

void BluetoothController::sameFileQuestion(const std::string& relativePath, std::int32_t) {
    openSameFileController(relativePath);
}

void BluetoothController::transferFinished(const std::string& words) {
    stopSending();
    if (!words.empty())
        showMessage(words);
}

void BluetoothController::openSameFileController(const std::string& relativePath) {
    if (modalViewController())
        dismissModalViewControllerAnimated(false);
    auto screen = ui::ScreenRegistry::shared().make(std::string(kPromptNibName));
    auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(screen.get());
    if (!prompt)
        return;
    if (session_.receiveKind() == BluetoothData::kTypeContact)
        prompt->setRemoveValues({std::begin(BluetoothPromptSameFileController::kRemoveForContact),
                                 std::end(BluetoothPromptSameFileController::kRemoveForContact)});
    else
        prompt->setRemoveValues({std::begin(BluetoothPromptSameFileController::kRemoveForFile),
                                 std::end(BluetoothPromptSameFileController::kRemoveForFile)});
    prompt->setFilepath(relativePath);
    prompt->setDelegate(this);
    prompt_ = screen;
    pushViewController(std::make_shared<ui::NavigationController>(screen), nullptr);
}

void BluetoothController::selectedIndex(int index, std::optional<std::int32_t> value, bool isApplyToAll) {
    if (!prompt_)
        return;
    prompt_.reset();
    if (index < 0 || !value) {
        dismissPopover();
        cancelAction();
        return;
    }
    dismissPopover();
    if (popover_)
        popover_.reset();
    session_.answerSameFile(*value, isApplyToAll);
}

// ---- progress, cancel, end ----

std::string BluetoothController::progressText() const {
    const std::uint64_t total = session_.totalBytes();
    float percent = total == 0 ? 0.0f
                               : static_cast<float>(static_cast<double>(session_.currentOffset()) /
                                                    static_cast<double>(total) * 100.0);
    percent = std::min(percent, 100.0f);
    char number[32];
    std::snprintf(number, sizeof number, "%.1f%%...", static_cast<double>(percent));
    return number;
}

void BluetoothController::displayAnimatingText(const std::optional<std::string>& text) {
    using Clock = std::chrono::steady_clock;
    // Called for every packet: the words are put together only when they are shown.
    progressPending_ = text;
    if (progressPosted_)
        return;
    progressPosted_ = true;
    const std::uint64_t generation = progressGeneration_;
    const auto wait = std::max(Clock::duration::zero(), progressShownAt_ + kProgressInterval - Clock::now());
    auto show = [this, generation] {
        if (generation != progressGeneration_)
            return;
        progressPosted_ = false;
        progressShownAt_ = Clock::now();
        ++progressShown_;
        const auto pending = std::exchange(progressPending_, std::nullopt);
        updateAnimatingThread(progressText() + pending.value_or(session_.operationName()));
    };
    if (wait == Clock::duration::zero()) {
        show();
        return;
    }
    platform::foundation::Timer::scheduled(wait, false, [alive = std::weak_ptr<int>(alive_), show](auto&) {
        if (alive.lock())
            show();
    });
}

void BluetoothController::dropPendingProgress() {
    ++progressGeneration_;
    progressPosted_ = false;
    progressPending_.reset();
}

void BluetoothController::progressFinished(std::uint64_t bytes) {
    session_.addProgress(bytes);
    displayAnimatingText(std::string());
}

void BluetoothController::cancelAction() {
    if (navigationItem().rightBarButtonItem() != listOrCancelButton_)
        return;
    cancelThread();
    session_.cancel();
}

void BluetoothController::stopSending() {
    if (isReceiving() && currentFileManager_) {
        currentFileManager_->removeAllDownloadIcons();
        currentFileManager_->loadWatcher();
        currentFileManager_->reloadData();
    }
    currentFileManager_ = nullptr;
    if (isBusy())
        ++transfersEnded_;
    // A photo export or vCard writer still running belongs to the transfer that ends here.
    if (currentThread_ && !currentThread_->isFinished())
        cancelThread();
    session_.stop();
    if (prompt_) {
        prompt_.reset();
        dismissPopover();
    }
    // The throttle may hold a figure of this transfer for up to half a second: shown after the end,
    // it would leave the ended transfer's percentage in the box, or show it in the next one's.
    dropPendingProgress();
    stopAnimating();
}

} // namespace vx
