/*
 * Sends ad pings. Each ADNClickTracker fetches its URL through an ADNCachedFile that it owns, acts
 * as that file's delegate, and reports to its own delegate when the fetch ends, fails or is
 * redirected off http(s). A file-wide counter tracks the pings that are running: trackURL raises
 * it, and endTracking lowers it at most once per tracking. The collection owns the trackers it
 * starts. Whenever one of them reports, it schedules a zero-delay cleanup that drops the trackers
 * that are done.
 */
#include "ads/ADNClickTracker.hpp"

#include "ads/ADNNetworkUtilities.hpp"
#include "ads/ADNRequestError.hpp"
#include "ads/ADNStatistics.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <algorithm>

namespace vx {

using platform::foundation::Error;
using platform::foundation::MainLoop;

namespace {
int& runningTrackings() {
    static int count = 0;
    return count;
}
} // namespace

bool ADNClickTracker::activeTrackings() {
    return runningTrackings() > 0;
}

void ADNClickTracker::trackURL(const std::string& url) {
    if (url.empty())
        return;
    // A tracker started earlier is dropped first, with its delegate cleared so that its late
    // answers cannot reach this tracker. That ping's count is also released, so calling trackURL
    // twice raises the counter by one only.
    reset();
    ++runningTrackings();
    counted_ = true;
    // The cast selects the private ADNCachedFileDelegate base, which is reachable here inside a
    // member.
    tracker_ = std::make_unique<ADNCachedFile>(static_cast<ADNCachedFileDelegate*>(this), url);
    tracker_->validate();
}

void ADNClickTracker::reset() {
    hasTracked_ = false;
    nonWebDestination_.clear();
    if (tracker_) {
        tracker_->setDelegate(nullptr);
        tracker_->invalidate();
        tracker_.reset();
    }
    endTracking();
}

void ADNClickTracker::endTracking() {
    // Both end callbacks and reset call this. counted_ keeps it to one decrement per trackURL, and
    // the > 0 test keeps the counter from going below zero.
    if (counted_ && runningTrackings() > 0)
        --runningTrackings();
    counted_ = false;
}

std::string ADNClickTracker::trackingURL() const {
    // A destination that was not on the web, caught on a redirect, wins over the cached file's
    // final URL.
    if (!nonWebDestination_.empty())
        return nonWebDestination_;
    return tracker_ ? tracker_->httpDestinationURL() : std::string();
}

std::optional<Error> ADNClickTracker::cachedFileShouldRedirectToURL(ADNCachedFile& file,
                                                                    const std::string& url) {
    // This is a prefix test, so "http" and "https" redirects are followed. Any other scheme is
    // recorded and counted as a success. Error 0 then stops the fetch, and a failure callback that
    // follows is ignored because hasTracked_ is already set.
    if (AdURL::parse(url).scheme.rfind("http", 0) == 0)
        return std::nullopt;
    nonWebDestination_ = url;
    cachedFileDownloadDidEnd(file);
    return ADNRequestError::errorWithCode(0);
}

void ADNClickTracker::cachedFileDownloadDidEnd(ADNCachedFile& file) {
    // Whichever of end or fail comes first decides the outcome; the other is ignored until reset.
    if (hasTracked_)
        return;
    hasTracked_ = true;
    ADNStatistics::sharedStatistics().addClickTrackingURL(file.sourceURL());
    endTracking();
    if (delegate_)
        delegate_->trackerDidRedirect(*this, trackingURL());
}

void ADNClickTracker::cachedFileDownloadDidFail(ADNCachedFile&, const std::optional<Error>& error) {
    if (hasTracked_)
        return;
    hasTracked_ = true;
    endTracking();
    if (delegate_)
        delegate_->trackerDidFail(*this, error);
}

ADNClickTrackerCollection& ADNClickTrackerCollection::sharedInstance() {
    static ADNClickTrackerCollection collection;
    return collection;
}

ADNClickTrackerCollection::~ADNClickTrackerCollection() {
    MainLoop::main().cancelPerformRequests(this);
}

void ADNClickTrackerCollection::trackURLs(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        if (url.empty())
            continue;
        // The tracker is stored before trackURL starts it. The raw pointer stays valid as the
        // vector grows because the unique_ptr keeps the object where it is.
        auto tracker = std::make_unique<ADNClickTracker>();
        tracker->setDelegate(this);
        ADNClickTracker* raw = tracker.get();
        trackers_.push_back(std::move(tracker));
        raw->trackURL(url);
    }
}

void ADNClickTrackerCollection::trackURLString(const std::string& url, bool appendSpamSignals) {
    trackURLs({appendSpamSignals ? ADNStatistics::sharedStatistics().urlForClick(url) : url});
}

void ADNClickTrackerCollection::scheduleCleanup() {
    // The zero delay moves the erase out of the tracker's own callback, so a tracker is never
    // destroyed while one of its methods runs. Tying the request to this lets
    // cancelPerformRequests drop it.
    MainLoop::main().performAfterDelay(this, platform::foundation::Seconds(0), [this] { cleanupTrackers(); });
}

void ADNClickTrackerCollection::cleanupTrackers() {
    std::erase_if(trackers_, [](const auto& tracker) { return tracker->hasTracked(); });
}

void ADNClickTrackerCollection::cancelAll() {
    MainLoop::main().cancelPerformRequests(this);
    // Each tracker's destructor calls reset, which invalidates its cached file and releases its
    // count.
    trackers_.clear();
}

} // namespace vx
