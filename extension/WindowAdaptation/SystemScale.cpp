/*
 * Caches the desktop's DPI and its scale separately, with 0 meaning not yet known; the first
 * positive reading or an earlier SeedSystemDpi call fixes each value.
 */
#include "WindowAdaptation/SystemScale.h"

#include "platform/ScreenMetrics.h"

namespace ZQExtension {

namespace {

// Plain statics: the caller's contract is one thread, before Qt starts.
float g_dpi = 0;
double g_scale = 0;
std::function<double()> g_source;

double ReadDpi()
{
    if (g_source)
        return g_source();
    const Platform::ScreenMetrics metrics = Platform::QueryScreenMetrics();
    return metrics.known ? metrics.logicalDpi : 0;
}

} // namespace

float GetSystemDpi()
{
    if (g_dpi > 0)
        return g_dpi;
    // A failed read leaves the cache at 0 or below, so the next call tries again; the 96 returned
    // meanwhile is not stored.
    g_dpi = static_cast<float>(ReadDpi());
    return g_dpi > 0 ? g_dpi : 96.0f;
}

double GetSystemScaleFactor()
{
    if (g_scale != 0)
        return g_scale;
    const double dpi = ReadDpi();
    g_scale = dpi > 0 ? dpi / 96.0 : 0;
    return g_scale != 0 ? g_scale : 1.0;
}

void SeedSystemDpi(double dpi)
{
    if (dpi <= 0)
        return;
    if (!(g_dpi > 0))
        g_dpi = static_cast<float>(dpi);
    if (g_scale == 0)
        g_scale = dpi / 96.0;
}

void SetDpiSourceForTest(std::function<double()> source)
{
    g_source = std::move(source);
    g_dpi = 0;
    g_scale = 0;
}

} // namespace ZQExtension
