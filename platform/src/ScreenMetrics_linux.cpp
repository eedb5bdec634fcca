/*
 * Asks the X server for the size of the desktop, its work area, the scaling in use and the outputs
 * attached. QueryScreenMetrics opens a connection of its own, passes it to one helper after
 * another and closes it before returning, so nothing in the result depends on the display. A
 * helper that finds nothing reports that with 0, false or an empty list, and the caller fills in a
 * fallback for the scaling and the work area.
 */
#include "platform/ScreenMetrics.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

// Xft.dpi from the resource database is what desktops set for scaling.
double XftDpi(Display* display)
{
    // This string belongs to the display and must not be freed here.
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
        // The text lies inside the database, so it is parsed before XrmDestroyDatabase. Text that
        // does not start with a number, or a value that is not above 0 and below 2000, leaves 0,
        // which QueryScreenMetrics replaces with 96.
        const double v = std::strtod(value.addr, &end);
        if (end != value.addr && v > 0 && v < 2000)
            dpi = v;
    }
    XrmDestroyDatabase(db);
    return dpi;
}

bool WorkArea(Display* display, int screen, int& x, int& y, int& w, int& h)
{
    // True looks the atom up without creating it; None means nobody on this server has named it,
    // so there is no work area to read.
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
    if (workArea == None)
        return false;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The property holds x, y, width and height for each virtual desktop in turn; four items from
    // offset 0 are those of the first.
    const int rc = XGetWindowProperty(display, RootWindow(display, screen), workArea, 0, 4, False, XA_CARDINAL,
                                      &actualType, &actualFormat, &count, &after, &data);
    bool ok = false;
    if (rc == Success && data && actualFormat == 32 && count >= 4) {
        // Xlib delivers format 32 items as longs even where a long has 64 bits, so reading them as
        // 32-bit ints would mix up the values.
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

// A server that answers a RandR request with an error must not end the process through
// Xlib's default handler, which exits; the requests that failed simply yield nothing.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The X error handler is shared by the whole process, so it is swapped only while this guard
// lives. The guard must end before XCloseDisplay, because its destructor still talks to the
// server.
class ScopedErrorHandler
{
public:
    explicit ScopedErrorHandler(Display* display)
        : m_display(display)
        , m_previous(XSetErrorHandler(IgnoreXError))
    {}
    ~ScopedErrorHandler()
    {
        XSync(m_display, False); // errors still in flight reach our handler, not the previous one
        XSetErrorHandler(m_previous);
    }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

private:
    Display* m_display;
    XErrorHandler m_previous;
};

std::vector<ScreenOutput> Outputs(Display* display, int screen)
{
    std::vector<ScreenOutput> outputs;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor))
        return outputs;
    if (major < 1 || (major == 1 && minor < 2))
        return outputs; // no outputs and CRTCs before 1.2

    const Window root = RootWindow(display, screen);
    // RandR 1.3 brought both the primary output and the "current" request; on 1.2 the full query
    // runs and no output is marked primary.
    const bool hasPrimary = major > 1 || minor >= 3;
    // The "current" variant answers from the server's state without probing the monitors again.
    XRRScreenResources* resources =
        hasPrimary ? XRRGetScreenResourcesCurrent(display, root) : XRRGetScreenResources(display, root);
    if (!resources)
        return outputs;
    const RROutput primary = hasPrimary ? XRRGetOutputPrimary(display, root) : None;

    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (!info)
            continue;
        ScreenOutput out;
        out.connected = info->connection == RR_Connected;
        out.primary = primary != None && resources->outputs[i] == primary;
        // Sizes past ten metres are a monitor's garbage, not a measurement.
        if (info->mm_width < 10000 && info->mm_height < 10000) {
            out.widthMM = static_cast<int>(info->mm_width);
            out.heightMM = static_cast<int>(info->mm_height);
        }
        // An output without a CRTC is switched off. It is still listed, with its connection state
        // and physical size, but its geometry keeps its initial value.
        if (info->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
                if (crtc->mode != None) {
                    out.geometry.x = crtc->x;
                    out.geometry.y = crtc->y;
                    out.geometry.width = static_cast<int>(crtc->width);
                    out.geometry.height = static_cast<int>(crtc->height);
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(info);
        outputs.push_back(out);
    }
    XRRFreeScreenResources(resources);
    return outputs;
}

} // namespace

ScreenMetrics QueryScreenMetrics()
{
    ScreenMetrics m;
    // With no DISPLAY set there is no server to ask, and the metrics go back as they were
    // initialised.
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
    // Without a usable work area the whole desktop stands in: 1920 by 1080 gives left 0, top 0,
    // width 1920, height 1080.
    if (!WorkArea(display, screen, m.workLeft, m.workTop, m.workWidth, m.workHeight)) {
        m.workLeft = 0;
        m.workTop = 0;
        m.workWidth = m.desktopWidth;
        m.workHeight = m.desktopHeight;
    }
    {
        ScopedErrorHandler guard(display);
        m.outputs = Outputs(display, screen);
    }
    m.known = m.desktopWidth > 0 && m.desktopHeight > 0;
    XCloseDisplay(display);
    return m;
}

} // namespace Platform
