/*
 * Browses DNS-SD for a service type and resolves each instance it finds, reporting endpoints
 * through the found and lost callbacks. Every DNS-SD call and every State access happens on the
 * shared publisher queue. Each request's socket is watched by an asio descriptor, and
 * DNSServiceProcessResult runs when it turns readable. Pending handlers hold only a weak pointer
 * and check stopped and ownership, so handlers that outlive a request or the browser do nothing.
 */
#include "platform/peer/PeerBrowser.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/net/CloseOnExec.hpp"
#include "platform/net/ServicePublisher.hpp"

#include <asio/bind_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <arpa/inet.h>
#include <dns_sd.h>
#include <poll.h>

#include <list>
#include <map>

namespace vx::platform::peer {

using foundation::LogLevel;

namespace {

const dispatch::Queue& bonjour() {
    return net::ServicePublisher::queue();
}

// One DNS-SD request and the watch on its descriptor.
struct Request {
    DNSServiceRef ref = nullptr;
    std::string instance; // a resolve's: the interface and name of the instance
    std::unique_ptr<asio::posix::stream_descriptor> watch;

    ~Request() {
        // Releasing the descriptor stops asio from closing the socket. DNSServiceRefDeallocate
        // closes it, and runs before the emptied watch member is destroyed.
        if (watch)
            watch->release(); // the descriptor belongs to the request
        if (ref)
            DNSServiceRefDeallocate(ref);
    }
};

} // namespace

// Touched on the DNS-SD queue only.
struct PeerBrowser::State : std::enable_shared_from_this<PeerBrowser::State> {
    Found found;
    Found lost;
    std::map<std::string, PeerEndpoint> endpoints; // by instance, once resolved
    std::unique_ptr<Request> browse;
    std::list<std::unique_ptr<Request>> resolves;
    bool stopped = false;

    void watch(Request* request) {
        // Each wait is one-shot, and the handler re-arms it after processing.
        request->watch->async_wait(
            asio::posix::stream_descriptor::wait_read,
            asio::bind_executor(bonjour()->executor(),
                                [weak = weak_from_this(), request](const std::error_code& ec) {
                                    auto self = weak.lock();
                                    // Only the pointer is compared, never dereferenced, so a
                                    // request forgotten while the wait was pending is recognised
                                    // without touching it.
                                    if (ec || !self || self->stopped || !self->owns(request))
                                        return;
                                    // The zero-timeout poll confirms data is really there, so
                                    // DNSServiceProcessResult is only called when a result is
                                    // waiting.
                                    pollfd pfd{DNSServiceRefSockFD(request->ref), POLLIN, 0};
                                    if (::poll(&pfd, 1, 0) > 0 &&
                                        DNSServiceProcessResult(request->ref) != kDNSServiceErr_NoError) {
                                        self->forget(request);
                                        return;
                                    }
                                    // Processing may have run callbacks that change the request
                                    // lists, so ownership is checked again before re-arming.
                                    if (self->owns(request))
                                        self->watch(request);
                                }));
    }

    bool owns(const Request* request) const {
        if (browse.get() == request)
            return true;
        for (const auto& r : resolves)
            if (r.get() == request)
                return true;
        return false;
    }

    void forget(const Request* request) {
        if (browse.get() == request) {
            browse.reset();
            return;
        }
        resolves.remove_if([request](const auto& r) { return r.get() == request; });
    }

