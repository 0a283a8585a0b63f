#pragma once

#include <functional>

namespace vx::platform::foundation {

// Called on the main thread after each task, timer or other handler the main loop runs (through
// run, runUntil or poll) and when run or runUntil begins, so that a second event loop sharing the
// thread (GLib's, under the desktop window) sees what the handler changed before the thread sleeps
// again. One hook; an empty function clears it.
void setMainLoopAfterHandlerHook(std::function<void()> hook);

} // namespace vx::platform::foundation
