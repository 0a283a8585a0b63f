/*
 * Drives other X clients from a test the way a user or window manager would, with each call on its
 * own display connection that DisplayPtr closes on every return path. bindKeysyms adds keysyms on
 * unused keycodes so their names resolve without remapping a key. dropUriList acts as an XDND
 * source: it owns XdndSelection with a server timestamp, sends Enter and Position, answers the
 * target's selection requests with the URI list, drops once accepted and waits for Finished.
 * nextEvent lets the drag wait on a steady-clock deadline instead of blocking in XNextEvent.
 */
#include "XClient.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <memory>

namespace {
using Clock = std::chrono::steady_clock;

// Lets unique_ptr release the connection with XCloseDisplay, which also ends the windows and
// selection ownership that the connection created.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The next event, waiting until the deadline; false when none came.
bool nextEvent(Display* display, XEvent& event, Clock::time_point deadline) {
    // Sleeps only when Xlib's queue is empty; an event already queued is returned at once without
    // touching the socket.
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // Waits for bytes on the connection for at most one second at a time: with 2500 ms left it
        // wakes within 1000 ms and recomputes. Poll's result is ignored because XPending checks
        // again.
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    XNextEvent(display, &event);
    return true;
}

// Sends a 32-bit ClientMessage carrying five longs straight to window to; with an empty event mask
// the server delivers it only to the client that created that window.
void sendClient(Display* display, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &event);
    // Flushed at once so the target sees each message before this client blocks waiting for its
    // reply.
    XFlush(display);
}
} // namespace

bool bindKeysyms(const std::vector<std::string>& names) {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display.get(), &low, &high);
    KeySym* map = XGetKeyboardMapping(display.get(), static_cast<KeyCode>(low), high - low + 1, &perCode);
    if (!map)
        return false;
    std::vector<int> free;
    // Walks from the highest keycode down, so the top unused keycodes are taken first; a keycode
    // counts as free only when every keysym column in its row is NoSymbol.
    for (int code = high; code >= low; --code) {
        const KeySym* row = map + (code - low) * perCode;
        if (std::all_of(row, row + perCode, [](KeySym s) { return s == NoSymbol; }))
            free.push_back(code);
    }
    XFree(map);
    // Fails before changing anything when too few keycodes are free, but an unknown name later in
    // the loop returns false with the earlier names already bound.
    if (free.size() < names.size())
        return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        KeySym symbol = XStringToKeysym(names[i].c_str());
        if (symbol == NoSymbol)
            return false;
        // Binds one keysym per keycode, in the first column of that keycode's row.
        XChangeKeyboardMapping(display.get(), free[i], 1, &symbol, 1);
    }
    // Round-trips so the server has applied every change before the connection closes.
    XSync(display.get(), False);
    return true;
}

bool dropUriList(unsigned long target, int x, int y, const std::string& uriList,
                 std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    DisplayPtr owner(XOpenDisplay(nullptr));
    if (!owner)
        return false;
    Display* d = owner.get();
    // Interns with only_if_exists False, so each name yields an atom even when no other client
    // created it.
    const auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom selection = atom("XdndSelection"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               leave = atom("XdndLeave"), copy = atom("XdndActionCopy"), uris = atom("text/uri-list"),
               targets = atom("TARGETS");
    const Window root = DefaultRootWindow(d);
    // A 1x1 window that is never mapped and stands for the drag source; it owns the selection and
    // receives the target's replies.
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, source, PropertyChangeMask);

    // A server timestamp for the selection and the messages: that of a property change of our own.
    XChangeProperty(d, source, atom("VX_TIMESTAMP"), XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    Time now = CurrentTime;
    // Waits for the PropertyNotify on the source, since only events carry a server time; if the
    // deadline passes first the drag fails.
    while (now == CurrentTime) {
        if (!nextEvent(d, event, deadline))
            return false;
        if (event.type == PropertyNotify)
            now = event.xproperty.time;
    }
    // Ownership is checked after setting it, because the server ignores XSetSelectionOwner when
    // the given time is older than the selection's last change.
    XSetSelectionOwner(d, selection, source, now);
    if (XGetSelectionOwner(d, selection) != source)
        return false;

    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(d, target, root, x, y, &rootX, &rootY, &child);
    // XdndPosition packs root coordinates with x in the high 16 bits and y in the low 16: the root
    // point (100, 50) becomes 100 * 65536 + 50 = 6553650.
    const long at = (static_cast<long>(rootX) << 16) | rootY;
    // The top byte of the second long carries XDND version 5, and text/uri-list is offered as the
    // only type, in the first type slot.
    sendClient(d, target, enter, static_cast<long>(source), 5L << 24, static_cast<long>(uris), 0, 0);
    sendClient(d, target, position, static_cast<long>(source), 0, at, static_cast<long>(now),
               static_cast<long>(copy));
    bool dropped = false;
    int refusals = 0;
    while (nextEvent(d, event, deadline)) {
        if (event.type == SelectionRequest) {
            // The target fetches the dropped list (or asks what it may fetch).
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // A zero property marks an old-style requestor, so the reply stores the data under the
            // target atom instead.
            reply.xselection.property = request.property ? request.property : request.target;
            if (request.target == uris) {
                XChangeProperty(d, request.requestor, reply.xselection.property, uris, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uriList.data()),
                                static_cast<int>(uriList.size()));
            } else if (request.target == targets) {
                const Atom offered[] = {targets, uris};
                XChangeProperty(d, request.requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 2);
            } else {
                // An unsupported target is refused by replying with no property.
                reply.xselection.property = 0;
            }
            XSendEvent(d, request.requestor, False, NoEventMask, &reply);
            XFlush(d);
            continue;
        }
        if (event.type != ClientMessage)
            continue;
        const XClientMessageEvent& message = event.xclient;
        // Status replies are ignored once dropped; bit 0 of the second long says whether the
        // target accepts. Refusals are counted, so after the 49th resent position further refusals
        // go unanswered and the loop waits out the deadline.
        if (message.message_type == status && !dropped) {
            if (message.data.l[1] & 1) {
                dropped = true;
                sendClient(d, target, drop, static_cast<long>(source), 0, static_cast<long>(now), 0, 0);
            } else if (++refusals < 50) {
                // Not yet accepted: the target may still be looking at the offer; move again.
                sendClient(d, target, position, static_cast<long>(source), 0, at, static_cast<long>(now),
                           static_cast<long>(copy));
            }
        } else if (message.message_type == finished) {
            // Finished ends the drag: bit 0 of its second long reports whether the target took the
            // data.
            return (message.data.l[1] & 1) != 0;
        }
    }
    // Without a drop, XdndLeave withdraws the offer from the target before reporting failure.
    if (!dropped)
        sendClient(d, target, leave, static_cast<long>(source), 0, 0, 0, 0);
    return false;
}
