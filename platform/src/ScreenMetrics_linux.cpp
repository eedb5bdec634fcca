#include "platform/ScreenMetrics.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

// Xft.dpi from the resource database is what desktops set for scaling.
double XftDpi(Display* display)
{
    const char* resources = XResourceManagerString(display);
    if (!resources)
        return 0;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db)
        return 0;
    double dpi = 0;
    char* type = nullptr;
    XrmValue value;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        char* end = nullptr;
        const double v = std::strtod(value.addr, &end);
        if (end != value.addr && v > 0 && v < 2000)
            dpi = v;
    }
    XrmDestroyDatabase(db);
    return dpi;
}

bool WorkArea(Display* display, int screen, int& x, int& y, int& w, int& h)
{
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
    if (workArea == None)
        return false;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, RootWindow(display, screen), workArea, 0, 4, False, XA_CARDINAL,
                                      &actualType, &actualFormat, &count, &after, &data);
    bool ok = false;
    if (rc == Success && data && actualFormat == 32 && count >= 4) {
        const long* v = reinterpret_cast<const long*>(data);
        if (v[2] > 0 && v[3] > 0) {
            x = static_cast<int>(v[0]);
            y = static_cast<int>(v[1]);
            w = static_cast<int>(v[2]);
            h = static_cast<int>(v[3]);
            ok = true;
        }
    }
    if (data)
        XFree(data);
    return ok;
}

} // namespace

ScreenMetrics QueryScreenMetrics()
{
    ScreenMetrics m;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return m;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return m;
    const int screen = DefaultScreen(display);
    m.desktopWidth = DisplayWidth(display, screen);
    m.desktopHeight = DisplayHeight(display, screen);
    m.widthMM = DisplayWidthMM(display, screen);
    m.heightMM = DisplayHeightMM(display, screen);
    m.logicalDpi = XftDpi(display);
    if (m.logicalDpi <= 0)
        m.logicalDpi = 96;
    if (!WorkArea(display, screen, m.workLeft, m.workTop, m.workWidth, m.workHeight)) {
        m.workLeft = 0;
        m.workTop = 0;
        m.workWidth = m.desktopWidth;
        m.workHeight = m.desktopHeight;
    }
    m.known = m.desktopWidth > 0 && m.desktopHeight > 0;
    XCloseDisplay(display);
    return m;
}

} // namespace Platform
