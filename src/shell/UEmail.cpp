#include "shell/UEmail.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/PathSafety.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/mail/Outbox.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ViewController.hpp"
#include "shell/MessageUtil.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vx::shell {
namespace fs = std::filesystem;
using platform::mail::MailComposeResult;
using platform::mail::MailComposeViewController;

namespace {

std::optional<fs::path> realPath(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    fs::path out(resolved);
    std::free(resolved);
    return out;
}

bool strictlyBelow(const fs::path& path, const fs::path& root) {
    const std::string text = path.string();
    const std::string base = root.string();
    return text.size() > base.size() + 1 && text.compare(0, base.size(), base) == 0 &&
           text[base.size()] == '/';
}

// Only the user's documents go out by mail: the item must lie inside the documents folder and stay
// there once every link on the way, its own included, is followed.
std::optional<fs::path> insideDocuments(const std::string& path) {
    const std::string documents = FileUtil::documentDirectory();
    if (documents.empty() || !liesInside(documents, path))
        return std::nullopt;
    const auto realDocuments = realPath(documents);
    const auto real = realPath(path);
    if (!realDocuments || !real || !strictlyBelow(*real, *realDocuments))
        return std::nullopt;
    return real;
}

// The whole file, read through the path already checked (no link followed again); none for
// anything but a regular file, or when it holds more than `limit` bytes by now.
std::optional<std::vector<std::uint8_t>> readAttachment(const fs::path& real, std::uint64_t limit) {
    const int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
        bytes.emplace();
        bytes->reserve(static_cast<std::size_t>(st.st_size));
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0)
                    bytes.reset();
                break;
            }
            if (bytes->size() + static_cast<std::size_t>(n) > limit) {
                bytes.reset();
                break;
            }
            bytes->insert(bytes->end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return bytes;
}

// The characters a URL may not hold as they are, percent-escaped in UTF-8.
std::string escapeForURL(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain =
            byte > 0x20 && byte < 0x7f && std::string_view("\"%<>\\^`{|}").find(c) == std::string_view::npos;
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

UEmail::MailHandoff& mailHandoff() {
    static UEmail::MailHandoff handoff;
    return handoff;
}

// Nothing took the message: it is kept whole in the outbox, and the user is told where and why.
void keepInOutbox(const platform::mail::MailMessage& message, const std::string& reason) {
    using platform::foundation::localizedString;
    platform::foundation::Error error;
    const auto stored =
        platform::mail::Outbox::store(platform::mail::Outbox::outboxFolder(), buildMimeMessage(message), &error);
    std::string text = localizedString(stored ? "MailKeptInOutbox" : "MailNotKept");
    if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, stored ? stored->string() : error.localizedDescription());
    platform::foundation::log(platform::foundation::LogLevel::Warning, "no mail program took the message: " + reason);
    MessageUtil::alertMsg(text);
}

void showSizeAlert() {
    MessageUtil::alertMsg(platform::foundation::localizedString("EmailMaxFilesize"));
}

} // namespace

UEmail::UEmail(platform::ui::ViewController* parentController) : parentController_(parentController) {}

UEmail::~UEmail() {
    // A composer still up must not call back into a mailer that is gone.
    if (auto composer = composer_.lock(); composer && composer->mailComposeDelegate() == this)
        composer->setMailComposeDelegate(nullptr);
}

void UEmail::emailFile(const std::vector<std::string>& files) {
    if (MailComposeViewController::canSendMail())
        displayComposerSheet(files);
    else
        launchMailAppOnDevice();
}

void UEmail::emailMessage(const std::string& body, const std::string& subject) {
    if (!MailComposeViewController::canSendMail()) {
        launchMailAppOnDevice();
        return;
    }
    auto composer = newComposer();
    if (recipients_)
        composer->setToRecipients(*recipients_);
    composer->setSubject(subject);
    composer->setMessageBody(body, isHtml_);
    present(composer);
}

std::string UEmail::getEmailSubject(const std::vector<std::string>* files) const {
    if (!files || files->empty())
        return " ";
    return FileUtil::getFileName(files->front());
}

void UEmail::displayComposerSheet(const std::vector<std::string>& files) {
    // Folders stand for every file beneath them; anything outside the documents folder is refused.
    std::vector<std::string> collected;
    for (const auto& path : files) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            if (!insideDocuments(path))
                continue;
            std::vector<std::string> inner;
            vx::CommonUtil::filesInFolder(path, inner);
            for (auto& file : inner)
                if (insideDocuments(file))
                    collected.push_back(std::move(file));
        } else if (insideDocuments(path)) {
            collected.push_back(path);
        }
    }

    std::uint64_t total = 0;
    for (const auto& file : collected)
        total += FileUtil::getFileSize(file);
    if (!collected.empty() && total >= kMaxAttachmentBytes) {
        showSizeAlert();
        return;
    }

    auto composer = newComposer();
    composer->setSubject(getEmailSubject(&collected));
    composer->setMessageBody("", isHtml_);
    // Every file is read whole; the budget holds even when a file grew since it was measured.
    std::uint64_t budget = kMaxAttachmentBytes - 1;
    for (const auto& file : collected) {
        const auto type = FileUtil::getMimeType(file);
        if (!type || type->empty())
            continue;
        const auto real = insideDocuments(file);
        auto data = real ? readAttachment(*real, budget) : std::nullopt;
        if (!data) {
            if (real && FileUtil::getFileSize(real->string()) > budget) {
                showSizeAlert();
                return;
            }
            continue;
        }
        budget -= data->size();
        composer->addAttachmentData(std::move(*data), *type, FileUtil::getFileName(file));
    }
    present(composer);
}

void UEmail::launchMailAppOnDevice() {
    const std::string address = "mailto:?cc=&subject=" + getEmailSubject(nullptr) + "&body=";
    platform::ui::Application::sharedApplication().openURL(escapeForURL(address));
}

void UEmail::mailComposeController(MailComposeViewController&, MailComposeResult,
                                   const platform::foundation::Error*) {
    if (parentController_)
        parentController_->dismissModalViewControllerAnimated(true);
}

std::shared_ptr<MailComposeViewController> UEmail::newComposer() {
    auto composer = std::make_shared<MailComposeViewController>();
    composer->setMailComposeDelegate(this);
    return composer;
}

void UEmail::setMailHandoff(MailHandoff handoff) {
    mailHandoff() = std::move(handoff);
}

void UEmail::present(const std::shared_ptr<MailComposeViewController>& composer) {
    if (const auto& handoff = mailHandoff()) {
        // The message is all there is to it: the answer needs nothing of this object or its screen.
        handoff(composer->message(), [message = composer->message()](bool taken, const std::string& reason) {
            if (!taken)
                keepInOutbox(message, reason);
        });
        return;
    }
    composer_ = composer;
    if (parentController_)
        parentController_->presentModalViewController(composer, true);
}

} // namespace vx::shell
