#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::app {

// Files named on the command line ("vantorilex FILE...") reach the documents folder through its
// inbox, as documents other applications hand over: each is copied into Documents/"Inbox" (regular
// files only, never through a link) and then opened from there. When an instance already runs for
// the same home, the copies' names go to it through a socket in the home's tmp folder and the new
// process ends; only a process of the same user is listened to.
class OpenInChannel {
public:
    // Where the running instance listens.
    static std::filesystem::path socketPath();

    // Copies the files into the inbox under free names; answers the names given there. What cannot
    // be copied (missing, not a regular file, unreadable) is listed in `refused` with the reason.
    static std::vector<std::string> copyToInbox(const std::vector<std::filesystem::path>& files,
                                                std::vector<std::string>* refused);

    // The "file:" URL of a name in the inbox, for the application's open-URL entry.
    static std::string inboxURL(const std::string& name);

    // Hands inbox names to the instance listening for this home; false when none answers.
    static bool handOver(const std::vector<std::string>& names);

    // Connections whose message has not come whole: at most kMaxUnfinished at once (more are closed
    // at once), each closed when it is not whole within kMessageDeadline.
    static constexpr std::size_t kMaxUnfinished = 16;
    static constexpr std::chrono::seconds kMessageDeadline{10};

    // Listens for names on the given (main-thread) context and passes each to `open`.
    OpenInChannel(asio::io_context& io, std::function<void(const std::string& name)> open);
    ~OpenInChannel();
    OpenInChannel(const OpenInChannel&) = delete;
    OpenInChannel& operator=(const OpenInChannel&) = delete;

    // False when the socket cannot be made (the reason is logged).
    bool listen();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vx::app
