/*
 * Keeps a mutex-guarded list of observers, each with a token, a name filter, a sender filter and a
 * shared handler, and delivers posts to them. Posting copies the matching tokens and handlers
 * under the lock, then calls each one outside it after checking that its token is still
 * registered. So a handler removed mid-delivery is skipped, and one added mid-delivery is not in
 * the copy. ScopedObserver pairs a token with its center and removes it on reset, move-assignment
 * or destruction.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include <algorithm>
#include <utility>

namespace vx::platform::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: statics of any library observe it and remove their observers from their own
    // destructors, which may run after this one would have in static destruction order.
    static auto* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object, Handler handler) {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so 0 never names an observer and serves ScopedObserver as
    // "none".
    ObserverToken token = nextToken_++;
    // The handler is held through a shared_ptr, so the copy taken by postNotification stays alive
    // even if this entry is erased during delivery.
    observers_.push_back({token, std::move(name), object, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

bool NotificationCenter::isRegistered(ObserverToken token) {
    std::lock_guard lock(mutex_);
    return std::any_of(observers_.begin(), observers_.end(),
                       [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::postNotification(const Notification& notification) {
    std::vector<std::pair<ObserverToken, std::shared_ptr<Handler>>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const Observer& o : observers_) {
            if ((o.name.empty() || o.name == notification.name) &&
                (!o.object || o.object == notification.object))
                matching.emplace_back(o.token, o.handler);
        }
    }
    // Handlers run without the lock so that they may post, add and remove freely.
    for (const auto& [token, handler] : matching) {
        // Rechecked under the lock for each handler, so an observer removed by an earlier handler
        // of this same post is skipped. An empty std::function is skipped rather than called.
        if (isRegistered(token) && *handler)
            (*handler)(notification);
    }
}

void NotificationCenter::postNotification(std::string name, const void* object, Value::Dictionary userInfo) {
    postNotification(Notification{std::move(name), object, std::move(userInfo)});
}

ScopedObserver::ScopedObserver(std::string name, const void* object, NotificationCenter::Handler handler,
                               NotificationCenter& center)
    : center_(&center), token_(center.addObserver(std::move(name), object, std::move(handler))) {}

ScopedObserver::ScopedObserver(ScopedObserver&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), token_(std::exchange(other.token_, 0)) {}

ScopedObserver& ScopedObserver::operator=(ScopedObserver&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::exchange(other.center_, nullptr);
        token_ = std::exchange(other.token_, 0);
    }
    return *this;
}

ScopedObserver::~ScopedObserver() {
    reset();
}

void ScopedObserver::reset() {
    if (center_)
        center_->removeObserver(token_);
    center_ = nullptr;
    token_ = 0;
}

} // namespace vx::platform::foundation
