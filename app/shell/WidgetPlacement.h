#pragma once

#include <QPoint>
#include <QSize>

// Where a widget goes when it is centred on a reference (a parent, or the screen's available
// area), kept inside that area: start is the parent's position or (0, 0), reference the
// parent's size or the area's size. A coordinate pushed below 0 becomes 0, or, when the
// widget is larger than the area, half of the (negative) difference. The area's own offset is
// not added.
namespace WidgetPlacement {

QPoint CentredPoint(const QPoint& start, const QSize& reference, const QSize& widget, const QSize& area);

} // namespace WidgetPlacement
