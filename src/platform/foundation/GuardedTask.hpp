#pragma once

#include <functional>
#include <string_view>

namespace vx::platform::foundation {

// Runs `task` at a queue or thread boundary: whatever it throws is logged as an error, "<what> threw:
// <message>", and goes no further, so the thread keeps serving. `what` names the task, else its
// queue. Answers false when the task threw.
bool runGuarded(const std::function<void()>& task, std::string_view what);

// Runs an event loop (`run`) again each time a handler inside it throws, logging the error under
// `what`, until it returns normally.
void runLoggingHandlerErrors(const std::function<void()>& run, std::string_view what);

// Logs the exception being handled (call inside a catch block), naming `what`.
void logCurrentException(std::string_view what);

} // namespace vx::platform::foundation
