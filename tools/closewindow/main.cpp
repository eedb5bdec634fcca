// cantora-closewindow [--list] PID
// Finds the mapped windows that process PID owns (by _NET_WM_PID) on $DISPLAY.
//   --list  prints their ids, one a line
//   else    asks each one to close (WM_DELETE_WINDOW), as a window manager does when the
//           user clicks the close button, so the program can end as it normally does
// Exit status: 0 when at least one window was found, 1 when none, 2 on a usage or display
// error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A window that vanishes while it is looked at is not an error.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

bool OwnedBy(Display* display, Window window, Atom pidAtom, unsigned long pid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                          &remaining, &data);
    bool owned = false;
    if (status == Success && data && type == XA_CARDINAL && format == 32 && count == 1)
        owned = *reinterpret_cast<unsigned long*>(data) == pid;
    if (data)
        XFree(data);
    return owned;
}

bool IsOnScreen(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Top-level windows are the root's children, or their children under a reparenting window
// manager: look two levels down.
void Collect(Display* display, Window parent, int depth, Atom pidAtom, unsigned long pid, std::vector<Window>* found)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        if (OwnedBy(display, children[i], pidAtom, pid)) {
            if (IsOnScreen(display, children[i]))
                found->push_back(children[i]);
        } else if (depth > 0) {
            Collect(display, children[i], depth - 1, pidAtom, pid, found);
        }
    }
    if (children)
        XFree(children);
}

void RequestClose(Display* display, Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
}

int Usage()
{
    std::fprintf(stderr, "usage: cantora-closewindow [--list] PID\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool list = false;
    const char* pidText = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (!pidText)
            pidText = argv[i];
        else
            return Usage();
    }
    if (!pidText)
        return Usage();
    errno = 0;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(pidText, &end, 10);
    if (errno != 0 || end == pidText || *end != '\0' || pid == 0 || pid > INT_MAX)
        return Usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cantora-closewindow: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    std::vector<Window> windows;
    Collect(display, DefaultRootWindow(display), 1, pidAtom, pid, &windows);
    for (Window window : windows) {
        if (list)
            std::printf("0x%lx\n", window);
        else
            RequestClose(display, window);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return windows.empty() ? 1 : 0;
}
