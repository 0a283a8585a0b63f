/*
 * Routes log messages from any thread through one serial hub queue to every added logger, each
 * running on its own queue. A caller takes one of 1000 semaphore slots and then posts the message
 * to the hub queue. deliver hands the message to the loggers and frees the slot, which caps
 * undelivered messages at 1000. The logger list is touched only by hub-queue tasks, so adds,
 * removes, flushes and deliveries run in the order they were posted. A separate mutex-guarded map
 * holds the per-class level getters and setters.
 */
#include "webserver/logging/HSLog.hpp"

#include "platform/foundation/NotificationCenter.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>

namespace vx {

using platform::dispatch::DispatchGroup;
using platform::dispatch::DispatchQueue;
using platform::dispatch::Queue;

namespace {

constexpr std::string_view willTerminateNotification = "UIApplicationWillTerminateNotification";

struct Node {
    std::shared_ptr<HSLogger> logger;
    Queue queue;
};

struct ClassLevel {
    std::function<int()> get;
    std::function<void(int)> set;
};

// Created once, never destroyed: messages may still arrive while the process exits.
struct Hub {
    Queue queue = DispatchQueue::create("app.loghub");
    std::counting_semaphore<1000> pending{1000};
    // hardware_concurrency may report 0 when unknown; the floor of 1 sends such a host down the
    // one-at-a-time delivery path.
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Node> loggers; // newest first; touched on the queue only
    std::mutex classesMutex;
    std::map<std::string, ClassLevel> classes;
    platform::foundation::ScopedObserver terminateObserver;

    Hub() {
        terminateObserver = platform::foundation::ScopedObserver(std::string(willTerminateNotification), nullptr,
                                                                 [](const auto&) { HSLog::applicationWillTerminate(); });
    }

    void deliver(const std::shared_ptr<HSLogMessage>& message) {
        // With one processor or at most one logger, fan-out gains nothing, so the loggers run in
        // turn, newest first. Otherwise every logger gets the message at once, and the group wait
        // keeps the hub from starting the next message before all are done.
        if (processors == 1 || loggers.size() <= 1) {
            for (const auto& node : loggers)
                node.queue->sync([&] { node.logger->logMessage(*message); });
        } else {
            DispatchGroup group;
            for (const auto& node : loggers)
                group.async(node.queue, [logger = node.logger, message] { logger->logMessage(*message); });
            group.wait();
        }
        // Gives back the slot taken in queueLogMessage, and only after every logger has finished
        // with the message.
        pending.release();
    }

    void add(std::shared_ptr<HSLogger> logger) {
        Queue loggerQueue = logger->loggerQueue();
        if (!loggerQueue)
            loggerQueue = DispatchQueue::create(logger->loggerName().value_or(""));
        loggers.insert(loggers.begin(), Node{logger, loggerQueue});
        logger->didAddLogger();
    }

    void remove(const std::shared_ptr<HSLogger>& logger) {
        // The logger is told before it leaves the list; every node holding that same pointer is
        // erased, so a logger added twice goes in one call.
        logger->willRemoveLogger();
        std::erase_if(loggers, [&](const Node& node) { return node.logger == logger; });
    }

    void removeAll() {
        for (const auto& node : loggers)
            node.logger->willRemoveLogger();
        loggers.clear();
    }

    void flush() {
        DispatchGroup group;
        // flushLog runs this on the hub queue, so messages posted before it have already been
        // delivered when the loggers flush.
        for (const auto& node : loggers)
            group.async(node.queue, [logger = node.logger] { logger->flush(); });
        group.wait();
    }
};

Hub& hub() {
    static Hub* instance = new Hub;
    return *instance;
}

} // namespace

void HSLog::log(bool asynchronous, int level, int flag, int context, const char* file, const char* function,
                int line, const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first vsnprintf has no buffer and only measures. It consumes its va_list, hence the
    // copy, which leaves args unread for the real write; for "%d items" and 42 it returns 8.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // The string gets 8 chars and vsnprintf is given 9, the last being the slot std::string
        // keeps for its terminator. A zero or negative length leaves the text empty, and the empty
        // message is still delivered.
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    logText(asynchronous, level, flag, context, file, function, line, std::move(text));
}

void HSLog::logText(bool asynchronous, int level, int flag, int context, const char* file, const char* function,
                    int line, std::string text) {
    queueLogMessage(std::make_shared<HSLogMessage>(std::move(text), level, flag, context, file, function, line),
                    asynchronous);
}

void HSLog::queueLogMessage(std::shared_ptr<HSLogMessage> logMessage, bool asynchronously) {
    Hub& h = hub();
    // Blocks while 1000 messages are queued or being delivered. The synchronous branch may capture
    // by reference because sync returns only after delivery.
    h.pending.acquire();
    if (asynchronously)
        h.queue->async([message = std::move(logMessage)] { hub().deliver(message); });
    else
        h.queue->sync([&] { h.deliver(logMessage); });
}

void HSLog::addLogger(std::shared_ptr<HSLogger> logger) {
    if (logger)
        hub().queue->async([logger = std::move(logger)] { hub().add(logger); });
}

void HSLog::removeLogger(std::shared_ptr<HSLogger> logger) {
    if (logger)
        hub().queue->async([logger = std::move(logger)] { hub().remove(logger); });
}

void HSLog::removeAllLoggers() {
    hub().queue->async([] { hub().removeAll(); });
}

void HSLog::flushLog() {
    hub().queue->sync([] { hub().flush(); });
}

const Queue& HSLog::loggingQueue() { return hub().queue; }

void HSLog::applicationWillTerminate() { flushLog(); }

void HSLog::registerClass(std::string name, std::function<int()> logLevel, std::function<void(int)> setLogLevel) {
    Hub& h = hub();
    std::lock_guard lock(h.classesMutex);
    h.classes[std::move(name)] = ClassLevel{std::move(logLevel), std::move(setLogLevel)};
}

bool HSLog::isRegisteredClass(const std::string& name) {
    Hub& h = hub();
    std::lock_guard lock(h.classesMutex);
    return h.classes.contains(name);
}

std::vector<std::string> HSLog::registeredClassNames() {
    Hub& h = hub();
    std::lock_guard lock(h.classesMutex);
    std::vector<std::string> names;
    for (const auto& [name, level] : h.classes)
        names.push_back(name);
    return names;
}

int HSLog::logLevelForClassWithName(const std::string& name) {
    std::function<int()> get;
    {
        Hub& h = hub();
        std::lock_guard lock(h.classesMutex);
        auto it = h.classes.find(name);
        if (it == h.classes.end())
            return -1;
        // The getter is copied out and called after the lock is released, so it may call back into
        // this registry without deadlocking on the non-recursive mutex. An unknown name or an
        // empty getter gives -1.
        get = it->second.get;
    }
    return get ? get() : -1;
}

void HSLog::setLogLevelForClassWithName(int level, const std::string& name) {
    std::function<void(int)> set;
    {
        Hub& h = hub();
        std::lock_guard lock(h.classesMutex);
        auto it = h.classes.find(name);
        if (it == h.classes.end())
            return;
        set = it->second.set;
    }
    if (set)
        set(level);
}

} // namespace vx
