#include "hosts/gtk/GlibPump.hpp"

#include "platform/foundation/MainLoop.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using vx::hosts::gtk::GlibPump;
using vx::platform::foundation::MainLoop;

namespace {
constexpr auto kDeadline = std::chrono::seconds(30);

gboolean setFlag(gpointer data) {
    static_cast<std::atomic<bool>*>(data)->store(true);
    return G_SOURCE_REMOVE;
}

struct GlibPumpTest : ::testing::Test {
    MainLoop& loop = MainLoop::main();
    GlibPump pump{loop};
};

// Each way a GLib source becomes ready must reach its callback while only the MainLoop runs.
TEST_F(GlibPumpTest, GlibSourcesRunWhileTheMainLoopRuns) {
    struct Case {
        const char* name;
        std::function<void(std::atomic<bool>*)> arm;
    };
    const Case cases[] = {
        {"timeout", [](std::atomic<bool>* flag) { g_timeout_add(30, setFlag, flag); }},
        {"idle added from another thread",
         [](std::atomic<bool>* flag) { std::thread([flag] { g_idle_add(setFlag, flag); }).join(); }},
        // Added by a task of the MainLoop: GLib does not wake the thread that owns the context.
        {"idle added by a main-loop task",
         [](std::atomic<bool>* flag) { MainLoop::main().post([flag] { g_idle_add(setFlag, flag); }); }},
        {"timeout added by a main-loop timer",
         [](std::atomic<bool>* flag) {
             MainLoop::main().performAfterDelay(nullptr, std::chrono::milliseconds(20),
                                                [flag] { g_timeout_add(10, setFlag, flag); });
         }},
    };
    for (const auto& c : cases) {
        std::atomic<bool> fired{false};
        c.arm(&fired);
        EXPECT_TRUE(loop.runUntil([&] { return fired.load(); }, kDeadline)) << c.name;
    }
}

TEST_F(GlibPumpTest, DescriptorWatchRunsWhenAnotherThreadWrites) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<bool> read{false};
    guint id = g_unix_fd_add(
        ends[0], G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            char byte;
            if (::read(fd, &byte, 1) == 1)
                static_cast<std::atomic<bool>*>(data)->store(true);
            return G_SOURCE_CONTINUE;
        },
        &read);
    std::thread writer([&] { ASSERT_EQ(::write(ends[1], "x", 1), 1); });
    EXPECT_TRUE(loop.runUntil([&] { return read.load(); }, kDeadline));
    writer.join();
    g_source_remove(id);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(GlibPumpTest, MainLoopTasksAndTimersKeepRunning) {
    bool posted = false, timed = false;
    loop.post([&] { posted = true; });
    loop.performAfterDelay(this, std::chrono::milliseconds(20), [&] { timed = true; });
    EXPECT_TRUE(loop.runUntil([&] { return posted && timed; }, kDeadline));
}

// An idle thread waits: GLib is asked to prepare a handful of times while the loop waits for a timer,
// not once per spin.
TEST_F(GlibPumpTest, WaitingDoesNotSpin) {
    static int prepares = 0;
    static GSourceFuncs funcs{};
    funcs.prepare = [](GSource*, gint* timeout) -> gboolean {
        ++prepares;
        *timeout = -1;
        return FALSE;
    };
    funcs.check = [](GSource*) -> gboolean { return FALSE; };
    funcs.dispatch = [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; };
    GSource* source = g_source_new(&funcs, sizeof(GSource));
    g_source_attach(source, nullptr);
    bool done = false;
    loop.performAfterDelay(this, std::chrono::milliseconds(300), [&] { done = true; });
    prepares = 0;
    ASSERT_TRUE(loop.runUntil([&] { return done; }, kDeadline));
    // runUntil wakes every 20 ms to look at its condition, which costs no GLib round; a spinning
    // pump prepares thousands of times in 300 ms.
    EXPECT_LT(prepares, 100);
    g_source_destroy(source);
    g_source_unref(source);
}

// Handlers that leave GLib as it was (the packets of a transfer) end no GLib round: GLib is not asked
// to check its sources after each, and its descriptors stay registered. A round per handler cost a
// poll and a new registration of every descriptor per packet.
TEST_F(GlibPumpTest, HandlersThatLeaveGlibAsItWasEndNoRound) {
    static int checks = 0;
    static GSourceFuncs funcs{};
    funcs.prepare = [](GSource*, gint* timeout) -> gboolean {
        *timeout = -1;
        return FALSE;
    };
    funcs.check = [](GSource*) -> gboolean {
        ++checks;
        return FALSE;
    };
    funcs.dispatch = [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; };
    GSource* source = g_source_new(&funcs, sizeof(GSource));
    g_source_attach(source, nullptr);
    std::atomic<bool> idled{false};
    loop.post([&] { g_idle_add(setFlag, &idled); });
    ASSERT_TRUE(loop.runUntil([&] { return idled.load(); }, kDeadline));
    constexpr int kTasks = 1000;
    int ran = 0;
    checks = 0;
    for (int i = 0; i < kTasks; ++i)
        loop.post([&] { ++ran; });
    ASSERT_TRUE(loop.runUntil([&] { return ran == kTasks; }, kDeadline));
    EXPECT_LT(checks, kTasks / 10);
    // A source readied by a handler still runs at once.
    idled = false;
    loop.post([&] { g_idle_add(setFlag, &idled); });
    EXPECT_TRUE(loop.runUntil([&] { return idled.load(); }, kDeadline));
    g_source_destroy(source);
    g_source_unref(source);
}

} // namespace
