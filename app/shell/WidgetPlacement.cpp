/*
 * Centres a widget on a reference, then shifts each axis on its own to keep it inside the area.
 */
#include "WidgetPlacement.h"

namespace WidgetPlacement {

namespace {

int Fit(int pos, int extent, int areaExtent)
{
    if (pos + extent > areaExtent)
        pos = areaExtent - extent;
    // Extent 120 in an area of 100: pos 10 first becomes -20, then -10, an equal overhang on both
    // sides.
    if (pos < 0)
        pos = extent > areaExtent ? (areaExtent - extent) / 2 : 0;
    return pos;
}

} // namespace

QPoint CentredPoint(const QPoint& start, const QSize& reference, const QSize& widget, const QSize& area)
{
    // QSize's division rounds, as the halving always has.
    const QSize half = (reference - widget) / 2.0;
    const QPoint point = start + QPoint(half.width(), half.height());
    return QPoint(Fit(point.x(), widget.width(), area.width()), Fit(point.y(), widget.height(), area.height()));
}

} // namespace WidgetPlacement
