#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/ui/AlertView.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx::platform::peer {

// The invited side's questions to its user, the same on every screen that answers invitations: who
// asks (Decline, Show Code), then, once both screens can show it, the code (Decline, Accept), or the
// wait while the code is held back (Decline). A question that comes while another alert is up waits
// until that one is answered, rather than being drawn behind it. Its answers go to the session; the
// screen hears of them with what it shows: the peer's name, the code, whether its key is remembered
// and any wait.
class PairingPrompt : public ui::AlertViewDelegate, public std::enable_shared_from_this<PairingPrompt> {
public:
    using Pairing = PeerPairingNews; // its name on one line
    enum class Step { Asking, Waiting, Comparing, Awaiting, Ended };
    struct Handlers {
        // The user accepted the code; the session was told.
        std::function<void(const Pairing&)> accepted;
        // The user declined; the session was told.
        std::function<void(const Pairing&)> declined;
        // An alert was shown, put off or closed.
        std::function<void()> changed;
    };

    static std::shared_ptr<PairingPrompt> create(Handlers handlers);
    ~PairingPrompt() override;

    // The session's news of the invited side. A peer that asks is accepted at once when both devices
    // remember each other; any other is asked about. The rest concern the peer asked about.
    void requested(PeerSession& session, const Pairing& news);
    void codeReady(PeerSession& session, const Pairing& news);
    void slowed(PeerSession& session, const Pairing& news);
    // After acceptance: whom it waits for, while Decline can still withdraw.
    void awaiting(PeerSession& session, const Pairing& news);
    // The invitation ended otherwise than by this user's answer (the inviting user declined after
    // this user saw the code, or time ran out): said in the alert, with only a button to close it.
    void ended(const std::string& peerID, const std::string& why);
    // Asks nothing more (the asking peer went, or connected).
    void close();

    // The peer asked about (its alert may wait its turn), and its alert while shown.
    const std::string& peer() const { return peer_; }
    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }
    Step step() const { return step_; }
    const Pairing& pairing() const { return pairing_; }

    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

private:
    explicit PairingPrompt(Handlers handlers) : handlers_(std::move(handlers)) {}
    void update(PeerSession& session, const Pairing& news);
    void show(const std::string& message, Step step);
    void dismissAlert();
    void changed();

    Handlers handlers_;
    std::weak_ptr<PeerSession> session_;
    std::string peer_;
    Pairing pairing_;
    Step step_ = Step::Asking;
    std::shared_ptr<ui::AlertView> alert_;
    std::optional<std::pair<std::string, Step>> pending_;
    std::shared_ptr<foundation::Timer> pendingTimer_;
};

} // namespace vx::platform::peer
