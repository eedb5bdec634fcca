#pragma once

#include <vector>

namespace Platform {

// A rectangle on the desktop, in physical pixels.
struct ScreenRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool Contains(int px, int py) const
    {
        // In 64 bits: the numbers come from the display server and may sit at the ends of int.
        return !IsEmpty() && px >= x && py >= y && static_cast<long long>(px) - x < width
               && static_cast<long long>(py) - y < height;
    }
};

// One monitor output as the display server lists it.
struct ScreenOutput
{
    ScreenRect geometry; // where its picture sits on the desktop (rotation applied); empty when switched off
    bool connected = false;
    bool primary = false;
    int widthMM = 0; // physical size as the monitor reports it, 0 when unknown
    int heightMM = 0;
};

// What the high-DPI decision needs of the screen, read before the application object exists.
struct ScreenMetrics
{
    bool known = false;     // false: no display could be asked; callers change nothing
    double logicalDpi = 96; // the desktop's logical DPI (Xft.dpi, else from the screen size)
    // The work area spans every monitor together (the desktop when the window manager sets none).
    int workLeft = 0;
    int workTop = 0;
    int workWidth = 0;
    int workHeight = 0;
    int desktopWidth = 0; // pixels, all monitors together
    int desktopHeight = 0;
    int widthMM = 0; // physical size of the whole desktop
    int heightMM = 0;
    std::vector<ScreenOutput> outputs; // in the server's order; empty when the server cannot list them
};

ScreenMetrics QueryScreenMetrics();

} // namespace Platform
