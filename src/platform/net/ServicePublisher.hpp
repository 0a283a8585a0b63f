#pragma once

#include "platform/dispatch/Queue.hpp"
#include "platform/foundation/Error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::net {

// Publishes one DNS-SD service (through the system's Avahi daemon) while it lives. Every touch of
// the registration happens on one process-wide serial queue, "Bonjour"; the handlers run there too.
// Without a daemon the registration fails and `failed` is called; nothing else breaks.
class ServicePublisher {
public:
    using TXTRecord = std::map<std::string, std::string>;

    struct Service {
        std::string domain;
        std::string type;
        std::string name; // as registered: the system may have chosen or changed it
        std::uint16_t port = 0;
    };
    using PublishedHandler = std::function<void(const Service&)>;
    using FailedHandler = std::function<void(const foundation::Error&)>;

    // Domain of the errors given to `failed`; the code is the DNS-SD error number.
    static constexpr std::string_view errorDomain = "NSNetServicesErrorDomain";
    static constexpr std::string_view errorCodeKey = "NSNetServicesErrorCode";

    ServicePublisher();
    ~ServicePublisher(); // stops
    ServicePublisher(const ServicePublisher&) = delete;
    ServicePublisher& operator=(const ServicePublisher&) = delete;

    // Starts publishing (stopping a previous publication first). An empty name lets the system use
    // the host's name; an empty domain means the default one. Exactly one handler is called later,
    // on queue(), unless stop() comes first. Returns at once: the request is handed to the daemon on
    // queue(), before anything asked of the publisher afterwards.
    void publish(std::string type, std::string domain, std::string name, std::uint16_t port,
                 std::optional<TXTRecord> txt, PublishedHandler published, FailedHandler failed);

    // Replaces the TXT record of the running publication (none: an empty record); waits for it.
    void setTXTRecord(const std::optional<TXTRecord>& txt);

    // The registered name once published, else the requested one; nullopt while not publishing.
    std::optional<std::string> publishedName() const;

    bool isPublishing() const;

    // Withdraws the service; no handler is called afterwards. Waits for it.
    void stop();

    static const dispatch::Queue& queue();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vx::platform::net
