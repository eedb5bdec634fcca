#include "CButtonWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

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
    // A plain QWidget subclass gets no style-sheet background unless it draws PE_Widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.end();
    QWidget::paintEvent(event);
}
