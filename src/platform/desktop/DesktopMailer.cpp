/*
 * Hands one mail message to the desktop's mail program: the e-mail portal first and, only when
 * that fails, the xdg-email program. Both ways pass recipients through usableAddress before
 * anything leaves the process. The portal gets attachments as descriptors of sealed in-memory
 * files collected in a GUnixFDList. xdg-email gets paths of private copies written under the
 * caller's scratch folder. handOff gathers the failure text of each way and joins them when
 * neither took the message, and handOffAsync runs handOff on a dedicated queue and posts the
 * outcome to the main loop.
 */
#include "platform/desktop/DesktopMailer.hpp"

#include "platform/desktop/SessionBus.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Passed to posix_spawnp so that xdg-email inherits this process's environment.
extern char** environ;

namespace vx::platform::desktop {
namespace {

namespace fs = std::filesystem;
using mail::MailMessage;

// An address a mail program may be handed: no blanks or control characters, an '@', and nothing
// a command line could take for an option.
bool usableAddress(const std::string& address) {
    // Refuses the empty string, anything without an '@', and a leading '-' that a program could
    // parse as an option: "-x@y" and "alice" are refused, "a@b" passes.
    if (address.empty() || address.front() == '-' || address.find('@') == std::string::npos)
        return false;
    // A single byte at or below 0x20 (blank or control), DEL, a comma or a semicolon rejects the
    // whole address.
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == ',' || c == ';';
    });
}

// Keeps the input order and drops failing addresses silently. A list with no usable address gives
// an empty vector, and the callers then leave that field out.
std::vector<std::string> usable(const std::vector<std::string>& addresses) {
    std::vector<std::string> kept;
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(kept), usableAddress);
    return kept;
}

// The bytes in a sealed memory file, read from its start; -1 when that cannot be made.
int sealedMemoryFile(const mail::MailAttachment& attachment) {
    // The sanitized name only labels the memory file.
    const std::string name = mail::sanitizeAttachmentName(attachment.fileName);
    // MFD_CLOEXEC keeps the descriptor out of spawned programs, and MFD_ALLOW_SEALING is required
    // for the F_ADD_SEALS call below.
    const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    std::size_t written = 0;
    // write may store fewer bytes than asked, so the loop resumes at `written` until all bytes are
    // in. A zero or negative result closes the file and returns -1.
    while (written < attachment.data.size()) {
        const ssize_t n = ::write(fd, attachment.data.data() + written, attachment.data.size() - written);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    ::lseek(fd, 0, SEEK_SET);
    // After the seals, whoever receives the descriptor can neither shrink, grow nor write the
    // file, nor add seals. The rewind lets a reader start at byte 0.
    return fd;
}

// Builds a floating "as" value that is consumed by the {sv} entry it is added to.
GVariant* stringArray(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& item : items)
        g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

// True only when the portal answered with response 0; any other outcome leaves a text in `reason`.
bool throughPortal(const MailMessage& message, std::string& reason) {
    // The list appends its own duplicate of each descriptor, so every memory file is closed right
    // after appending. `fds` is released on both the early return and the normal path.
    GUnixFDList* fds = g_unix_fd_list_new();
    GVariantBuilder handles;
    g_variant_builder_init(&handles, G_VARIANT_TYPE("ah"));
    for (const auto& attachment : message.attachments) {
        const int fd = sealedMemoryFile(attachment);
        if (fd < 0) {
            reason = "cannot hold an attachment in memory: " + std::string(std::strerror(errno));
            g_variant_builder_clear(&handles);
            g_object_unref(fds);
            return false;
        }
        // The "h" entry is the descriptor's position in `fds`, not its number; D-Bus pairs it with
        // the descriptor sent along with the call.
        const int index = g_unix_fd_list_append(fds, fd, nullptr);
        ::close(fd);
        g_variant_builder_add(&handles, "h", index);
    }
    // The token goes into the options as handle_token, which lets callPortalRequest subscribe to
    // the answer's path before making the call.
    const std::string token = newRequestToken("vx_mail");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // Empty recipient lists are left out of the options rather than sent as empty arrays.
    if (const auto to = usable(message.toRecipients); !to.empty())
        g_variant_builder_add(&options, "{sv}", "addresses", stringArray(to));
    if (const auto cc = usable(message.ccRecipients); !cc.empty())
        g_variant_builder_add(&options, "{sv}", "cc", stringArray(cc));
    if (const auto bcc = usable(message.bccRecipients); !bcc.empty())
        g_variant_builder_add(&options, "{sv}", "bcc", stringArray(bcc));
    g_variant_builder_add(&options, "{sv}", "subject", g_variant_new_string(message.subject.c_str()));
    g_variant_builder_add(&options, "{sv}", "body", g_variant_new_string(message.body.c_str()));
    // Ending `handles` consumes that builder; the array is empty when there are no attachments.
    g_variant_builder_add(&options, "{sv}", "attachment_fds", g_variant_builder_end(&handles));
    // The call and the wait for the user's answer are each bounded by 60 seconds.
    const PortalAnswer answer =
        callPortalRequest("org.freedesktop.portal.Email", "ComposeEmail",
                          g_variant_new("(sa{sv})", "", &options), token, fds, std::chrono::seconds(60));
    g_object_unref(fds);
    if (answer.response == 0u)
        return true;
    // Response 1 gives "e-mail portal: cancelled", and any other non-zero code gives "failed".
    // With no response at all (portal unreachable or too slow), the text callPortalRequest set is
    // used.
    reason = "e-mail portal: " + (answer.response ? (*answer.response == 1 ? std::string("cancelled")
                                                                             : std::string("failed"))
                                                  : answer.reason);
    return false;
}

// Each attachment as a file of its own in a new private folder under `scratch`, for a mail program
// that reads it after this process has moved on.
std::optional<std::vector<fs::path>> attachmentCopies(const MailMessage& message, const fs::path& scratch,
                                                      std::string& reason) {
    // With no attachments, no folder is made and an empty list is returned.
    std::vector<fs::path> paths;
    if (message.attachments.empty())
        return paths;
    std::error_code ec;
    // Errors here are not checked; mkdtemp below fails on a folder that is missing or unusable.
    fs::create_directories(scratch, ec);
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so `pattern`
    // then holds the new folder's path.
    std::string pattern = (scratch / "mail-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        reason = "cannot make a folder in " + scratch.string();
        return std::nullopt;
    }
    // Two attachments named "a.pdf" end up as mail-XXXXXX/0/a.pdf and mail-XXXXXX/1/a.pdf, with
    // the X's filled in.
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
        const auto& attachment = message.attachments[i];
        // Two attachments of one name each get a folder of their own.
        fs::path folder = fs::path(pattern) / std::to_string(i);
        fs::create_directory(folder, ec);
        const fs::path path = folder / mail::sanitizeAttachmentName(attachment.fileName);
        // O_EXCL and O_NOFOLLOW make the open fail rather than write into an existing file or
        // through a symbolic link. Mode 0600 keeps the copy readable only by the user.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        std::size_t written = 0;
        // Short writes resume at `written`; a zero or negative result ends the loop with ok false.
        while (ok && written < attachment.data.size()) {
            const ssize_t n = ::write(fd, attachment.data.data() + written, attachment.data.size() - written);
            ok = n > 0;
            written += ok ? static_cast<std::size_t>(n) : 0;
        }
        // close can report a write error too, so its result joins `ok`.
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
        if (!ok) {
            reason = "cannot write " + path.string();
            return std::nullopt;
        }
        paths.push_back(path);
    }
    return paths;
}

