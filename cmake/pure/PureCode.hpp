// Force-included into the sources of the libraries that only decide (see vx_pure in Vx.cmake): what
// they must not call fails to compile. The standard headers they may use come first, so that the
// names are barred in their own code only, not in the library's insides.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

// Files, processes and the environment.
#pragma GCC poison fopen freopen fdopen tmpfile popen pclose system getenv fstream ifstream ofstream
#pragma GCC poison filesystem open openat creat
#pragma GCC poison rename renameat renameat2 remove unlink unlinkat rmdir mkdir truncate
#pragma GCC poison fork vfork execv execve execvp
// Threads, and waiting.
#pragma GCC poison thread jthread this_thread async pthread_create sleep usleep nanosleep
// Clocks. A steady clock's now() cannot be barred by name (every decision takes a `now`): the
// library's objects are searched for it once built (tools/check_pure.py).
#pragma GCC poison time clock clock_gettime gettimeofday timespec_get timespec_getres
#pragma GCC poison system_clock high_resolution_clock file_clock utc_clock tai_clock gps_clock
// Sockets.
#pragma GCC poison socket recv recvfrom send sendto poll select epoll_wait