    static void DNSSD_API browsed(DNSServiceRef, DNSServiceFlags flags, std::uint32_t interface,
                                  DNSServiceErrorType code, const char* name, const char* type,
                                  const char* domain, void* context) {
        auto* self = static_cast<State*>(context);
        if (code != kDNSServiceErr_NoError)
            return;
        // The interface index is part of the key, so the same name seen on two interfaces makes
        // two instances.
        const std::string instance = std::to_string(interface) + " " + name;
        // A removal reports lost only for instances that were resolved, using the endpoint stored
        // for them.
        if (!(flags & kDNSServiceFlagsAdd)) {
            auto gone = self->endpoints.find(instance);
            if (gone == self->endpoints.end())
                return;
            const PeerEndpoint endpoint = gone->second;
            self->endpoints.erase(gone);
            if (self->lost)
                self->lost(endpoint);
            return;
        }
        // At most 32 resolves run at once. Instances announced while the limit is reached are not
        // resolved.
        if (self->resolves.size() >= 32)
            return;
        auto request = std::make_unique<Request>();
        request->instance = instance;
        if (DNSServiceResolve(&request->ref, 0, interface, name, type, domain, &State::resolved, self) !=
                kDNSServiceErr_NoError ||
            !request->ref) {
            // The ref is cleared so the destructor does not deallocate a handle that may not be
            // valid.
            request->ref = nullptr;
            return;
        }
        net::closeOnExec(DNSServiceRefSockFD(request->ref));
        request->watch = std::make_unique<asio::posix::stream_descriptor>(bonjour()->executor(),
                                                                          DNSServiceRefSockFD(request->ref));
        Request* raw = request.get();
        self->resolves.push_back(std::move(request));
        self->watch(raw);
    }

    static void DNSSD_API resolved(DNSServiceRef ref, DNSServiceFlags, std::uint32_t,
                                   DNSServiceErrorType code, const char*, const char* host,
                                   std::uint16_t port, std::uint16_t, const unsigned char*, void* context) {
        auto* self = static_cast<State*>(context);
        // One answer is enough; the request ends once this callback has returned.
        for (auto& r : self->resolves)
            if (r->ref == ref) {
                if (code == kDNSServiceErr_NoError && host)
                    self->endpoints[r->instance] = PeerEndpoint{host, ntohs(port)};
                Request* done = r.get();
                // Forgetting is deferred to a later queue task because this callback runs inside
                // DNSServiceProcessResult for this very ref. Deallocating it here would destroy
                // the request during its own callback.
                bonjour()->async([weak = self->weak_from_this(), done] {
                    if (auto state = weak.lock())
                        state->forget(done);
                });
            }
        // found runs for every successful answer, whether or not a matching request was still
        // listed.
        if (code == kDNSServiceErr_NoError && host && self->found)
            self->found(PeerEndpoint{host, ntohs(port)});
    }
};

std::unique_ptr<PeerBrowser> PeerBrowser::start(std::string type, Found found, Found lost) {
    auto state = std::make_shared<State>();
    state->found = std::move(found);
    state->lost = std::move(lost);
    // syncValue runs the setup on the DNS-SD queue and waits, so State is never touched off that
    // queue.
    const bool started = bonjour()->syncValue([&] {
        auto request = std::make_unique<Request>();
        // Interface 0 browses all interfaces, and a null domain leaves the domain choice to
        // DNS-SD.
        if (DNSServiceBrowse(&request->ref, 0, 0, type.c_str(), nullptr, &State::browsed, state.get()) !=
                kDNSServiceErr_NoError ||
            !request->ref) {
            request->ref = nullptr;
            return false;
        }
        net::closeOnExec(DNSServiceRefSockFD(request->ref));
        request->watch = std::make_unique<asio::posix::stream_descriptor>(bonjour()->executor(),
                                                                          DNSServiceRefSockFD(request->ref));
        state->browse = std::move(request);
        state->watch(state->browse.get());
        return true;
    });
    if (!started) {
        foundation::log(LogLevel::Info,
                        "peer session: not browsing (no DNS-SD daemon); peers must be named explicitly");
        return nullptr;
    }
    return std::unique_ptr<PeerBrowser>(new PeerBrowser(state));
}

PeerBrowser::~PeerBrowser() {
    // The local shared_ptr keeps State alive for the synchronous teardown, whatever happens to
    // state_.
    auto state = state_;
    bonjour()->sync([&] {
        // Setting stopped makes watch handlers that are still pending return at once. Clearing the
        // callbacks first means tearing down the requests cannot report anything more.
        state->stopped = true;
        state->found = nullptr;
        state->lost = nullptr;
        // Destroying the requests deallocates every DNS-SD ref, which ends the browse and any
        // running resolves.
        state->resolves.clear();
        state->browse.reset();
    });
}

} // namespace vx::platform::peer
