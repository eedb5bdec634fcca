/*
 * Paints a progress value as a pie sector over a ring and a disc. SetValue turns value and range
 * into a fraction, UpdateGeometry turns width and margin into a square, and paintEvent draws from
 * these two stored results. Changes only request a repaint through update(), so several in a row
 * can share one paint.
 */
#include "CLabelSector.h"

#include "SectorFraction.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

CLabelSector::CLabelSector(QWidget* parent)
    : QWidget(parent)
{
    UpdateGeometry();
}

CLabelSector::~CLabelSector() = default;

void CLabelSector::SetMargin(float margin)
{
    m_fMargin = margin;
    UpdateGeometry();
    update();
}

void CLabelSector::SetRange(int minimum, int maximum)
{
    // The stored fraction stays as it is; the new limits count from the next SetValue.
    m_nMinimum = minimum;
    m_nMaximum = maximum;
    update();
}

void CLabelSector::SetValue(unsigned int value)
{
    // An empty range takes the full fraction and waits for the next repaint.
    if (SectorFraction::Compute(value, m_nMinimum, m_nMaximum, &m_fFraction))
        update();
}

void CLabelSector::SetReverse(bool reverse)
{
    m_bReverse = reverse;
    update();
}

void CLabelSector::SetRingWidth(int width)
{
    m_nRingWidth = width;
    update();
}

void CLabelSector::SetColor(const QColor& color)
{
    m_color = color;
    update();
}

void CLabelSector::SetBrush(const QBrush& brush)
{
    m_brush = brush;
    update();
}

void CLabelSector::UpdateGeometry()
{
    const int margin = int(m_fMargin);
    // Width 40 with margin 2 gives a 36 pixel square at (2, 2). A margin of more than half the
    // width gives side 0 below, not a negative one.
    const int side = int(m_size.width() - 2 * m_fMargin);
    m_square = QRect(margin, margin, qMax(0, side), qMax(0, side));
}

void CLabelSector::DrawBackground(QPainter* painter)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_brush);
    painter->drawEllipse(m_square);
}

void CLabelSector::DrawRing(QPainter* painter)
{
    // A pen of width 0 would still draw a hairline.
    if (m_nRingWidth <= 0)
        return;
    painter->setPen(QPen(m_color, m_nRingWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(m_square);
}

void CLabelSector::DrawSector(QPainter* painter)
{
    painter->setBrush(QBrush(m_color, Qt::SolidPattern));
    painter->setPen(Qt::NoPen);
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so 1440 is
    // twelve o'clock and a negative span runs clockwise: fraction 0.25 reversed gives -90 degrees,
    // a span of -1440.
    m_fAngle = m_fFraction * 360;
    if (m_bReverse)
        m_fAngle = -m_fAngle;
    painter->drawPie(m_square, 1440, int(m_fAngle * 16));
}

void CLabelSector::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawBackground(&painter);
    DrawRing(&painter);
    DrawSector(&painter);
}

void CLabelSector::resizeEvent(QResizeEvent* event)
{
    m_size = event->size();
    UpdateGeometry();
    QWidget::resizeEvent(event);
}

void CLabelSector::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}
