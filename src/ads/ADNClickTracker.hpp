#pragma once

#include "ads/ADNCachedFile.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class ADNClickTracker;

class ADNClickTrackerDelegate {
public:
    virtual ~ADNClickTrackerDelegate() = default;
    virtual void trackerDidRedirect(ADNClickTracker&, const std::string& /*finalURL*/) {}
    virtual void trackerDidFail(ADNClickTracker&, const std::optional<platform::foundation::Error>&) {}
};

// One impression or click ping: fetched, its answer dropped, its redirects followed while they stay
// on http(s); ends exactly once, successfully or not.
class ADNClickTracker : private ADNCachedFileDelegate {
public:
    ~ADNClickTracker() override { reset(); }
    void trackURL(const std::string& url);
    void reset();
    std::string trackingURL() const;
    bool hasTracked() const { return hasTracked_; }
    ADNClickTrackerDelegate* delegate() const { return delegate_; }
    void setDelegate(ADNClickTrackerDelegate* delegate) { delegate_ = delegate; }
    // Pings running now, process-wide.
    static bool activeTrackings();

private:
    void cachedFileDownloadDidEnd(ADNCachedFile& file) override;
    void cachedFileDownloadDidFail(ADNCachedFile& file,
                                   const std::optional<platform::foundation::Error>& error) override;
    std::optional<platform::foundation::Error> cachedFileShouldRedirectToURL(ADNCachedFile& file,
                                                                             const std::string& url) override;
    void endTracking();

    ADNClickTrackerDelegate* delegate_ = nullptr;
    std::unique_ptr<ADNCachedFile> tracker_;
    bool hasTracked_ = false;
    bool counted_ = false;
    std::string nonWebDestination_;
};

// The shared owner of running pings: fires lists of URLs and drops each tracker once it is done.
class ADNClickTrackerCollection : private ADNClickTrackerDelegate {
public:
    static ADNClickTrackerCollection& sharedInstance();
    ~ADNClickTrackerCollection() override;
    void trackURLs(const std::vector<std::string>& urls);
    // With `appendSpamSignals` the URL is first rewritten for the click's figures.
    void trackURLString(const std::string& url, bool appendSpamSignals);
    void cleanupTrackers();
    std::size_t trackerCount() const { return trackers_.size(); }
    // Stops every ping (consent withdrawn).
    void cancelAll();

private:
    void trackerDidRedirect(ADNClickTracker&, const std::string&) override { scheduleCleanup(); }
    void trackerDidFail(ADNClickTracker&, const std::optional<platform::foundation::Error>&) override {
        scheduleCleanup();
    }
    void scheduleCleanup();
    std::vector<std::unique_ptr<ADNClickTracker>> trackers_;
};

} // namespace vx
