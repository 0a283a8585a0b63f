/*
 * Runs a URL load synchronously on a worker thread. startLoading opens a connection whose reports
 * are posted, through a weak deliver function, to a CallbackQueue, then drains that queue on the
 * same thread until `finished` is set. The delegate methods gather the body in receivedData_ and
 * fail the load on a non-2xx status, an oversized body or worker cancellation. They report the
 * result to the IGetURLData delegate. failed, cancel and didFinishLoading set `finished`, which
 * ends the wait; stop drops the connection and the buffer but leaves `finished` unchanged.
 */
#include "common/getURLData.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/WorkerThread.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>

namespace vx {

namespace foundation = platform::foundation;
namespace net = platform::net;

namespace detail {

// The connection's reports for a load running on a thread other than the main one; the loading
// thread drains it while it waits.
class CallbackQueue {
public:
    using Task = std::function<void()>;

    void post(Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    // Runs reports until `done` holds; returns early once `stop` is requested.
    void runUntil(const std::function<bool()>& done, std::stop_token stop) {
        // The callback takes the mutex before notifying, so a waiter that has just checked
        // stop_requested but not yet slept cannot miss the wake-up.
        std::stop_callback onStop(stop, [this] {
            std::lock_guard lock(mutex_);
            wake_.notify_all();
        });
        while (!done()) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !tasks_.empty() || stop.stop_requested(); });
                // The wait ends with an empty queue only when stop was requested, so this is the
                // early return.
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
};

} // namespace detail

getURLData::getURLData() : queue_(std::make_shared<detail::CallbackQueue>()) {}

getURLData::~getURLData() {
    delegate.reset();
    stop();
    urlString.clear();
}

void getURLData::startLoading(const std::string& url) {
    // Any earlier connection is cancelled and its buffer dropped before the new URL is taken.
    stop();
    finished = false;
    urlString = url;
    // Waiting here on the main thread would stop the window, or need a nested loop: refused.
    if (foundation::MainLoop::main().isMainThread()) {
        const foundation::Error error = foundation::Error::make(
            std::string(kErrorDomain), kRefusedOnMainThread, std::string(kRefusedText));
        foundation::log(foundation::LogLevel::Error, "getURLData: " + std::string(kRefusedText));
        failed(&error);
        return;
    }
    const net::URLRequest request(url, net::URLRequestCachePolicy::UseProtocolCachePolicy,
                                  std::chrono::duration<double>(30.0));
    // Weak: queued reports hold the connection, so a strong queue here would keep both alive.
    net::URLConnection::Deliver deliver = [queue = std::weak_ptr(queue_)](net::URLConnection::Task task) {
        if (auto alive = queue.lock())
            alive->post(std::move(task));
    };
    _connection = net::URLConnection::connectionWithRequest(request, this, std::move(deliver));
    if (_connection) {
        // receivedData_ is engaged only while a connection lives; the delegate methods treat an
        // empty optional as no load in progress.
        receivedData_ = Bytes{};
    } else {
        // Nothing would ever end the wait below.
        const foundation::Error error = foundation::Error::make("NSURLErrorDomain", -1002, "unsupported URL");
        failed(&error);
    }
    foundation::WorkerThread* worker = foundation::WorkerThread::current();
    // runUntil returns when finished or when the worker's stop is requested. In the second case
    // cancelCurrent finds the worker cancelled, drops the connection and fails the load, which
    // sets finished. Without a worker the stop token never fires.
    while (!finished) {
        queue_->runUntil([this] { return finished; }, worker ? worker->stopToken() : std::stop_token());
        if (!finished)
            cancelCurrent(); // woken by the worker's cancellation
    }
    foundation::log(foundation::LogLevel::Debug, "getURLData:startLoading:");
}

void getURLData::stop() {
    if (_connection) {
        _connection->cancel();
        _connection.reset();
    }
    receivedData_.reset();
}

void getURLData::cancel() {
    stop();
    if (delegate && delegate->answersFailuredLoad())
        delegate->failuredLoad(nullptr);
    finished = true;
}

bool getURLData::cancelCurrent() {
    const foundation::WorkerThread* worker = foundation::WorkerThread::current();
    const bool cancelled = worker && worker->isCancelled();
    if (cancelled)
        stop();
    // A failure is also reported when the connection is gone but no end was recorded, so the
    // waiting loop can end.
    if (!_connection && !finished)
        failed(nullptr);
    return cancelled;
}

void getURLData::failed(const foundation::Error* error) {
    if (delegate && delegate->answersFailuredLoad())
        delegate->failuredLoad(error);
    stop();
    finished = true;
}

void getURLData::didReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    // A new response restarts the body, so bytes from an earlier response are not kept.
    if (receivedData_)
        receivedData_->clear();
    cancelCurrent();
    // An error page or a redirect is not the content asked for.
    if (_connection && (response.statusCode < 200 || response.statusCode > 299))
        failed(nullptr);
}

void getURLData::didReceiveData(net::URLConnection&, const Bytes& data) {
    cancelCurrent();
    if (!_connection || !receivedData_)
        return;
    // The size is checked before appending, so the buffer never grows past kMaximumBytes. For
    // example, with 32 MiB minus 10 bytes held, an 11-byte chunk fails the load.
    if (receivedData_->size() + data.size() > kMaximumBytes) {
        const foundation::Error error =
            foundation::Error::make("NSURLErrorDomain", -1103, "resource exceeds maximum size");
        failed(&error);
        return;
    }
    receivedData_->insert(receivedData_->end(), data.begin(), data.end());
}

void getURLData::didFailWithError(net::URLConnection&, const foundation::Error& error) {
    failed(&error);
}

void getURLData::didFinishLoading(net::URLConnection&) {
    if (delegate && delegate->answersFininshedLoad()) {
        // A load failed or stopped earlier has no connection or buffer, so the delegate hears of a
        // failure instead of an empty success.
        if (_connection && receivedData_)
            delegate->fininshedLoad(*receivedData_);
        else if (delegate->answersFailuredLoad())
            delegate->failuredLoad(nullptr);
    }
    finished = true;
    stop();
}

std::optional<net::URLRequest> getURLData::willSendRequest(net::URLConnection&, const net::URLRequest&,
                                                           const net::URLResponse&) {
    // Returning no request refuses every redirect.
    return std::nullopt;
}

} // namespace vx
