#pragma once

#include <string>
#include <string_view>
#include <typeinfo>

// Objects that belong to one thread say so in their header and check it at the entry points that
// change them. The checks are compiled in debug builds and wherever VX_THREAD_CHECKS is defined
// (the sanitizer build defines it); elsewhere they cost nothing.
#if !defined(NDEBUG) || defined(VX_THREAD_CHECKS)
#define VX_THREAD_CHECKS_ON 1
#else
#define VX_THREAD_CHECKS_ON 0
#endif

namespace vx::platform::foundation {

// "name (id N)" of the calling thread.
std::string describeCurrentThread();
// The main loop's thread, as describeCurrentThread() would describe it there.
std::string describeMainThread();
// The dynamic class name of an object, demangled.
std::string className(const std::type_info& type);

// Ends the process with a message naming the object, the calling thread and the owner.
[[noreturn]] void failThreadCheck(std::string_view object, std::string_view owner);

bool isMainThread();

} // namespace vx::platform::foundation

#if VX_THREAD_CHECKS_ON
// In a member function: aborts unless `onOwner` holds, naming *this, the calling thread and `owner`
// (evaluated only on failure).
#define VX_ASSERT_THREAD(onOwner, owner)                                                                     \
    do {                                                                                                     \
        if (!(onOwner))                                                                                      \
            ::vx::platform::foundation::failThreadCheck(                                                     \
                ::vx::platform::foundation::className(typeid(*this)), (owner));                              \
    } while (false)
#else
#define VX_ASSERT_THREAD(onOwner, owner)                                                                     \
    do {                                                                                                     \
    } while (false)
#endif

// In a member function of an object that belongs to the main thread.
#define VX_ASSERT_MAIN_THREAD()                                                                              \
    VX_ASSERT_THREAD(::vx::platform::foundation::isMainThread(),                                             \
                     ::vx::platform::foundation::describeMainThread())
