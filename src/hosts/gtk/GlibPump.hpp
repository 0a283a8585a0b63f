#pragma once

#include "platform/foundation/MainLoop.hpp"

#include <memory>

namespace vx::hosts::gtk {

// Runs GLib's default main context inside the MainLoop, on the main thread. Each round asks GLib
// which descriptors it would poll and for how long, waits for them through the loop's own reactor
// (next to the loop's tasks, timers and sockets) and dispatches what became ready. With nothing to
// do, the thread sleeps in the loop's one wait: no side polls the other on a timer.
//
// Construct on the main thread; the context stays acquired by it until the pump is destroyed.
class GlibPump {
public:
    explicit GlibPump(platform::foundation::MainLoop& loop = platform::foundation::MainLoop::main());
    ~GlibPump();
    GlibPump(const GlibPump&) = delete;
    GlibPump& operator=(const GlibPump&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vx::hosts::gtk
