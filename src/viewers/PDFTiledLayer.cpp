#include "viewers/PDFTiledLayer.hpp"

#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Screen.hpp"
#include "platform/ui/Application.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vx {

namespace {

// One drawing thread for every page: poppler documents are not safe to draw from two threads, and
// a queue in order keeps the visible page's tiles ahead of nothing else.
class TileDrawingThread {
public:
    static TileDrawingThread& shared() {
        static TileDrawingThread thread;
        return thread;
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    platform::foundation::MainLoop& loop() { return loop_; }

    void hold(bool on) {
        {
            std::lock_guard lock(mutex_);
            held_ = on;
        }
        wake_.notify_one();
    }

private:
    // The main loop is made first so that it outlives this thread, which posts to it.
    TileDrawingThread()
        : loop_(platform::foundation::MainLoop::main()),
          thread_([this](std::stop_token stop) { run(stop); }) {}
    ~TileDrawingThread() {
        {
            // Under the lock, so the worker cannot miss the wake-up between its check and its wait.
            std::lock_guard lock(mutex_);
            thread_.request_stop();
        }
        wake_.notify_one();
    }

    void run(std::stop_token stop) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop.stop_requested() || (!held_ && !jobs_.empty()); });
                if (stop.stop_requested())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool held_ = false;
    platform::foundation::MainLoop& loop_;
    std::jthread thread_;
};

} // namespace

int PDFTiledLayer::tileSizeForScreen(Size screen, double screenScale) {
    if (!(screenScale > 0))
        screenScale = 1.0;
    return std::max(screen.width, screen.height) * screenScale < 512 ? 512 : 1024;
}

PDFTiledLayer::PDFTiledLayer()
    : PDFTiledLayer(tileSizeForScreen(platform::ui::Application::sharedApplication().screenBounds().size,
                                      platform::graphics::Screen::mainScale())) {}

PDFTiledLayer::PDFTiledLayer(int tileSize) : tileSize_(tileSize) {}

PDFTiledLayer::~PDFTiledLayer() = default;

int PDFTiledLayer::levelScaleForZoom(double zoom) const {
    const int highest = 1 << levelsOfDetailBias();
    if (!(zoom > 1))
        return 1;
    if (zoom >= highest)
        return highest;
    return 1 << static_cast<int>(std::ceil(std::log2(zoom) - 1e-9));
}

void PDFTiledLayer::setDrawFunction(DrawFunction draw) {
    draw_ = std::move(draw);
    setNeedsDisplay();
}

void PDFTiledLayer::setNeedsDisplay() {
    ++state_->generation;
    state_->tiles.clear();
    state_->pending.clear();
}

void PDFTiledLayer::dropTiles() {
    setNeedsDisplay();
}

void PDFTiledLayer::requestTiles(Rect visible, Size bounds, double zoom) {
    if (!draw_ || bounds.width <= 0 || bounds.height <= 0)
        return;
    const int level = levelScaleForZoom(zoom);
    const double side = static_cast<double>(tileSize_) / level; // one tile in view units
    const double x0 = std::max(0.0, visible.minX()), y0 = std::max(0.0, visible.minY());
    const double x1 = std::min(bounds.width, visible.maxX()), y1 = std::min(bounds.height, visible.maxY());
    if (x1 <= x0 || y1 <= y0)
        return;
    const int c0 = static_cast<int>(std::floor(x0 / side)), c1 = static_cast<int>(std::ceil(x1 / side));
    const int r0 = static_cast<int>(std::floor(y0 / side)), r1 = static_cast<int>(std::ceil(y1 / side));

    // Keep memory to what is on screen now, at this level.
    auto away = [&](const PDFTileKey& k) {
        return k.levelScale != level || k.column < c0 || k.column >= c1 || k.row < r0 || k.row >= r1;
    };
    std::erase_if(state_->tiles, [&](const auto& entry) { return away(entry.first); });

    for (int row = r0; row < r1; ++row) {
        for (int column = c0; column < c1; ++column) {
            const PDFTileKey key{level, column, row};
            if (state_->tiles.count(key) || state_->pending.count(key))
                continue;
            state_->pending.insert(key);
            const Rect rect{column * side, row * side, side, side};
            std::weak_ptr<State> weak = state_;
            const std::uint64_t generation = state_->generation;
            DrawFunction draw = draw_;
            const int pixels = tileSize_;
            TileDrawingThread::shared().post([weak, generation, draw, rect, level, pixels, key] {
                if (auto alive = weak.lock(); !alive)
                    return; // the view went away while this waited
                std::shared_ptr<Image> image = draw(rect, level, pixels);
                TileDrawingThread::shared().loop().post([weak, generation, key, rect, image] {
                    auto state = weak.lock();
                    if (!state || state->generation != generation || !state->pending.erase(key))
                        return;
                    if (!image)
                        return;
                    state->tiles[key] = Tile{rect, image};
                    if (state->arrived)
                        state->arrived();
                });
            });
        }
    }
}

void PDFTiledLayer::holdDrawing(bool hold) {
    TileDrawingThread::shared().hold(hold);
}

} // namespace vx
