/*
 * Paints a rounded cover with a pie-shaped part cut out in proportion to the value. The setters
 * store their input and request a repaint; the cover's path is rebuilt only when margin, radius or
 * size changes, while the wedge is computed anew at each paint.
 */
#include "CIcoSector.h"

#include "SectorFraction.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

CIcoSector::CIcoSector(QWidget* parent)
    : QWidget(parent)
{
    UpdateGeometry();
}

CIcoSector::~CIcoSector() = default;

void CIcoSector::SetMargin(float margin)
{
    m_fMargin = margin;
    UpdateGeometry();
    update();
}

void CIcoSector::SetRange(int minimum, int maximum)
{
    m_nMinimum = minimum;
    m_nMaximum = maximum;
    update();
}

void CIcoSector::SetValue(unsigned int value)
{
    // An empty range takes the full fraction and waits for the next repaint.
    if (SectorFraction::Compute(value, m_nMinimum, m_nMaximum, &m_fFraction))
        update();
}

void CIcoSector::SetRadius(int radius)
{
    m_nRadius = radius;
    UpdateGeometry();
    update();
}

void CIcoSector::SetReverse(bool reverse)
{
    m_bReverse = reverse;
    update();
}

void CIcoSector::SetBrush(const QBrush& brush)
{
    m_brush = brush;
    update();
}

void CIcoSector::UpdateGeometry()
{
    const int w = int(m_size.width() - 2 * m_fMargin);
    const int h = int(m_size.height() - 2 * m_fMargin);
    // A margin above half the size would give a negative extent; it is held at 0, which leaves an
    // empty cover.
    m_innerRect = QRectF(int(m_fMargin), int(m_fMargin), qMax(0, w), qMax(0, h));
    m_maskPath = QPainterPath();
    m_maskPath.addRoundedRect(m_innerRect, m_nRadius, m_nRadius, Qt::AbsoluteSize);
}

void CIcoSector::DrawSector(QPainter* painter)
{
    painter->setBrush(m_brush);
    painter->setPen(Qt::NoPen);
    const double w = m_innerRect.width();
    const double h = m_innerRect.height();
    // For a 40 by 40 rectangle d is about 64.8, so the radius of 32.4 exceeds the 28.3 from centre
    // to corner and the wedge leaves no corner covered.
    const double d = qMax(w, h) * kCircleScale;
    const QRectF circle(-(d - w) / 2, -(d - h) / 2, d, d);

    double sweep = 360.0 * double(m_fFraction);
    // arcTo counts positive angles counter-clockwise, so the negative sweep runs clockwise: a
    // fraction of 0.25 gives -90 and clears the upper right quarter.
    if (m_bReverse)
        sweep = -sweep;
    QPainterPath sector;
    sector.moveTo(w / 2, h / 2);
    sector.arcTo(circle, 90, sweep);
    sector.closeSubpath();
    painter->drawPath(m_maskPath.subtracted(sector));
}

void CIcoSector::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawSector(&painter);
}

void CIcoSector::resizeEvent(QResizeEvent* event)
{
    m_size = event->size();
    UpdateGeometry();
    QWidget::resizeEvent(event);
}

void CIcoSector::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}
