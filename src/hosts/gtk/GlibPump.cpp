#include "hosts/gtk/GlibPump.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoopHook.hpp"

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace vx::hosts::gtk {
using platform::foundation::MainLoop;

struct GlibPump::State : std::enable_shared_from_this<State> {
    explicit State(asio::io_context& io) : io(io), timer(io), probeTimer(io) {}

    // GLib is asked whether a handler changed it at most this often: asking costs a look at the X
    // connection (a system call), which a transfer's thousands of packets a second paid each.
    static constexpr std::chrono::milliseconds kProbeInterval{2};

    asio::io_context& io;
    GMainContext* context = g_main_context_default();
    asio::steady_timer timer;
    asio::steady_timer probeTimer;
    std::chrono::steady_clock::time_point probedAt;
    bool probeArmed = false;
    // Our own duplicates of GLib's descriptors: closing them never touches GLib's, and a descriptor
    // GLib closes and reuses between rounds cannot leave a stale registration behind.
    std::vector<std::unique_ptr<asio::posix::stream_descriptor>> watches;
    std::vector<GPollFD> fds;
    std::vector<GPollFD> probe; // GLib's answer when asked again after a handler
    gint priority = 0;
    // When GLib's timeout of this round runs out, if it gave one.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Bumped when a round ends, so that late completions of the round's waits are ignored.
    std::uint64_t round = 0;
    bool stopped = false;
    bool inRound = false;      // checking or dispatching: GLib is not re-entered
    bool roundJustRan = false; // the handler that just ran was our own

    void start() {
        const bool ready = g_main_context_prepare(context, &priority);
        gint timeout = -1;
        fds.resize(std::max<std::size_t>(fds.size(), 8));
        for (;;) {
            gint count =
                g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()));
            if (static_cast<std::size_t>(count) <= fds.size()) {
                fds.resize(static_cast<std::size_t>(count));
                break;
            }
            fds.resize(static_cast<std::size_t>(count));
        }
        deadline.reset();
        if (timeout > 0)
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        const std::uint64_t current = round;
        std::weak_ptr<State> weak = weak_from_this();
        // Every completion of ours, cancelled ones included, is marked as ours: the hook must not
        // answer the cancellations a round's end makes with yet another round.
        auto complete = [weak, current](bool ready) {
            auto self = weak.lock();
            if (!self)
                return;
            if (ready && !self->stopped && self->round == current)
                self->finish();
            self->roundJustRan = true;
        };
        if (ready || timeout == 0) {
            asio::post(io, [complete] { complete(true); });
            return;
        }
        for (const GPollFD& fd : fds) {
            const int copy = ::fcntl(fd.fd, F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                continue;
            auto watch = std::make_unique<asio::posix::stream_descriptor>(io, copy);
            // A wait that fails for any reason but cancelling ends the round too: GLib looks at the
            // descriptor itself and a round too many costs nothing.
            auto onEvent = [complete](const std::error_code& ec) {
                complete(ec != asio::error::operation_aborted);
            };
            if (fd.events & (G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR))
                watch->async_wait(asio::posix::stream_descriptor::wait_read, onEvent);
            if (fd.events & G_IO_OUT)
                watch->async_wait(asio::posix::stream_descriptor::wait_write, onEvent);
            watches.push_back(std::move(watch));
        }
        if (timeout > 0) {
            timer.expires_after(std::chrono::milliseconds(timeout));
            timer.async_wait([complete](const std::error_code& ec) { complete(!ec); });
        }
    }

    void endWaits() {
        ++round;
        timer.cancel();
        std::error_code ignored;
        for (auto& watch : watches)
            watch->close(ignored);
        watches.clear();
    }

    // After any other handler of the loop: it may have added or readied GLib sources (a redraw queued,
    // a clipboard offer), which GLib does not announce to the thread that owns the context. End the
    // round now, without waiting, and start the next from GLib's new state.
    void afterHandler() {
        if (std::exchange(roundJustRan, false) || inRound || stopped)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - probedAt >= kProbeInterval) {
            probeNow(now);
            return;
        }
        // Asked a moment ago: once more when the interval is up, for the handlers until then.
        if (std::exchange(probeArmed, true))
            return;
        probeTimer.expires_at(probedAt + kProbeInterval);
        probeTimer.async_wait([weak = weak_from_this()](const std::error_code& ec) {
            auto self = weak.lock();
            if (!self)
                return;
            self->probeArmed = false;
            self->roundJustRan = true;
            if (!ec && !self->inRound && !self->stopped)
                self->probeNow(std::chrono::steady_clock::now());
        });
    }

    void probeNow(std::chrono::steady_clock::time_point now) {
        probedAt = now;
        if (changedSinceStart())
            finish();
    }

    // Most handlers (a packet of a transfer, a posted task) leave GLib as it was: asked again, it
    // names the same descriptors and no nearer deadline, so the waits of this round stand. Ending
    // the round after each of them cost a poll and a new registration of every descriptor per packet.
    bool changedSinceStart() {
        gint again = 0;
        if (g_main_context_prepare(context, &again) || again != priority)
            return true;
        gint timeout = -1;
        probe.resize(std::max<std::size_t>(fds.size(), 8));
        const gint count =
            g_main_context_query(context, again, &timeout, probe.data(), static_cast<gint>(probe.size()));
        if (timeout == 0 || static_cast<std::size_t>(count) != fds.size())
            return true;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (probe[i].fd != fds[i].fd || probe[i].events != fds[i].events)
                return true;
        // GLib counts in whole milliseconds: a deadline nearer by less than one is the same one.
        return timeout > 0 && (!deadline || std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(timeout + 1) < *deadline);
    }

    void finish() {
        inRound = true;
        endWaits();
        for (GPollFD& fd : fds)
            fd.revents = 0;
        if (!fds.empty()) {
            // GLib's and poll(2)'s event bits are the same numbers on Linux.
            std::vector<pollfd> polled(fds.size());
            for (std::size_t i = 0; i < fds.size(); ++i)
                polled[i] = pollfd{fds[i].fd, static_cast<short>(fds[i].events), 0};
            if (::poll(polled.data(), polled.size(), 0) > 0)
                for (std::size_t i = 0; i < fds.size(); ++i)
                    fds[i].revents = static_cast<gushort>(polled[i].revents);
        }
        if (g_main_context_check(context, priority, fds.data(), static_cast<gint>(fds.size())))
            g_main_context_dispatch(context);
        inRound = false;
        if (!stopped)
            start();
    }
};

GlibPump::GlibPump(MainLoop& loop) : state_(std::make_shared<State>(loop.context())) {
    if (!g_main_context_acquire(state_->context)) {
        platform::foundation::log(platform::foundation::LogLevel::Error,
                                  "GLib's main context belongs to another thread; the window cannot run");
        state_->stopped = true;
        return;
    }
    std::weak_ptr<State> weak = state_;
    platform::foundation::setMainLoopAfterHandlerHook([weak] {
        if (auto state = weak.lock())
            state->afterHandler();
    });
    state_->start();
}

GlibPump::~GlibPump() {
    if (state_->stopped)
        return;
    platform::foundation::setMainLoopAfterHandlerHook(nullptr);
    state_->stopped = true;
    state_->endWaits();
    g_main_context_release(state_->context);
}

} // namespace vx::hosts::gtk
