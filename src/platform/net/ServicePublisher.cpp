/*
 * Registers one DNS-SD service with the daemon and watches the registration's socket, with every
 * step run on the shared serial queue. publish hands the request to that queue, where
 * DNSServiceRegister opens the reference and awaitResult waits for the socket to become readable.
 * DNSServiceProcessResult then runs the registered callback, which only records the outcome in
 * State, and report delivers it to a handler as a task of its own. A generation counter, bumped by
 * each publish and stop, makes queued reports and pending waits of an older publication drop out.
 */
#include "platform/net/ServicePublisher.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/net/CloseOnExec.hpp"

#include <asio/bind_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <arpa/inet.h>
#include <poll.h>
#include <dns_sd.h>

#include <algorithm>

namespace vx::platform::net {

using foundation::Error;

namespace {

// The DNS-SD code is both the error's code and its userInfo entry under errorCodeKey.
Error publishError(std::int64_t code, std::string description) {
    Error error = Error::make(std::string(ServicePublisher::errorDomain), code, std::move(description));
    error.userInfo[std::string(ServicePublisher::errorCodeKey)] = code;
    return error;
}

// DNS-SD wants service types and domains without the trailing dot they are often written with.
std::string withoutTrailingDot(std::string text) {
    // A lone "." is kept; "_http._tcp." becomes "_http._tcp".
    if (text.size() > 1 && text.back() == '.')
        text.pop_back();
    return text;
}

std::string encodeTXT(const ServicePublisher::TXTRecord& txt) {
    TXTRecordRef record;
    TXTRecordCreate(&record, 0, nullptr);
    // Each value is cut to 255 bytes, the most one TXT length byte can hold; a 300-byte value
    // keeps its first 255.
    for (const auto& [key, value] : txt)
        TXTRecordSetValue(&record, key.c_str(), static_cast<std::uint8_t>(std::min<std::size_t>(value.size(), 255)),
                          value.data());
    std::string bytes(static_cast<const char*>(TXTRecordGetBytesPtr(&record)), TXTRecordGetLength(&record));
    TXTRecordDeallocate(&record);
    return bytes;
}

} // namespace

// Touched only on queue().
struct ServicePublisher::State {
    DNSServiceRef ref = nullptr;
    std::unique_ptr<asio::posix::stream_descriptor> watch;
    Service service;
    bool active = false;
    bool published = false;
    PublishedHandler onPublished;
    FailedHandler onFailed;
    // Bumped by every publish and stop, so that results of an earlier publication are ignored.
    std::uint64_t generation = 0;
    // Filled by the DNS-SD callback inside DNSServiceProcessResult, acted upon after it returns.
    std::optional<Error> failure;
    bool justPublished = false;

    void stop() {
        ++generation;
        if (watch) {
            // release drops the descriptor from asio without closing it; DNSServiceRefDeallocate
            // below closes it.
            watch->release(); // the descriptor belongs to the DNS-SD reference
            watch.reset();
        }
        if (ref) {
            DNSServiceRefDeallocate(ref);
            ref = nullptr;
        }
        active = false;
        published = false;
        onPublished = nullptr;
        onFailed = nullptr;
    }

    static void DNSSD_API registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType code, const char* name,
                                     const char* type, const char* domain, void* context) {
        // Runs inside DNSServiceProcessResult on the queue, so it only records the result for
        // awaitResult to act on.
        auto* state = static_cast<State*>(context);
        if (code != kDNSServiceErr_NoError) {
            state->failure = publishError(code, "The service could not be published.");
            return;
        }
        // The daemon may have renamed the service, so the names it reports replace the requested
        // ones.
        if (name)
            state->service.name = name;
        if (type)
            state->service.type = type;
        if (domain)
            state->service.domain = domain;
        state->justPublished = true;
    }

    // Handlers run as tasks of their own, so that they may call back into the publisher.
    static void report(const std::shared_ptr<State>& self, std::optional<Error> error) {
        std::weak_ptr<State> weak = self;
        auto generation = self->generation;
        queue()->async([weak, generation, error = std::move(error)] {
            auto state = weak.lock();
            // A report from before the latest publish or stop, or for a destroyed publisher, is
            // dropped.
            if (!state || state->generation != generation)
                return;
            if (error) {
                // The handler is copied out before stop clears it, and stop runs first, so the
                // handler may publish again.
                auto handler = state->onFailed;
                state->stop();
                if (handler)
                    handler(*error);
            } else if (state->onPublished) {
                // Copied so the handler may replace onPublished by publishing again while it runs.
                auto handler = state->onPublished;
                handler(state->service);
            }
        });
    }

