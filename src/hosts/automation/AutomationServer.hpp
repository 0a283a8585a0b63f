#pragma once

#include "platform/foundation/Value.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vx::hosts::automation {

// Drives the running program from outside over a UNIX socket (mode 0600), one JSON object per line
// each way, served on the main loop. Requests name an "op" and an "id" echoed in the reply; taps go
// through the window as touch sequences, the same path as a real pointer. See README for the ops.
class AutomationServer {
public:
    using Reply = std::function<void(const std::string& line)>;

    // Listens at `path`. Refused (null, with the reason in `error`) when something other than a
    // stale socket of this user's lies there, or when another program answers on it.
    static std::unique_ptr<AutomationServer> listen(const std::filesystem::path& path, std::string* error);
    ~AutomationServer();
    AutomationServer(const AutomationServer&) = delete;
    AutomationServer& operator=(const AutomationServer&) = delete;

    // Answers one request line; the reply may come later (waits, long presses) but always on the
    // main loop, exactly once.
    static void handleLine(const std::string& line, Reply reply);

    const std::filesystem::path& path() const { return path_; }

private:
    struct Impl;
    AutomationServer() = default;

    std::filesystem::path path_;
    std::shared_ptr<Impl> impl_;
};

} // namespace vx::hosts::automation
