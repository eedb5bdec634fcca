/*
 * Builds a frameless dialog and paints its background in the palette's window colour, as a rounded
 * panel if the widget is translucent and a plain rectangle otherwise.
 */
#include "ZQStyleDialog.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kCornerRadius = 8.0;
}

ZQStyleDialog::ZQStyleDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{}

ZQStyleDialog::~ZQStyleDialog() = default;

void ZQStyleDialog::setWindowFlags(Qt::WindowFlags flags)
{
    if ((flags & Qt::WindowType_Mask) == 0)
        flags |= Qt::Dialog;
    QDialog::setWindowFlags(flags);
}

void ZQStyleDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor panel = palette().color(QPalette::Window);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        // The corners stay transparent; a hairline keeps the panel apart from dark pages.
        QPainterPath path;
        // The half-pixel inset centres the 1-pixel pen on whole pixels: at width 100 the outline
        // runs from 0.5 to 99.5, so the edge stays sharp and unclipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
        painter.fillPath(path, panel);
        painter.setPen(QPen(panel.lighter(140), 1.0));
        painter.drawPath(path);
    } else {
        painter.fillRect(rect(), panel);
    }
}