    static void awaitResult(const std::shared_ptr<State>& self) {
        std::weak_ptr<State> weak = self;
        auto generation = self->generation;
        self->watch->async_wait(
            asio::posix::stream_descriptor::wait_read,
            asio::bind_executor(queue()->executor(), [weak, generation](const std::error_code& ec) {
                auto state = weak.lock();
                // ref is null after stop, and a wait from an older generation belongs to a
                // reference already freed.
                if (ec || !state || state->generation != generation || !state->ref)
                    return;
                // Readiness reports can be stale, and the library treats a read that would block
                // as a broken connection: look before handing over.
                pollfd pfd{DNSServiceRefSockFD(state->ref), POLLIN, 0};
                if (::poll(&pfd, 1, 0) <= 0) {
                    awaitResult(state);
                    return;
                }
                // Both are cleared so that only this call's callback result counts.
                state->failure.reset();
                state->justPublished = false;
                DNSServiceErrorType code = DNSServiceProcessResult(state->ref);
                // A failing call with no callback error is taken as a lost daemon connection.
                if (code != kDNSServiceErr_NoError && !state->failure)
                    state->failure = publishError(code, "The connection to the DNS-SD daemon failed.");
                if (state->failure) {
                    // No re-arming after a failure; report stops the state before the handler
                    // runs.
                    report(state, std::move(state->failure));
                    return;
                }
                // Only a call that delivered a successful registration reports; any other just
                // waits again.
                if (state->justPublished) {
                    state->published = true;
                    report(state, std::nullopt);
                }
                awaitResult(state);
            }));
    }
};

const dispatch::Queue& ServicePublisher::queue() {
    // Created on first use; a function-local static is initialised once, even across threads.
    static const dispatch::Queue instance = dispatch::DispatchQueue::create("Bonjour");
    return instance;
}

ServicePublisher::ServicePublisher() : state_(std::make_shared<State>()) {}

ServicePublisher::~ServicePublisher() { stop(); }

void ServicePublisher::publish(std::string type, std::string domain, std::string name, std::uint16_t port,
                               std::optional<TXTRecord> txt, PublishedHandler published, FailedHandler failed) {
    // Registering loads the DNS-SD library and asks the daemon over D-Bus: the caller (a server
    // starting, a window on its way to its first frame) does not wait for that. What is asked of the
    // publisher later runs on the same queue, after it.
    queue()->async([state = state_, type = std::move(type), domain = std::move(domain), name = std::move(name),
                    port, txt = std::move(txt), published = std::move(published), failed = std::move(failed)] {
        // The captured shared_ptr keeps State alive until this task has run.
        State& s = *state;
        s.stop();
        s.active = true;
        s.service = Service{domain, type, name, port};
        s.onPublished = published;
        s.onFailed = failed;
        std::string txtBytes = txt ? encodeTXT(*txt) : std::string();
        std::string regType = withoutTrailingDot(type);
        std::string regDomain = withoutTrailingDot(domain);
        // An empty name or domain is passed as null, so the daemon picks the host name or the
        // default domain; the port goes in network order.
        DNSServiceErrorType code = DNSServiceRegister(
            &s.ref, 0, 0, name.empty() ? nullptr : name.c_str(), regType.c_str(),
            regDomain.empty() ? nullptr : regDomain.c_str(), nullptr, htons(port),
            static_cast<std::uint16_t>(txtBytes.size()), txtBytes.empty() ? nullptr : txtBytes.data(),
            &State::registered, &s);
        // The failure goes through report, so failed still runs as a task of its own after this
        // one.
        if (code != kDNSServiceErr_NoError || !s.ref) {
            s.ref = nullptr;
            State::report(state, publishError(code, "The service could not be published: no DNS-SD daemon "
                                                    "answered (is avahi-daemon running?)."));
            return;
        }
        // Keeps the daemon socket out of processes the program starts.
        closeOnExec(DNSServiceRefSockFD(s.ref));
        // asio only watches this descriptor; it stays owned by the reference, as State::stop
        // relies on.
        s.watch =
            std::make_unique<asio::posix::stream_descriptor>(queue()->executor(), DNSServiceRefSockFD(s.ref));
        State::awaitResult(state);
    });
}

void ServicePublisher::setTXTRecord(const std::optional<TXTRecord>& txt) {
    // Runs synchronously on the queue, so the captured references stay valid; without a
    // registration nothing happens.
    queue()->sync([&] {
        if (!state_->ref)
            return;
        std::string bytes = txt ? encodeTXT(*txt) : std::string();
        if (bytes.empty())
            bytes.assign(1, '\0'); // an empty TXT record is one empty string
        DNSServiceUpdateRecord(state_->ref, nullptr, 0, static_cast<std::uint16_t>(bytes.size()), bytes.data(), 0);
    });
}

std::optional<std::string> ServicePublisher::publishedName() const {
    return queue()->syncValue([&]() -> std::optional<std::string> {
        // Before the registered callback this is the requested name, afterwards the one the daemon
        // reported.
        if (!state_->active)
            return std::nullopt;
        return state_->service.name;
    });
}

bool ServicePublisher::isPublishing() const {
    return queue()->syncValue([&] { return state_->active; });
}

void ServicePublisher::stop() {
    // Waits on the queue, so once it returns the generation has moved on, and queued results of
    // the stopped publication are dropped.
    queue()->sync([&] { state_->stop(); });
}

} // namespace vx::platform::net
