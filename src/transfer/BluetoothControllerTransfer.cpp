// The transfer engine of the transfer screen: sending, receiving, progress, cancel, history.
#include "transfer/BluetoothController.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/FileUtil.hpp"
#include "common/ItemNameProblem.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/MultiImagePickerController.hpp"
#include "contacts/UAudioCommonUtil.hpp"
#include "contacts/UPickPhotoUtil.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/ShownText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "transfer/BluetoothPacket.hpp"
#include "transfer/BluetoothPromptSameFileController.hpp"
#include "transfer/BluetoothUtil.hpp"
#include "transfer/ItemFailure.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace vx {

namespace ui = platform::ui;
namespace fs = std::filesystem;
using platform::foundation::localizedString;
using platform::foundation::LogLevel;
using platform::foundation::MainLoop;
using platform::foundation::Value;
using platform::foundation::WorkerThread;

namespace {

constexpr std::int32_t kData = 0, kStored = 1, kNotSent = 2, kItemDone = 3, kCancel = 4, kStart = 5,
                       kAllSent = 6, kSameFile = 7, kExit = 8;

std::string fileName(const std::string& path) {
    return fs::path(path).filename().string();
}

std::string parentOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

} // namespace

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
    setCancelSending(false);
    startAnimating();
    setEditItemOrCancelItem();
    const std::string parent = getDelegateFullPath();
    const std::uint64_t generation = workerGeneration_;
    // Walking a large tree takes a while: off the main loop, the result handed back to it.
    currentThread_ = WorkerThread::start(
        [this, paths, parent, generation](WorkerThread& worker) {
            std::vector<std::string> queue = paths;
            const auto below = FileUtil::subpathsFullPathAtPaths(paths);
            queue.insert(queue.end(), below.begin(), below.end());
            const std::uint64_t total = FileUtil::getFileSizeFiles(paths);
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
    setBlueType(type);
    startAnimating();
    updateAnimating(localizedString("Sending"));
    setSending(true);
    setEditItemOrCancelItem();
    sendFiles_ = std::deque<std::string>(paths.begin(), paths.end());
    parentPath_ = parent;
    ownTemporary_ = std::move(ownTemporary);
    totalBytes_ = total;
    currentOffset_ = 0;
    historyList_.clear();
    sendBluetoothData_.reset();
    receiveBluetoothData_.reset();
    isSendCancelData_ = false;
    sendSingleItem(true);
}

bool BluetoothController::isCanSendFile() const {
    return sendFiles_ && !sendFiles_->empty() && currentSession();
}

void BluetoothController::sendSingleItem(bool isStart) {
    const auto session = currentSession();
    while (isCanSendFile() && !isCancelSending()) {
        const std::string item = sendFiles_->front();
        currentOpertionName_ = fileName(item);
        // The file being sent is looked at through its open descriptor: no walk of its path per chunk.
        std::optional<std::uint64_t> openSize;
        if (sendFile_ && sendFile_->path() == item)
            openSize = sendFile_->size();
        std::error_code ec;
        const auto status = openSize ? fs::file_status(fs::file_type::regular) : fs::symlink_status(item, ec);
        if (ec || !fs::exists(status)) {
            sendFiles_->pop_front();
            continue;
        }
        auto record = std::make_shared<BluetoothData>();
        record->transferType = blueType();
        record->all = totalBytes_;
        if (blueType() == BluetoothData::kTypePhoto || blueType() == BluetoothData::kTypeContact) {
            record->filepath = fileName(item);
        } else {
            record->relativePath = FileOpertion::getDocumentRelativePath(parentPath_);
            record->filepath = FileOpertion::getRelativePath(item, parentPath_);
        }
        record->peerid = session->peerID();
        record->uniqueid = std::to_string(++uniqueNumer_);
        record->isDir = fs::is_directory(status);
        if (!record->isDir) {
            record->total = openSize ? *openSize : fs::file_size(item, ec);
            if (ec) {
                sendFiles_->pop_front();
                continue;
            }
            const auto& reply = receiveBluetoothData_;
            if (reply && sendBluetoothData_ && reply->uniqueid == sendBluetoothData_->uniqueid) {
                if (reply->end >= record->total) {
                    sendFiles_->pop_front();
                    continue;
                }
                record->start = reply->end;
                record->otherName = reply->otherName;
            }
            record->end = std::min<std::uint64_t>(record->start + kChunkSize, record->total);
        }
        if (isStart)
            record->transferResult = kStart;
        sendBluetoothData_ = record;
        if (!record->isDir && (!sendFile_ || sendFile_->path() != item))
            sendFile_ = SendFile::open(item);
        auto packet = record->isDir ? BluetoothPacket::genreateCustomData(record.get())
                      : sendFile_   ? BluetoothPacket::generateSendData(record.get(), sendFile_->fd())
                                    : std::nullopt;
        if (record->isDir || record->end == record->total)
            sendFile_.reset();
        if (packet) {
            bytesSent_ += record->end - record->start;
            sendDataToPeers(*packet);
            displayAnimatingText(std::nullopt);
            return;
        }
        sendFiles_->pop_front();
    }
    if (isCancelSending()) {
        stopSending();
        return;
    }
    const bool complete = sendFiles_.has_value();
    sendStatusData(complete ? kAllSent : kCancel, blueType());
    stopSending();
    if (complete)
        showMessage(localizedString("Complete"));
}

void BluetoothController::handleReply(const BluetoothData::Ptr& reply) {
    const std::int32_t result = reply->transferResult;
    if (result == kCancel || result == kExit) {
        if (!isBusy())
            return;
        if (result == kCancel)
            fileCancelledItem();
        stopSending();
        showMessage(displayName() + " " + localizedString(result == kCancel ? "Cancel" : "Exit"));
        return;
    }
    // A reply counts only while sending, and only for the message just sent.
    if (!isSending() || !sendBluetoothData_ || reply->uniqueid != sendBluetoothData_->uniqueid)
        return;
    receiveBluetoothData_ = reply;
    if (reply->num > 0) {
        currentOffset_ += static_cast<std::uint64_t>(reply->num);
        displayAnimatingText(std::nullopt);
    }
    if (result == kItemDone || result == kNotSent) {
        if (result == kItemDone) {
            historyList_.emplace_back(createHistoryObj(*reply, true, {}));
        } else {
            auto failed = *sendBluetoothData_;
            failed.transferResult = kNotSent;
            historyList_.emplace_back(
                createHistoryObj(failed, false, itemFailureThere(itemFailureOfToken(reply->otherName))));
        }
        receiveBluetoothData_.reset();
        if (sendFiles_ && !sendFiles_->empty())
            sendFiles_->pop_front();
    }
    if (result == kNotSent) {
        const auto failure = itemFailureOfToken(reply->otherName);
        if (failure == ItemFailure::NoSpace || failure == ItemFailure::TooLarge ||
            failure == ItemFailure::Write)
            showMessage(displayName() + ": " + itemFailureThere(failure));
    }
    sendSingleItem(false);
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
    setCancelSending(false);
    setBlueType(BluetoothData::kTypePhoto);
    currentOffset_ = 0;
    totalBytes_ = UAudioCommonUtil::getPhotosFileSize(assets);
    currentOpertionName_ = localizedString("Loading...");
    startAnimating();
    setEditItemOrCancelItem();
    displayAnimatingText(std::nullopt);
    // A folder of this transfer's own in the private temporary folder, removed when it ends.
    const std::string folder =
        (platform::foundation::ApplicationHome::tmp() /
         ("photos-" + std::to_string(++uniqueNumer_) + "-" + std::to_string(::getpid())))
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
    setCancelSending(false);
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

// ---- receiving ----

void BluetoothController::parserReceiveData(const platform::peer::Bytes& data) {
    auto parsed = BluetoothPacket::parserReceiveData(data);
    if (!parsed) {
        answerDamagedItem(data);
        return;
    }
    const auto record = parsed->record;
    if (record->transferType == BluetoothData::kTypeReply) {
        handleReply(record);
        return;
    }
    if (record->transferType != BluetoothData::kTypeFile &&
        record->transferType != BluetoothData::kTypePhoto &&
        record->transferType != BluetoothData::kTypeContact)
        return;
    const auto held = receiveBluetoothData_;
    const bool sameItem = held && isReceiving() && held->peerid == record->peerid &&
                          held->filepath == record->filepath && held->otherName == record->otherName;
    switch (record->transferResult) {
    case kStart:
        if (isSending())
            return;
        receiveBluetoothData_ = record;
        startReceiveData(record->transferType, *record);
        if (!isReceiving())
            return;
        break;
    case kAllSent:
    case kCancel:
    case kExit:
        if (!isReceiving())
            return;
        if (record->transferResult == kCancel) {
            fileCancelledItem();
            FileOpertion::removeSystemTempDirectory();
        }
        stopSending();
        showMessage(record->transferResult == kAllSent
                        ? localizedString("Complete")
                        : displayName() + " " +
                              localizedString(record->transferResult == kCancel ? "Cancel" : "Exit"));
        return;
    default:
        if (!isReceiving() || receiveParentpath_.empty()) {
            stopAnimating();
            return;
        }
        // Items of one transfer are all of the kind its first message said.
        if (record->transferType != receiveKind_)
            return;
        receiveBluetoothData_ = record;
        break;
    }
    receiveItem(record, parsed->fileBytes, sameItem);
}

void BluetoothController::answerDamagedItem(const platform::peer::Bytes& data) {
    // The sender waits for an answer to each item: one whose name XML cannot carry fails.
    const auto damaged = BluetoothPacket::parserDamagedData(data);
    if (!damaged)
        return;
    const auto record = damaged->record;
    if (record->transferType != BluetoothData::kTypeFile &&
        record->transferType != BluetoothData::kTypePhoto &&
        record->transferType != BluetoothData::kTypeContact)
        return;
    if (record->transferResult == kStart) {
        if (isSending())
            return;
        receiveBluetoothData_ = record;
        startReceiveData(record->transferType, *record);
    }
    if (!isReceiving() || record->transferType != receiveKind_ || record->transferResult == kAllSent ||
        record->transferResult == kCancel || record->transferResult == kExit)
        return;
    skipItem(*record, ItemFailure::Name, localizedString(kControlCharacterProblem));
}

void BluetoothController::startReceiveData(std::int32_t kind, const BluetoothData& first) {
    startAnimating();
    setCancelSending(false);
    isSendCancelData_ = false;
    onMainAndWait([this] {
        if (popover_ || modalViewController())
            dismissPopover(false);
    });
    setEditItemOrCancelItem();
    prompt_.reset();
    setBlueType(BluetoothData::kTypeReply);
    currentOffset_ = 0;
    totalBytes_ = first.all;
    currentOpertionName_ = localizedString("Receiving");
    updateAnimating(currentOpertionName_);
    receiveKind_ = kind;
    receiveParentpath_ = kind == BluetoothData::kTypeContact ? contactsFolder() : getDelegateFullPath();
    receiveFolder_ = ReceiveFolder::open(receiveParentpath_);
    privateTop_.clear();
    if (receiveFolder_) {
        // The browser may show any folder; the app's own stays out of reach of a peer.
        std::error_code ec;
        const auto documents = fs::weakly_canonical(FileOpertion::applicationDocumentsDirectory(), ec);
        const auto folder = fs::weakly_canonical(receiveParentpath_, ec);
        const auto system = documents / kPrivateFolder;
        const auto below = folder.lexically_relative(system);
        if (!below.empty() && *below.begin() != "..") {
            platform::foundation::log(LogLevel::Warning, "transfer: will not receive into the System folder");
            receiveFolder_.reset();
        } else if (folder == documents) {
            privateTop_ = std::string(kPrivateFolder);
        }
    }
    currentFileManager_ = getFileManager();
    historyList_.clear();
    issuedNames_.clear();
    transferType_ = 0;
    forcedResume_ = false;
    isApplyAll_ = false;
    receiveTarget_.clear();
    if (!receiveFolder_) {
        platform::foundation::log(LogLevel::Warning,
                                  "transfer: cannot open the receive folder " + receiveParentpath_);
        sendStatusData(kCancel, BluetoothData::kTypeReply);
        receiveParentpath_.clear();
        stopSending();
        return;
    }
    setReceiving(true);
    if (currentFileManager_)
        currentFileManager_->clearWatcher();
}

void BluetoothController::refuseItem(const BluetoothData& record) {
    platform::foundation::log(LogLevel::Warning,
                              "transfer: refused an item the peer named " + record.filepath);
    failItem(record);
    sendCancelData();
    stopSending();
    showMessage(displayName() + " " + localizedString("Cancel"));
}

void BluetoothController::skipItem(BluetoothData& record, ItemFailure failure, const std::string& words) {
    platform::foundation::log(LogLevel::Warning, "transfer: did not store " +
                                                     platform::foundation::oneLineText(record.filepath) +
                                                     ": " + words);
    receiveFile_.reset();
    auto failed = record;
    failed.transferResult = kNotSent;
    historyList_.emplace_back(createHistoryObj(failed, false, words));
    // The end at the total moves any sender on to its next item.
    auto reply = std::make_shared<BluetoothData>(record);
    reply->transferType = BluetoothData::kTypeReply;
    reply->transferResult = kNotSent;
    reply->end = reply->total;
    reply->num = 0;
    reply->otherName = std::string(itemFailureToken(failure));
    receiveBluetoothData_.reset();
    receiveTarget_.clear();
    if (isCancelSending()) {
        sendCancelData();
        return;
    }
    if (auto packet = BluetoothPacket::genreateCustomData(reply.get()))
        sendDataToPeers(*packet);
}

void BluetoothController::failItem(const BluetoothData& record) {
    auto failed = record;
    failed.transferResult = kNotSent;
    historyList_.emplace_back(createHistoryObj(failed, false, localizedString("Failure")));
}

void BluetoothController::receiveItem(const BluetoothData::Ptr& record, std::span<const std::uint8_t> bytes,
                                      bool sameItem) {
    BluetoothData& r = *record;
    const bool single = r.transferType != BluetoothData::kTypeFile;
    const auto relative = checkedPeerPath(r.filepath, single);
    const bool folderOk = r.relativePath.empty() || checkedPeerPath(r.relativePath, false).has_value();
    const bool rangeOk = r.start <= r.end && r.end <= r.total && r.end - r.start == bytes.size() &&
                         (!r.isDir || (bytes.empty() && !single));
    if (!relative || !folderOk || !rangeOk) {
        refuseItem(r);
        return;
    }
    std::string target = *relative;
    for (std::string_view rest = target; !rest.empty();) {
        const auto slash = rest.find('/');
        if (const auto problem = itemNameProblem(rest.substr(0, slash))) {
            skipItem(r, ItemFailure::Name, localizedString(*problem));
            return;
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (!privateTop_.empty() && target.substr(0, target.find('/')) == privateTop_) {
        skipItem(r, ItemFailure::PrivateFolder, itemFailureHere(ItemFailure::PrivateFolder));
        return;
    }
    if (r.isDir) {
        if (!receiveFolder_->makeFolders(target)) {
            // A file of that name stays; the folder's items then fail one by one.
            const auto failure = itemFailureOfError(errno);
            skipItem(r, failure, itemFailureHere(failure));
            return;
        }
        receiveTarget_.clear();
        r.transferResult = kItemDone;
        generateAndSendReplyData();
        return;
    }
    if (!r.otherName.empty()) {
        const auto issued = issuedNames_.find(target);
        if (!checkedPeerPath(r.otherName, true) || issued == issuedNames_.end() ||
            issued->second != r.otherName) {
            refuseItem(r);
            return;
        }
        target = joined(parentOf(target), r.otherName);
    }
    receiveTarget_ = target;
    if (receiveFile_ && (!sameItem || receiveFile_->relative() != target))
        receiveFile_.reset();
    const auto entry = receiveFile_ ? ReceiveFolder::Entry{ReceiveFolder::Kind::File, receiveFile_->size()}
                                    : receiveFolder_->entry(target);
    if (entry.kind == ReceiveFolder::Kind::Other) {
        // A link on the way, or nothing that can be looked at beneath the folder.
        refuseItem(r);
        return;
    }
    if (entry.kind == ReceiveFolder::Kind::Folder || entry.kind == ReceiveFolder::Kind::Blocked) {
        // Never removed to make room: the item is left out.
        skipItem(r, ItemFailure::Write, itemFailureHere(ItemFailure::Write));
        return;
    }
    std::uint64_t size = entry.size;
    if (r.transferType == BluetoothData::kTypeContact && size > 0 && !sameItem) {
        receiveFile_.reset();
        receiveFolder_->removeFile(target);
        size = 0;
    }
    if (size > 0 && !sameItem) {
        r.transferResult = kSameFile;
        r.transferType = BluetoothData::kTypeReply;
        sendWhenSameFile();
        return;
    }
    if (r.start != size) {
        r.transferResult = kSameFile;
        r.transferType = BluetoothData::kTypeReply;
        forcedResume_ = true;
        sendWhenSameFile();
        return;
    }
    if (!receiveFile_)
        receiveFile_ = receiveFolder_->openAppend(target);
    if (!receiveFile_ || !receiveFile_->append(bytes)) {
        const int error = errno;
        const std::uint64_t stored = receiveFile_ ? receiveFile_->size() : receiveFolder_->entry(target).size;
        receiveFile_.reset();
        // What did arrive stays for a resume; an empty file is no part of the item.
        if (stored == 0)
            receiveFolder_->removeFile(target);
        const auto failure = itemFailureOfError(error);
        skipItem(r, failure, itemFailureHere(failure));
        showMessage(itemFailureHere(failure));
        return;
    }
    currentOffset_ += bytes.size();
    r.num = static_cast<std::int32_t>(bytes.size());
    displayAnimatingText(std::nullopt);
    if (r.end != r.total) {
        r.transferResult = kStored;
    } else {
        receiveFile_.reset();
        historyList_.emplace_back(createHistoryObj(r, true, {}));
        if (!updateReceiveCompleted())
            return;
    }
    generateAndSendReplyData();
}

bool BluetoothController::updateReceiveCompleted() {
    BluetoothData& r = *receiveBluetoothData_;
    const std::int32_t choice = forcedResume_ ? 5 : transferType_;
    if (r.transferType == BluetoothData::kTypeContact && choice != 7 && contactImporter_) {
        bool exists = false;
        contactImporter_(joined(receiveParentpath_, receiveTarget_), choice == 0, &exists);
        if (exists) {
            sendWhenSameFile();
            return false;
        }
    }
    r.transferResult = kItemDone;
    forcedResume_ = false;
    if (!isApplyAll_)
        transferType_ = 0;
    return true;
}

void BluetoothController::sendWhenSameFile() {
    if (!receiveBluetoothData_ || !receiveFolder_)
        return;
    BluetoothData& r = *receiveBluetoothData_;
    const std::int32_t choice = forcedResume_ ? 5 : transferType_;
    if (choice == 0) {
        openSameFileController(r.filepath);
        return;
    }
    if (r.transferType == BluetoothData::kTypeContact) {
        if (updateReceiveCompleted())
            generateAndSendReplyData();
        return;
    }
    const std::uint64_t size = receiveFolder_->entry(receiveTarget_).size;
    auto restart = [&] {
        receiveFile_.reset();
        receiveFolder_->removeFile(receiveTarget_);
        r.end = 0;
    };
    switch (choice) {
    case 3:
        if (size == r.total)
            updateReceiveCompleted();
        else
            restart();
        break;
    case 5:
        forcedResume_ = false;
        if (size < r.total) {
            const std::uint64_t credit = size > r.start ? size - r.start : 0;
            r.num = static_cast<std::int32_t>(credit);
            currentOffset_ += credit;
            r.end = size;
        } else {
            currentOffset_ += r.total - std::min(r.start, r.total);
            updateReceiveCompleted();
        }
        break;
    case 6: {
        const std::string folder = joined(receiveParentpath_, parentOf(receiveTarget_));
        const std::string name = fileName(receiveTarget_);
        const auto dot = name.rfind('.');
        const bool hasExtension = dot != std::string::npos && dot != 0;
        const std::string fresh =
            FileUtil::getCreateFileName(folder, hasExtension ? name.substr(0, dot) : name,
                                        hasExtension ? name.substr(dot + 1) : std::string());
        r.end = 0;
        r.otherName = fileName(fresh);
        const auto original = checkedPeerPath(r.filepath, r.transferType != BluetoothData::kTypeFile);
        if (original)
            issuedNames_[*original] = r.otherName;
        break;
    }
    case 7:
        updateReceiveCompleted();
        break;
    default:
        restart();
        break;
    }
    generateAndSendReplyData();
}

void BluetoothController::generateAndSendReplyData() {
    if (!receiveBluetoothData_)
        return;
    if (isCancelSending()) {
        sendCancelData();
        return;
    }
    auto record = receiveBluetoothData_;
    record->transferType = BluetoothData::kTypeReply;
    if (record->transferResult == kItemDone) {
        receiveBluetoothData_.reset();
        receiveTarget_.clear();
    }
    if (auto packet = BluetoothPacket::genreateCustomData(record.get()))
        sendDataToPeers(*packet);
}

void BluetoothController::openSameFileController(const std::string& relativePath) {
    onMainAndWait([this, relativePath] {
        if (modalViewController())
            dismissModalViewControllerAnimated(false);
        auto screen = ui::ScreenRegistry::shared().make(std::string(kPromptNibName));
        auto* prompt = dynamic_cast<BluetoothPromptSameFileController*>(screen.get());
        if (!prompt)
            return;
        if (receiveKind_ == BluetoothData::kTypeContact)
            prompt->setRemoveValues({std::begin(BluetoothPromptSameFileController::kRemoveForContact),
                                     std::end(BluetoothPromptSameFileController::kRemoveForContact)});
        else
            prompt->setRemoveValues({std::begin(BluetoothPromptSameFileController::kRemoveForFile),
                                     std::end(BluetoothPromptSameFileController::kRemoveForFile)});
        prompt->setFilepath(relativePath);
        prompt->setDelegate(this);
        prompt_ = screen;
        pushViewController(std::make_shared<ui::NavigationController>(screen), nullptr);
    });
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
    transferType_ = *value;
    isApplyAll_ = isApplyToAll;
    dismissPopover();
    if (popover_)
        popover_.reset();
    sendWhenSameFile();
}

// ---- progress, cancel, end ----

std::string BluetoothController::progressText() const {
    const std::uint64_t total = totalBytes_;
    float percent = total == 0 ? 0.0f
                               : static_cast<float>(static_cast<double>(currentOffset_.load()) /
                                                    static_cast<double>(total) * 100.0);
    percent = std::min(percent, 100.0f);
    char number[32];
    std::snprintf(number, sizeof number, "%.1f%%...", static_cast<double>(percent));
    return number;
}

void BluetoothController::displayAnimatingText(const std::optional<std::string>& text) {
    using Clock = std::chrono::steady_clock;
    Clock::duration wait{};
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(progressMutex_);
        progressPending_ = progressText() + text.value_or(currentOpertionName_);
        if (progressPosted_)
            return;
        progressPosted_ = true;
        generation = progressGeneration_;
        wait = std::max(Clock::duration::zero(), progressShownAt_ + kProgressInterval - Clock::now());
    }
    auto show = [this, generation] {
        std::string latest;
        {
            std::lock_guard lock(progressMutex_);
            if (generation != progressGeneration_)
                return;
            progressPosted_ = false;
            progressShownAt_ = Clock::now();
            latest = std::move(progressPending_);
        }
        ++progressShown_;
        updateAnimatingThread(latest);
    };
    if (wait == Clock::duration::zero()) {
        postToMainThread(std::move(show));
        return;
    }
    platform::foundation::Timer::scheduled(wait, false, [alive = std::weak_ptr<int>(alive_), show](auto&) {
        if (alive.lock())
            show();
    });
}

bool BluetoothController::progressPending() const {
    std::lock_guard lock(progressMutex_);
    return progressPosted_;
}

void BluetoothController::dropPendingProgress() {
    std::lock_guard lock(progressMutex_);
    ++progressGeneration_;
    progressPosted_ = false;
    progressPending_.clear();
}

void BluetoothController::progressFinished(std::uint64_t bytes) {
    currentOffset_ += bytes;
    displayAnimatingText(std::string());
}

void BluetoothController::sendCancelData() {
    sendStatusData(kCancel, blueType());
    isSendCancelData_ = true;
}

void BluetoothController::cancelAction() {
    if (navigationItem().rightBarButtonItem() != listOrCancelButton_)
        return;
    setCancelSending(true);
    cancelThread();
    if (!isSendCancelData_)
        sendCancelData();
    fileCancelledItem();
    stopSending();
}

void BluetoothController::fileCancelledItem() {
    if (isSending() && sendBluetoothData_ && !sendBluetoothData_->isDir && sendFiles_ && !sendFiles_->empty()) {
        // The chunk in flight is not known to have arrived: the peer confirmed what lies before it.
        auto record = *sendBluetoothData_;
        record.transferResult = kCancel;
        historyList_.emplace_back(createHistoryObj(record, false, cancelledWords(record.start, record.total)));
        sendFiles_->pop_front();
        return;
    }
    // The partial item stays where it was written, so that the same-file prompt can offer Resume.
    if (!isReceiving() || !receiveBluetoothData_ || !receiveFolder_ || receiveTarget_.empty())
        return;
    const std::uint64_t stored =
        receiveFile_ ? receiveFile_->size() : receiveFolder_->entry(receiveTarget_).size;
    receiveFile_.reset();
    auto record = *receiveBluetoothData_;
    record.transferResult = kCancel;
    historyList_.emplace_back(createHistoryObj(record, false, cancelledWords(stored, record.total)));
    receiveTarget_.clear();
}

std::string BluetoothController::cancelledWords(std::uint64_t stored, std::uint64_t total) {
    return localizedString("Cancelled after") + " " + CommonUtil::formattedFileSize(stored) + " " +
           localizedString("of") + " " + CommonUtil::formattedFileSize(total);
}

Value::Dictionary BluetoothController::createHistoryObj(const BluetoothData& record, bool isSuccess,
                                                        const std::string& msg) const {
    return Value::Dictionary{{std::string(BluetoothUtil::kActionPath), Value(record.relativePath)},
                             {std::string(BluetoothUtil::kItemName), Value(record.filepath)},
                             {std::string(BluetoothUtil::kIsSuccess), Value(isSuccess)},
                             {std::string(BluetoothUtil::kErrorMSG), Value(msg)},
                             {std::string(BluetoothUtil::kActionResult), Value(record.transferResult)}};
}

void BluetoothController::addCancelHistory() {
    if (!sendFiles_ || sendFiles_->empty() || !isSending() || parentPath_.empty())
        return;
    for (const auto& item : *sendFiles_) {
        BluetoothData record;
        record.transferResult = kNotSent;
        if (blueType() == BluetoothData::kTypePhoto) {
            record.filepath = fileName(item);
        } else {
            record.relativePath = FileOpertion::getDocumentRelativePath(parentPath_);
            record.filepath = FileOpertion::getRelativePath(item, parentPath_);
        }
        historyList_.emplace_back(createHistoryObj(record, false, localizedString("Failure")));
    }
}

void BluetoothController::saveHistory() {
    addCancelHistory();
    const std::string name = displayName();
    if (historyList_.empty() || name.empty())
        return;
    Value::Dictionary header{
        {std::string(BluetoothUtil::kDisplayName), Value(name)},
        {std::string(BluetoothUtil::kActionType), Value(blueType())},
        {std::string(BluetoothUtil::kServerPath), Value(FileOpertion::getDocumentRelativePath(parentPath_))},
        {std::string(BluetoothUtil::kClientPath),
         Value(FileOpertion::getDocumentRelativePath(receiveParentpath_))}};
    BluetoothUtil::saveHistory(header, historyList_);
    historyList_.clear();
}

void BluetoothController::stopSending() {
    if (!MainLoop::main().isMainThread()) {
        onMainAndWait([this] { stopSending(); });
        return;
    }
    if (isReceiving() && currentFileManager_) {
        currentFileManager_->removeAllDownloadIcons();
        currentFileManager_->loadWatcher();
        currentFileManager_->reloadData();
    }
    currentFileManager_ = nullptr;
    const bool ended = isBusy();
    if (ended)
        ++transfersEnded_;
    // A photo export or vCard writer still running belongs to the transfer that ends here.
    if (currentThread_ && !currentThread_->isFinished())
        cancelThread();
    saveHistory();
    setSending(false);
    setReceiving(false);
    setCancelSending(false);
    isSendCancelData_ = false;
    receiveParentpath_.clear();
    sendFile_.reset();
    receiveFile_.reset();
    receiveFolder_.reset();
    receiveTarget_.clear();
    issuedNames_.clear();
    receiveBluetoothData_.reset();
    sendBluetoothData_.reset();
    sendFiles_.reset();
    isApplyAll_ = false;
    transferType_ = 0;
    forcedResume_ = false;
    parentPath_.clear();
    // Only what this transfer put in the temporary folder goes.
    for (const auto& path : std::exchange(ownTemporary_, {})) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    if (prompt_) {
        prompt_.reset();
        dismissPopover();
    }
    // The throttle may hold a figure of this transfer for up to half a second: shown after the end,
    // it would leave the ended transfer's percentage in the box, or show it in the next one's.
    dropPendingProgress();
    stopAnimating();
    // A transfer of many small items leaves tens of MB of freed records, names and parsed messages in
    // the allocator's heaps, scattered so that none of it went back to the system by itself.
    if (ended)
        ::malloc_trim(0);
}

} // namespace vx