// Waits for xdg-email to exit and succeeds only on exit status 0.
bool throughXdgEmail(const MailMessage& message, const fs::path& scratch, std::string& reason) {
    const auto files = attachmentCopies(message, scratch, reason);
    if (!files)
        return false;
    // Each option and its value are separate argv elements, so no shell quoting is involved.
    // --utf8 declares the texts as UTF-8.
    std::vector<std::string> args{"xdg-email", "--utf8"};
    for (const auto& cc : usable(message.ccRecipients))
        args.insert(args.end(), {"--cc", cc});
    for (const auto& bcc : usable(message.bccRecipients))
        args.insert(args.end(), {"--bcc", bcc});
    if (!message.subject.empty())
        args.insert(args.end(), {"--subject", message.subject});
    if (!message.body.empty())
        args.insert(args.end(), {"--body", message.body});
    for (const auto& file : *files)
        args.insert(args.end(), {"--attach", file.string()});
    // The To addresses come last as plain arguments; usableAddress already refused any that start
    // with '-'.
    for (const auto& to : usable(message.toRecipients))
        args.push_back(to);
    // argv points into the strings of `args`, which must stay alive until the spawn returns. The
    // trailing null ends the vector.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input becomes /dev/null, so the child cannot read this process's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The mail program gets its arguments and standard streams, nothing else of the program's.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // posix_spawnp searches PATH for xdg-email and returns an error number rather than setting
    // errno.
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "xdg-email", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        reason = "xdg-email: " + std::string(std::strerror(spawned));
        return false;
    }
    int status = 0;
    // Retries waitpid only when a signal interrupted it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    // Exit code 3 gives "xdg-email: exit status 3"; death by a signal gives "xdg-email: ended by a
    // signal".
    reason = "xdg-email: " + (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                : std::string("ended by a signal"));
    return false;
}

} // namespace

// xdg-email is tried only after the portal failed, so a message never goes to both.
DesktopMailer::Outcome DesktopMailer::handOff(const MailMessage& message, const fs::path& scratch) {
    Outcome outcome;
    std::string portal;
    if (throughPortal(message, portal)) {
        outcome.taker = Taker::Portal;
        return outcome;
    }
    std::string xdg;
    if (throughXdgEmail(message, scratch, xdg)) {
        outcome.taker = Taker::XdgEmail;
        return outcome;
    }
    // Joins both failure texts, portal first: "e-mail portal: cancelled; xdg-email: exit status
    // 3".
    outcome.reason = portal + "; " + xdg;
    return outcome;
}

// The message, folder and callback are moved into the task, so the caller's copies need not
// outlive the call.
void DesktopMailer::handOffAsync(MailMessage message, fs::path scratch, std::function<void(Outcome)> done) {
    // A thread of its own: a mail program may take its time, and no pool thread waits for it.
    static const auto queue = dispatch::DispatchQueue::createWithOwnThread("mail hand-off");
    queue->async([message = std::move(message), scratch = std::move(scratch), done = std::move(done)] {
        auto outcome = handOff(message, scratch);
        // The outcome moves into a second closure that the main loop runs, so `done` never runs on
        // the hand-off thread.
        foundation::MainLoop::main().post([done, outcome = std::move(outcome)] { done(outcome); });
    });
}

} // namespace vx::platform::desktop
