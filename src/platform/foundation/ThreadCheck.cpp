/*
 * Builds the message of a failed thread check: the calling thread's name and id, the main
 * thread's, and the object's demangled class. failThreadCheck logs it at error level and aborts.
 * Which thread is main comes from MainLoop::main().
 */
#include "platform/foundation/ThreadCheck.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

namespace vx::platform::foundation {
namespace {

std::string describe(std::string_view name, std::thread::id id) {
    std::ostringstream text;
    text << (name.empty() ? "unnamed thread" : name) << " (id " << id << ")";
    return text.str();
}

} // namespace

std::string describeCurrentThread() {
    // Zeroed so a call that writes nothing leaves empty text, which describe shows as "unnamed
    // thread".
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return describe(isMainThread() ? "main thread" : name, std::this_thread::get_id());
}

std::string describeMainThread() {
    return describe("main thread", MainLoop::main().mainThreadId());
}

std::string className(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free; on a nonzero status or a null result
    // the mangled name is answered as is.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void failThreadCheck(std::string_view object, std::string_view owner) {
    std::string message = "thread check failed: ";
    message += object;
    message += " used on ";
    message += describeCurrentThread();
    message += ", belongs to ";
    message += owner;
    log(LogLevel::Error, message);
    std::abort();
}

bool isMainThread() {
    return MainLoop::main().isMainThread();
}

} // namespace vx::platform::foundation
