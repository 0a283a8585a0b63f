#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::platform::foundation {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender, compared by address only
    Value::Dictionary userInfo;
};

using ObserverToken = std::uint64_t;

// Named announcements delivered synchronously, on the posting thread, to every matching observer
// in the order they were added. Observers may be added or removed from inside a delivery: one
// removed during a delivery is not called afterwards, one added is first called by the next post.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every name; a null object accepts every sender.
    ObserverToken addObserver(std::string name, const void* object, Handler handler);
    void removeObserver(ObserverToken token);

    void postNotification(const Notification& notification);
    void postNotification(std::string name, const void* object = nullptr, Value::Dictionary userInfo = {});

private:
    struct Observer {
        ObserverToken token;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::vector<Observer> observers_;
    ObserverToken nextToken_ = 1;

    bool isRegistered(ObserverToken token);
};

// Removes its observer when destroyed, for objects that observe for their whole lifetime.
class ScopedObserver {
public:
    ScopedObserver() = default;
    ScopedObserver(std::string name, const void* object, NotificationCenter::Handler handler,
                   NotificationCenter& center = NotificationCenter::defaultCenter());
    ScopedObserver(ScopedObserver&& other) noexcept;
    ScopedObserver& operator=(ScopedObserver&& other) noexcept;
    ~ScopedObserver();
    void reset();

private:
    NotificationCenter* center_ = nullptr;
    ObserverToken token_ = 0;
};

} // namespace vx::platform::foundation
