#pragma once

#include "platform/foundation/Error.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vx::platform::mail {

// Where composed mail goes on this system: sent messages are written to the outbox folder of the
// application home (Library/Outbox) for a mail transfer agent or the user to pick up, saved ones to
// Library/Drafts. Each message is one "<date>-<random>.eml" file, written whole or not at all, readable
// by the owner only. Main thread.
class Outbox {
public:
    static constexpr std::string_view errorDomain = "VXMailErrorDomain";
    enum ErrorCode { FolderUnusable = 1, WriteFailed = 2 };

    // Mail can be sent: the set-up allows it and the outbox folder is (or can be made) a private,
    // writable folder of its own, not a link.
    static bool canSendMail();
    // A host without a mail set-up turns sending off; composers then fall back to a mailto hand-over.
    static void setAccountConfigured(bool configured);

    static std::filesystem::path outboxFolder();
    static std::filesystem::path draftsFolder();
    // Other folders (hosts and tests); empty paths restore the home's.
    static void useFolders(std::filesystem::path outbox, std::filesystem::path drafts);

    // The message stored in the folder (made when missing); the new file's path, or none with `error`.
    static std::optional<std::filesystem::path>
    store(const std::filesystem::path& folder, std::string_view message, foundation::Error* error = nullptr);
};

} // namespace vx::platform::mail
