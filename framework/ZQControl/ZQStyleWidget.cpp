/*
 * Moves a target widget with the mouse: a press records where the target was grabbed, moves keep
 * that offset, and a release ends the drag. Events that are not part of a drag go on to QFrame.
 */
#include "ZQStyleWidget.h"

#include <QMouseEvent>

ZQStyleWidget::ZQStyleWidget(QWidget* parent)
    : QFrame(parent)
{}

ZQStyleWidget::~ZQStyleWidget() = default;

void ZQStyleWidget::setEnabledMouseDrag(QWidget* target, bool enable)
{
    m_pDragTarget = target;
    m_bDragEnabled = enable;
    if (!enable)
        m_bDragging = false;
}

QWidget* ZQStyleWidget::DragTarget() const
{
    // The QPointer turns null when the target is deleted, so dragging falls back to this frame's
    // window.
    return m_pDragTarget ? m_pDragTarget.data() : window();
}

void ZQStyleWidget::mousePressEvent(QMouseEvent* event)
{
    QWidget* target = DragTarget();
    // A maximised window stays where it is.
    if (m_bDragEnabled && event->button() == Qt::LeftButton && target && !target->isMaximized()) {
        m_bDragging = true;
        // Pressing at (500, 300) with the target at (400, 250) stores (100, 50); moving to (520,
        // 310) then places it at (420, 260).
        m_pressOffset = event->globalPos() - target->pos();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void ZQStyleWidget::mouseMoveEvent(QMouseEvent* event)
{
    QWidget* target = DragTarget();
    if (m_bDragging && target && (event->buttons() & Qt::LeftButton)) {
        target->move(event->globalPos() - m_pressOffset);
        event->accept();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void ZQStyleWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bDragging && event->button() == Qt::LeftButton) {
        m_bDragging = false;
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}
