/*
 * Turns pointer events into signals and asks for a repaint through signalUpdate, which is
 * connected to update().
 */
#include "CButtonWidget.h"

#include "StyleSheetBackground.h"

#include <QMouseEvent>

CButtonWidget::CButtonWidget(QWidget* parent)
    : QWidget(parent)
{
    connect(this, SIGNAL(signalUpdate()), this, SLOT(update()));
}

CButtonWidget::~CButtonWidget() = default;

void CButtonWidget::UpdateState()
{
    if (isEnabled())
        emit signalUpdate();
}

void CButtonWidget::enterEvent(QEvent* event)
{
    // Emitted before the repaint request, so a directly connected slot has already changed the
    // look when that request is made.
    emit mouseEnter();
    UpdateState();
    QWidget::enterEvent(event);
}

void CButtonWidget::leaveEvent(QEvent* event)
{
    emit mouseLeave();
    UpdateState();
    QWidget::leaveEvent(event);
}

void CButtonWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}

void CButtonWidget::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
}

void CButtonWidget::paintEvent(QPaintEvent* event)
{
    // A QWidget subclass with its own paintEvent must draw its style-sheet background itself.
    PaintStyleSheetBackground(this);
    QWidget::paintEvent(event);
}
