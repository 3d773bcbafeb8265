#pragma once
// Closing the program's window from outside, as a window manager's close
// button does: WM_DELETE_WINDOW sent to the window named "Kestrane". For
// tests that run the real program under Xvfb; include it last, as it takes
// in Xlib, whose macros clash with names of ours.

#include <string>

#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status
#undef KeyPress

namespace testing_support {

// The window named "Kestrane" under `w` on the display, or 0.
inline Window find_kestrane_window(Display* d, Window w) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool found = std::string(name) == "Kestrane";
        XFree(name);
        if (found) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window hit = 0;
    for (unsigned i = 0; i < n && !hit; ++i) hit = find_kestrane_window(d, children[i]);
    if (children) XFree(children);
    return hit;
}

// What a window manager sends when the user clicks the close button; false
// when no window named "Kestrane" is on the display.
inline bool close_window(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Window w = find_kestrane_window(d, DefaultRootWindow(d));
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    XCloseDisplay(d);
    return w != 0;
}

}  // namespace testing_support
