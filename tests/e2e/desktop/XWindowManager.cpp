/*
 * Stands in for a window manager on a test display that runs none, with each call opening and
 * closing its own connection. requestClose delivers the WM_DELETE_WINDOW message a close button
 * would send. minimiseWindow asks Xlib to iconify a window, waits to hear its own WM_CHANGE_STATE
 * request on the root, then does what a manager would by marking WM_STATE iconic and unmapping.
 * restoreWindow marks the window normal and maps it again.
 */
#include "XWindowManager.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>

namespace {
using Clock = std::chrono::steady_clock;

// ICCCM's WM_STATE, as a window manager sets it on a window it iconifies or shows.
void setWindowState(Display* display, unsigned long window, long state) {
    // WM_STATE uses its own atom as the property type; the second long, the icon window, is left
    // zero.
    const Atom type = XInternAtom(display, "WM_STATE", False);
    const long value[2] = {state, 0};
    XChangeProperty(display, window, type, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
}
} // namespace

bool requestClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The second long is the timestamp; CurrentTime is passed instead of a real server time.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

bool minimiseWindow(unsigned long window, std::chrono::seconds deadline) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // A window manager hears requests sent to the root; so does this client, once it listens there.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", False);
    // XIconifyWindow sends WM_CHANGE_STATE to the root, which this client hears only because root
    // input was selected just above; with the two calls swapped the request would be missed.
    XIconifyWindow(display, window, DefaultScreen(display));
    XFlush(display);
    const auto until = Clock::now() + deadline;
    bool asked = false;
    while (!asked && Clock::now() < until) {
        if (!XPending(display)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 1000)));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Only an iconify request for this very window counts; every other event is drained and
        // skipped.
        asked = event.type == ClientMessage && event.xclient.message_type == changeState &&
                event.xclient.window == window && event.xclient.data.l[0] == IconicState;
    }
    if (asked) {
        setWindowState(display, window, IconicState);
        XUnmapWindow(display, window);
        // Synced so the property change and the unmap reach the server before the connection
        // closes.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return asked;
}

bool restoreWindow(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    setWindowState(display, window, NormalState);
    XMapWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
