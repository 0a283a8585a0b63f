/*
 * Runs view property animations as timed records. animate, or a begin/commit pair, pushes a record
 * onto a building stack, and while it is innermost the record calls add from/to tracks to it. A
 * newer record that takes a view's property ends the older owner unfinished. A committed record
 * with tracks joins the running list and finishes after delay plus duration through a main-loop
 * timer keyed by the record; an empty or zero-length record reports finished on a later loop turn.
 * presentationFrame and presentationAlpha interpolate linearly from the newest running owner.
 */
#include "platform/ui/Animation.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/View.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vx::platform::ui {

using foundation::MainLoop;
using foundation::Seconds;

namespace {

template <typename T> struct Track {
    T from;
    T to;
};

// For one view, the properties that one record animates; takeOver erases the view's entry once all
// of its tracks are reset.
struct Tracks {
    std::optional<Track<Rect>> frame;
    std::optional<Track<double>> alpha;
    std::optional<Track<AffineTransform>> transform;
    bool empty() const { return !frame && !alpha && !transform; }
};

// One animation: its timing, its completion and its per-view tracks. ended lets the completion run
// at most once.
struct Record {
    double duration = 0;
    double delay = 0;
    MainLoop::TimePoint start;
    Animation::Completion completion;
    std::map<const View*, Tracks> views;
    bool ended = false;
};

// The settings of an open begin/commit pair, which are moved into its record at commit.
struct Block {
    double duration = Animation::defaultDuration;
    double delay = 0;
    Animation::Completion didStop;
};

struct State {
    // Records join at the end as they start, so later entries are newer; latestFor relies on this
    // order.
    std::vector<std::shared_ptr<Record>> running;
    std::vector<std::shared_ptr<Record>> building; // innermost last
    std::vector<Block> blocks;
};

// Never destroyed: views that outlive main (held by other statics) still reach it.
State& state() {
    static State* s = new State;
    return *s;
}

// A second call does nothing. The record leaves running, its pending timer is dropped, and the
// completion receives `finished`.
void finish(const std::shared_ptr<Record>& record, bool finished) {
    if (record->ended)
        return;
    record->ended = true;
    auto& running = state().running;
    running.erase(std::remove(running.begin(), running.end(), record), running.end());
    MainLoop::main().cancelPerformRequests(record.get());
    if (record->completion)
        record->completion(finished);
}

void endLater(const std::shared_ptr<Record>& record, bool finished) {
    // The platform reports the end on a later turn of the loop, never inside the caller's call.
    MainLoop::main().cancelPerformRequests(record.get());
    MainLoop::main().performAfterDelay(record.get(), Seconds(0),
                                       [record, finished] { finish(record, finished); });
}

// A newer animation takes `member` of `view`: the older one that animated it ends unfinished.
template <typename Member> void takeOver(const View& view, Member member, const Record* newer) {
    // A copy is walked because matching records are erased from running. The whole record ends
    // even if it still animates other properties or views: it leaves running at once, so latestFor
    // no longer sees it, while its completion waits for a later turn.
    for (auto& rec : std::vector<std::shared_ptr<Record>>(state().running)) {
        if (rec.get() == newer || rec->ended)
            continue;
        auto it = rec->views.find(&view);
        if (it == rec->views.end() || !(it->second.*member))
            continue;
        (it->second.*member).reset();
        if (it->second.empty())
            rec->views.erase(it);
        endLater(rec, false);
        auto& running = state().running;
        running.erase(std::remove(running.begin(), running.end(), rec), running.end());
    }
}

// The fraction done now: 0 during the delay and 1 at or after the end. Duration 0.3 and delay 0.1,
// read 0.25 s after start, give 0.15 / 0.3 = 0.5.
double progress(const Record& rec) {
    const double elapsed =
        std::chrono::duration_cast<Seconds>(MainLoop::main().now() - rec.start).count() - rec.delay;
    if (elapsed <= 0)
        return 0;
    if (rec.duration <= 0 || elapsed >= rec.duration)
        return 1;
    return elapsed / rec.duration;
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// Returns the last running record that holds this property, which is the newest one.
template <typename Member> const Record* latestFor(const View& view, Member member) {
    const Record* found = nullptr;
    for (auto& rec : state().running) {
        auto it = rec->views.find(&view);
        if (it != rec->views.end() && (it->second.*member))
            found = rec.get();
    }
    return found;
}

void run(double duration, double delay, const std::function<void()>& changes,
         Animation::Completion completion) {
    // Negative times are clamped to 0. Animations nested inside `changes` push their own record
    // above this one and pop it before this one is popped.
    auto record = std::make_shared<Record>();
    record->duration = std::max(0.0, duration);
    record->delay = std::max(0.0, delay);
    record->completion = std::move(completion);
    record->start = MainLoop::main().now();
    state().building.push_back(record);
    if (changes)
        changes();
    state().building.pop_back();
    // Nothing recorded, or zero duration: the record never enters running, and its completion
    // receives true on a later loop turn.
    if (record->views.empty() || record->duration <= 0) {
        endLater(record, true);
        return;
    }
    state().running.push_back(record);
    // The end timer is keyed by the record so that finish and endLater can cancel it.
    MainLoop::main().performAfterDelay(record.get(), Seconds(record->delay + record->duration),
                                       [record] { finish(record, true); });
}

Record* current() {
    return state().building.empty() ? nullptr : state().building.back().get();
}

} // namespace

void Animation::animate(double duration, double delay, unsigned, const std::function<void()>& changes,
                        Completion completion) {
    run(duration, delay, changes, std::move(completion));
}

void Animation::animate(double duration, const std::function<void()>& changes, Completion completion) {
    run(duration, 0, changes, std::move(completion));
}

void Animation::beginAnimations() {
    // Each begin pushes a block and a record together, and commit pops both, so the pairs must
    // nest.
    state().blocks.push_back({});
    auto record = std::make_shared<Record>();
    state().building.push_back(record);
}

void Animation::setAnimationDuration(double duration) {
    if (!state().blocks.empty())
        state().blocks.back().duration = duration;
}

void Animation::setAnimationDelay(double delay) {
    if (!state().blocks.empty())
        state().blocks.back().delay = delay;
}

void Animation::setAnimationDidStop(Completion didStop) {
    if (!state().blocks.empty())
        state().blocks.back().didStop = std::move(didStop);
}

void Animation::commitAnimations() {
    // Without an open block commit does nothing; otherwise the block's settings move into its
    // record, which then starts or ends the same way as in run.
    if (state().blocks.empty())
        return;
    Block block = std::move(state().blocks.back());
    state().blocks.pop_back();
    auto record = state().building.back();
    state().building.pop_back();
    record->duration = std::max(0.0, block.duration);
    record->delay = std::max(0.0, block.delay);
    record->completion = std::move(block.didStop);
    record->start = MainLoop::main().now();
    if (record->views.empty() || record->duration <= 0) {
        endLater(record, true);
        return;
    }
    state().running.push_back(record);
    MainLoop::main().performAfterDelay(record.get(), Seconds(record->delay + record->duration),
                                       [record] { finish(record, true); });
}

bool Animation::isAnimating(const View& view) {
    for (auto& rec : state().running)
        if (rec->views.count(&view))
            return true;
    return false;
}

std::size_t Animation::runningCount() {
    return state().running.size();
}

// Seconds until the first running record passes its delay; the result is 0 when one already has or
// when none is running. Two records started 0.1 s ago with delays 0.5 and 0.2 give 0.1.
double Animation::secondsUntilMoving() {
    double wait = -1;
    for (auto& rec : state().running) {
        const double left =
            rec->delay - std::chrono::duration_cast<Seconds>(MainLoop::main().now() - rec->start).count();
        if (left <= 0)
            return 0;
        wait = wait < 0 ? left : std::min(wait, left);
    }
    return std::max(0.0, wait);
}

namespace {

// `shown` is where the view stands now; a property still moving under an older animation starts from there.
template <typename T>
void recordTrack(View& view, std::optional<Track<T>> Tracks::*member, const T& from, const T& to, const T& shown) {
    Record* rec = current();
    if (!rec)
        return;
    // `moving` is read before takeOver removes the older owner. A second change in the same record
    // keeps its first `from`; otherwise a property still moving starts from `shown`, and any other
    // starts from `from`.
    const bool moving = latestFor(view, member) != nullptr;
    takeOver(view, member, rec);
    auto& track = rec->views[&view].*member;
    track = Track<T>{track ? track->from : (moving ? shown : from), to};
}

} // namespace

void Animation::recordFrame(View& view, Rect from, Rect to) {
    // The current presentation frame serves as `shown`, so a frame still moving continues from
    // where it is drawn.
    if (current())
        recordTrack(view, &Tracks::frame, from, to, presentationFrame(view));
}

void Animation::recordAlpha(View& view, double from, double to) {
    if (current())
        recordTrack(view, &Tracks::alpha, from, to, presentationAlpha(view));
}

// A transform change starts from the given value even while an older one moves it.
void Animation::recordTransform(View& view, const AffineTransform& from, const AffineTransform& to) {
    // Passing `from` as `shown` makes the new track start from `from` whether or not the property
    // is moving; recordTrack returns outside any block.
    recordTrack(view, &Tracks::transform, from, to, from);
}

Rect Animation::presentationFrame(const View& view) {
    // Each field is interpolated by the newest owner's progress; with no owner, the view's own
    // frame is returned.
    const Record* rec = latestFor(view, &Tracks::frame);
    if (!rec)
        return view.frame();
    const auto& track = *rec->views.at(&view).frame;
    const double t = progress(*rec);
    return {lerp(track.from.x(), track.to.x(), t), lerp(track.from.y(), track.to.y(), t),
            lerp(track.from.width(), track.to.width(), t), lerp(track.from.height(), track.to.height(), t)};
}

double Animation::presentationAlpha(const View& view) {
    const Record* rec = latestFor(view, &Tracks::alpha);
    if (!rec)
        return view.alpha();
    const auto& track = *rec->views.at(&view).alpha;
    return lerp(track.from, track.to, progress(*rec));
}

// Removes the view from running and open records so none keeps its address. Records left without
// views still end on their timers.
void Animation::forget(const View& view) {
    for (auto& rec : state().running)
        rec->views.erase(&view);
    for (auto& rec : state().building)
        rec->views.erase(&view);
}

} // namespace vx::platform::ui
