/*
 * Runs an ad script in a forked child. run opens a pipe and forks; the child builds a JavaScript
 * engine that allocates only from a private mapped arena, installs a navigation hook, evaluates
 * the script and then the call, and writes one line per navigation. A background job in the parent
 * reads the pipe under a wall-clock deadline, reaps the child, classifies its exit and splits the
 * output into navigations for the reply. make prefers a host-installed maker.
 */
#include "ads/ADNScriptRunner.hpp"

#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <duktape.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace vx {

namespace {

ADNScriptRunner::Maker& runnerMaker() {
    static ADNScriptRunner::Maker maker;
    return maker;
}

// ---- the child: nothing here may use the parent's heap (another thread may have held its lock
// at the fork), so the engine allocates from an arena of its own and output goes through write().

struct Arena {
    unsigned char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
};
Arena childArena;

void* arenaAlloc(void*, duk_size_t size) {
    // Each block is the size rounded up to 16 plus a 16-byte header holding the requested size, so
    // 20 bytes take 48. The caller gets the address just past the header, and null once the arena
    // is full.
    const std::size_t need = ((size + 15) & ~std::size_t(15)) + 16;
    if (childArena.used + need > childArena.size)
        return nullptr;
    unsigned char* block = childArena.base + childArena.used;
    childArena.used += need;
    std::memcpy(block, &size, sizeof size);
    return block + 16;
}

void* arenaRealloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr)
        return arenaAlloc(udata, size);
    std::size_t old = 0;
    // Reads back the size stored in the header. A request no larger than that keeps the block; a
    // larger one copies the old bytes into a fresh block.
    std::memcpy(&old, static_cast<unsigned char*>(ptr) - 16, sizeof old);
    if (size <= old)
        return ptr;
    void* fresh = arenaAlloc(udata, size);
    if (fresh)
        std::memcpy(fresh, ptr, old);
    return fresh;
}

// Nothing is returned to the arena; it all goes when the child exits.
void arenaFree(void*, void*) {}

// _exit skips atexit handlers and stdio flushing, which belong to the parent's copied state.
void fatal(void*, const char*) {
    ::_exit(3);
}

int outputFd = -1;

void writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(outputFd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

duk_ret_t navigate(duk_context* ctx) {
    duk_size_t length = 0;
    const char* url = duk_safe_to_lstring(ctx, 0, &length);
    // One line per navigation: a line break inside would split it, so those are dropped.
    for (duk_size_t i = 0; i < length; ++i)
        if (url[i] != '\n' && url[i] != '\r')
            writeAll(url + i, 1);
    writeAll("\n", 1);
    return 0;
}

// Captures the native hook and deletes its global name, so the script cannot call it directly.
// Every assignment to location, location.href or document.location, and location.assign/replace,
// passes through String() to it; reading href gives an empty string.
constexpr const char* kPrelude =
    "(function(g){var nav=g.__adnNavigate;delete g.__adnNavigate;"
    "function go(u){nav(String(u));}"
    "var loc={assign:go,replace:go};"
    "Object.defineProperty(loc,'href',{get:function(){return '';},set:go});"
    "Object.defineProperty(g,'location',{get:function(){return loc;},set:go});"
    "g.window=g;g.self=g;g.document={};"
    "Object.defineProperty(g.document,'location',{get:function(){return loc;},set:go});"
    "})(this);";

[[noreturn]] void runChild(int fd, const std::string& script, const std::string& call) {
    // A fork keeps every descriptor, close-on-exec or not: the script's process keeps its pipe and
    // standard streams, never the peer port, the share's sockets or the user's files.
    if (fd > STDERR_FILENO + 1 && ::close_range(STDERR_FILENO + 1, fd - 1, 0) != 0)
        for (int other = STDERR_FILENO + 1; other < fd; ++other)
            ::close(other);
    // Closes everything above the pipe; where close_range fails, loops up to the open-file limit.
    if (::close_range(fd + 1, ~0u, 0) != 0) {
        rlimit open{};
        ::getrlimit(RLIMIT_NOFILE, &open);
        for (rlim_t other = fd + 1; other < open.rlim_cur; ++other)
            ::close(static_cast<int>(other));
    }
    outputFd = fd;
    // Soft limit one second, hard limit two. Past the soft limit the kernel sends SIGXCPU, past
    // the hard one SIGKILL, and the parent reads both as a timeout.
    rlimit cpu{1, 2};
    ::setrlimit(RLIMIT_CPU, &cpu);
    void* memory = ::mmap(nullptr, ADNEmbeddedScriptRunner::kMemoryCap, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        ::_exit(4);
    childArena = {static_cast<unsigned char*>(memory), ADNEmbeddedScriptRunner::kMemoryCap, 0};
    // Exit codes tell the stages apart: 4 means no arena or heap, 5 the prelude failed, 6 the
    // script or call threw, 3 a fatal engine error. The parent only tells zero from nonzero.
    duk_context* ctx = duk_create_heap(arenaAlloc, arenaRealloc, arenaFree, nullptr, fatal);
    if (!ctx)
        ::_exit(4);
    duk_push_c_function(ctx, navigate, 1);
    duk_put_global_string(ctx, "__adnNavigate");
    if (duk_peval_string(ctx, kPrelude) != 0)
        ::_exit(5);
    duk_pop(ctx);
    if (duk_peval_lstring(ctx, script.data(), script.size()) != 0)
        ::_exit(6);
    duk_pop(ctx);
    if (duk_peval_lstring(ctx, call.data(), call.size()) != 0)
        ::_exit(6);
    ::_exit(0);
}

} // namespace

// Uses the installed maker when it is non-empty; setMaker with an empty function brings back the
// embedded engine.
std::unique_ptr<ADNScriptRunner> ADNScriptRunner::make() {
    if (runnerMaker())
        return runnerMaker()();
    return std::make_unique<ADNEmbeddedScriptRunner>();
}

void ADNScriptRunner::setMaker(Maker maker) {
    runnerMaker() = std::move(maker);
}

ADNEmbeddedScriptRunner::~ADNEmbeddedScriptRunner() {
    *alive_ = false;
}

void ADNEmbeddedScriptRunner::run(std::string script, std::string call, Done done) {
    int fds[2];
    // Without a pipe, the failure is still posted to the main loop, so done does not run inside
    // run on this path.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        Result failed;
        failed.failed = true;
        platform::foundation::MainLoop::main().post([done, failed] { done(failed); });
        return;
    }
    const pid_t child = ::fork();
    // A failed fork leaves child at -1 and falls through; the job then reports failure.
    if (child == 0) {
        ::close(fds[0]);
        runChild(fds[1], script, call);
    }
    ::close(fds[1]);
    // The answer reaches only a runner that is still there.
    platform::dispatch::startJob(
        alive_, "ad script",
        [child, readFd = fds[0]](platform::dispatch::JobContext<>&) {
            Result result;
            std::string output;
            if (child < 0) {
                result.failed = true;
            } else {
                const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
                for (;;) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) {
                        result.timedOut = true;
                        ::kill(child, SIGKILL);
                        break;
                    }
                    pollfd p{readFd, POLLIN, 0};
                    // A poll timeout or interruption just loops back to the deadline check.
                    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                        continue;
                    char buffer[4096];
                    ssize_t n = ::read(readFd, buffer, sizeof buffer);
                    // End of file (the child exited and its write end closed) or a read error ends
                    // the loop.
                    if (n <= 0)
                        break;
                    // Past 1 MiB, further reads are discarded, but the pipe is still drained so
                    // the child is not left blocked writing. The check comes before the append, so
                    // up to 4095 bytes beyond that can be kept.
                    if (output.size() < (1u << 20))
                        output.append(buffer, static_cast<std::size_t>(n));
                }
                int status = 0;
                ::waitpid(child, &status, 0);
                // The processor-time limit ends the child with SIGXCPU (or SIGKILL past its hard limit).
                if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
                    result.timedOut = true;
                else if (!result.timedOut && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
                    result.failed = true;
            }
            ::close(readFd);
            std::size_t start = 0;
            // Only newline-terminated lines count: "a\nb\nc" yields a and b, so a line cut short
            // by a kill is dropped.
            while (start < output.size()) {
                auto end = output.find('\n', start);
                if (end == std::string::npos)
                    break;
                result.navigations.push_back(output.substr(start, end - start));
                start = end + 1;
            }
            return result;
        },
        {.reply = [done = std::move(done)](Result result) { done(std::move(result)); }});
}

// "</script>" becomes "<\/script>"; the slash is consumed together with the '<', so it is not
// copied twice.
std::string escapeForScriptElement(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "<\\/";
            ++i;
        } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
            out += "\\u2028";
            i += 2;
        } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
            out += "\\u2029";
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace vx
