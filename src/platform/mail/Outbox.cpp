/*
 * Saves finished messages as .eml files in an outbox or drafts folder, under the application
 * library unless useFolders set other paths. Each store first prepares the folder: it is made with
 * mode 0700 if missing, and refused if it is a link, not a folder or not writable. It then picks a
 * name that no entry uses yet and writes the bytes atomically with mode 0600.
 */
#include "platform/mail/Outbox.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AtomicFile.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>

namespace vx::platform::mail {
namespace fs = std::filesystem;
using foundation::ApplicationHome;
using foundation::Error;

namespace {

struct Settings {
    bool configured = true;
    fs::path outbox;
    fs::path drafts;
};

Settings& settings() {
    static Settings value;
    return value;
}

// Made with mode 0700 when missing; refused when it is a link or not a folder of ours to write.
bool preparedFolder(const fs::path& folder, std::string& reason) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link at this path counts as not a folder and is
    // refused.
    auto status = fs::symlink_status(folder, ec);
    if (status.type() == fs::file_type::not_found) {
        fs::create_directories(folder, ec);
        if (ec) {
            reason = "cannot make " + folder.string() + ": " + ec.message();
            return false;
        }
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        // Read again so that the checks below see the folder that was just made.
        status = fs::symlink_status(folder, ec);
    }
    if (status.type() != fs::file_type::directory) {
        reason = folder.string() + " is not a folder";
        return false;
    }
    // access checks the process's real ids for writing to the folder and entering it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = folder.string() + " is not writable";
        return false;
    }
    return true;
}

std::string uniqueName() {
    std::array<char, 32> date{};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(date.data(), date.size(), "%Y%m%d-%H%M%S", &utc);
    std::random_device random;
    // Two unsigned int draws fill the upper and lower halves of the token, which prints as 16
    // zero-padded hex digits: 1 gives 0000000000000001.
    const std::uint64_t token = (std::uint64_t{random()} << 32) | random();
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(token));
    return std::string(date.data()) + "-" + hex.data() + ".eml";
}

} // namespace

bool Outbox::canSendMail() {
    std::string reason;
    // The reason is dropped, and this check may create the outbox folder.
    return settings().configured && preparedFolder(outboxFolder(), reason);
}

void Outbox::setAccountConfigured(bool configured) {
    settings().configured = configured;
}

fs::path Outbox::outboxFolder() {
    return settings().outbox.empty() ? ApplicationHome::library() / "Outbox" : settings().outbox;
}

fs::path Outbox::draftsFolder() {
    return settings().drafts.empty() ? ApplicationHome::library() / "Drafts" : settings().drafts;
}

void Outbox::useFolders(fs::path outbox, fs::path drafts) {
    settings().outbox = std::move(outbox);
    settings().drafts = std::move(drafts);
}

std::optional<fs::path> Outbox::store(const fs::path& folder, std::string_view message, Error* error) {
    std::string reason;
    if (!preparedFolder(folder, reason)) {
        if (error)
            *error = Error::make(std::string(errorDomain), FolderUnusable, reason);
        return std::nullopt;
    }
    fs::path target;
    std::error_code ec;
    do {
        target = folder / uniqueName();
    } while (fs::exists(fs::symlink_status(target, ec)));
    if (!foundation::writeFileAtomically(target, message, &reason, 0600)) {
        if (error)
            *error = Error::make(std::string(errorDomain), WriteFailed, reason);
        return std::nullopt;
    }
    return target;
}

} // namespace vx::platform::mail
