#pragma once

namespace Platform {

// What the high-DPI decision needs of the screen, read before the application object exists.
struct ScreenMetrics
{
    bool known = false;     // false: no display could be asked; callers change nothing
    double logicalDpi = 96; // the desktop's logical DPI (Xft.dpi, else from the screen size)
    int workLeft = 0;
    int workTop = 0;
    int workWidth = 0;
    int workHeight = 0;
    int desktopWidth = 0; // pixels
    int desktopHeight = 0;
    int widthMM = 0; // physical size
    int heightMM = 0;
};

ScreenMetrics QueryScreenMetrics();

} // namespace Platform
