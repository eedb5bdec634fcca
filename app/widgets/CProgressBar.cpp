#include "CProgressBar.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

CProgressBar::CProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
    SetProgressValue(24);
}

CProgressBar::~CProgressBar() = default;

void CProgressBar::SetBackgroundBrush(QBrush brush)
{
    m_backgroundBrush = brush;
}

void CProgressBar::SetGradientColor(const QColor& start, const QColor& end)
{
    m_startColor = start;
    m_endColor = end;
    update();
}

void CProgressBar::SetProgressValue(int value)
{
    setValue(value);
    update();
}

int CProgressBar::FilledWidth() const
{
    // An empty or inverted range (QProgressBar's busy mode) has no defined ratio: track only.
    if (maximum() <= minimum())
        return 0;
    double ratio = double(value()) / double(maximum());
    if (!std::isfinite(ratio))
        return 0;
    // After reset() the value is minimum - 1, which gives a negative ratio.
    ratio = qBound(0.0, ratio, 1.0);
    return int(ratio * width());
}

void CProgressBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QWidget::changeEvent(event);
}

void CProgressBar::Retranslate()
{
    // The bar shows no text of its own.
}

void CProgressBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const int w = width();
    const int h = height();
    const int r = h / 2;

    painter.setBrush(m_backgroundBrush);
    painter.drawRoundedRect(QRect(1, 0, w - 2, h), r, r);

    const int filled = FilledWidth();
    if (filled <= 0)
        return;

    QLinearGradient gradient(0, 0, filled, 0);
    gradient.setColorAt(0, m_startColor);
    gradient.setColorAt(1, m_endColor);

    // The fill keeps the pill's rounded left end and stops in a straight edge at the filled width.
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), r, r);
    QPainterPath rest;
    rest.addRect(QRectF(filled, 0, w - filled, h));
    painter.fillPath(pill.subtracted(rest), gradient);
}
