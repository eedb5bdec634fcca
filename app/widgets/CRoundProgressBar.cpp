/*
 * Draws a value as an arc on a ring and can move it there by animation. Both direct sets and
 * animation steps end in WriteCurrentValue, which signals, stores and repaints at once. paintEvent
 * then derives the arc from ArcSpan and the text from PercentText, on the circle that resizeEvent
 * last computed. The other setters only store, so their effect shows at the next paint, and pen
 * widths reach the circle's size only at the next resize.
 */
#include "CRoundProgressBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include <cmath>

namespace {

// Qt's arc functions count in sixteenths of a degree.
constexpr int kFullTurn = 360 * 16;
// More decimals than a float holds only print noise.
constexpr int kMaxDecimals = 6;
// The text never shows more than this, so a huge value cannot produce a huge string.
constexpr double kMaxPercent = 1e9;

} // namespace

CRoundProgressBar::CRoundProgressBar(QWidget* parent, int width, int height)
    : QWidget(parent)
    , m_nWidth(width)
    , m_nHeight(height)
{
    // The size is also kept in members, because resizeEvent computes the circle from those and not
    // from the event.
    setFixedSize(width, height);
    m_font.setFamily(QStringLiteral("Segoe UI Semibold"));
    m_font.setPointSize(10);
    m_font.setWeight(QFont::Normal);
    m_font.setItalic(false);

    m_pLabel = new QLabel(this);
    m_pLabel->setObjectName(QStringLiteral("label"));
    m_pLabel->hide();
    // The stretches on both sides keep the label in the middle once SetLabelText shows it.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(m_pLabel);
    layout->addStretch();
}

CRoundProgressBar::~CRoundProgressBar()
{
    // The animation is a child and dies with the ring; stop it first so no step writes into
    // a half-destroyed widget.
    StopAnimation();
}

void CRoundProgressBar::SetStartAngle(int angle, bool clockwise)
{
    m_nStartAngle = angle;
    m_bClockwise = clockwise;
}

void CRoundProgressBar::SetPenWidths(float arcWidth, float ringWidth)
{
    m_fArcWidth = arcWidth;
    m_fRingWidth = ringWidth;
}

void CRoundProgressBar::SetArcColor(const QColor& color)
{
    m_arcColor = color;
}

void CRoundProgressBar::SetRingColor(const QColor& color)
{
    m_ringColor = color;
}

void CRoundProgressBar::SetTextColor(const QColor& color)
{
    m_textColor = color;
}

void CRoundProgressBar::SetFont(const QFont& font)
{
    m_font = font;
}

void CRoundProgressBar::SetShowFlags(int flags)
{
    m_nShowFlags = flags;
}

void CRoundProgressBar::EnablePainting()
{
    m_bHidden = false;
}

void CRoundProgressBar::SetRange(float minimum, float maximum)
{
    m_fMinimum = minimum;
    m_fMaximum = maximum;
}

void CRoundProgressBar::SetDecimals(int decimals)
{
    m_nDecimals = qBound(0, decimals, kMaxDecimals);
}

void CRoundProgressBar::SetDotPoint(float x, float y)
{
    m_fDotX = x;
    m_fDotY = y;
}

void CRoundProgressBar::SetOffsetAndDiameter(float offset, float diameter)
{
    // Like the dot point, these last until the next resizeEvent puts in its own results.
    m_fOffset = offset;
    m_fDiameter = diameter;
}

void CRoundProgressBar::SetHiddenFlag(bool hidden)
{
    m_bHidden = hidden;
}

void CRoundProgressBar::SetLabelText(const QString& text)
{
    m_pLabel->setText(text);
    // isHidden() looks at the label's own state; isVisible() would also be false while the parent
    // is not shown yet.
    if (m_pLabel->isHidden())
        m_pLabel->show();
}

int CRoundProgressBar::ArcSpan() const
{
    // The value's share of the range becomes a share of a full turn: 25 in 0 to 100 gives 0.25 *
    // 5760 = 1440, a quarter circle. A zero or non-finite range has no such share and draws no
    // arc.
    const double range = double(m_fMaximum) - double(m_fMinimum);
    if (range == 0 || !std::isfinite(range))
        return 0;
    double span = (double(m_fCurrentValue) - double(m_fMinimum)) / range * kFullTurn;
    if (std::isnan(span))
        return 0;
    // Clamped before the truncation to int: anything beyond a full turn draws the full circle.
    span = qBound(-double(kFullTurn), span, double(kFullTurn));
    // Positive spans run counter-clockwise in Qt, so the quarter above becomes -1440.
    if (m_bClockwise)
        span = -span;
    return int(span);
}

QString CRoundProgressBar::PercentText() const
{
    // The share is taken of the maximum alone, without the minimum: 30 of 120 gives 25%. A zero or
    // non-finite maximum leaves 0%.
    double percent = 0;
    if (m_fMaximum != 0 && std::isfinite(m_fMaximum)) {
        percent = double(m_fCurrentValue) / double(m_fMaximum) * 100;
        if (std::isnan(percent))
            percent = 0;
        percent = qBound(-kMaxPercent, percent, kMaxPercent);
    }
    // The 'f' format writes plain digits, so even the largest percentage does not turn into an
    // exponent.
    return QString::number(percent, 'f', m_nDecimals) + QLatin1Char('%');
}

void CRoundProgressBar::SlotSetValue(float fValue, bool bIsShowAniMation)
{
    if (!bIsShowAniMation) {
        // A running animation would overwrite the new value at its next step, so it has to end
        // first.
        StopAnimation();
        WriteCurrentValue(fValue);
        return;
    }
    // Listeners get the target at once, and then the intermediate values as the steps pass through
    // WriteCurrentValue.
    emit SignalValue(fValue);
    // Overlapping animations would fight over the value: the newest target wins, starting
    // from wherever the value stands now.
    StopAnimation();
    // The name must match the Q_PROPERTY in the header, since that is how a step finds
    // WriteCurrentValue.
    auto* animation = new QPropertyAnimation(this, QByteArrayLiteral("m_fCurrentValue"), this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(m_fCurrentValue);
    animation->setEndValue(fValue);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    m_pAnimation = animation;
    // The animation deletes itself when it ends, and the QPointer member then becomes null without
    // further work.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    repaint();
}

void CRoundProgressBar::SlotSetValue(float fValue)
{
    SlotSetValue(fValue, false);
}

void CRoundProgressBar::WriteCurrentValue(float fValue)
{
    // Goes out before the value is stored, so a directly connected slot still gets the old one
    // from GetCurrentValue().
    emit SignalValue(fValue);
    m_fCurrentValue = fValue;
    repaint();
}

void CRoundProgressBar::StopAnimation()
{
    // The member is cleared before stop(), so RunningAnimation() already returns null to whatever
    // stop() sets off.
    if (m_pAnimation) {
        QPropertyAnimation* animation = m_pAnimation;
        m_pAnimation = nullptr;
        // Deletes itself once stopped (DeleteWhenStopped).
        animation->stop();
    }
}

void CRoundProgressBar::resizeEvent(QResizeEvent* event)
{
    // Half of the wider pen lies outside the circle's line, so the circle is inset by that half
    // plus one pixel. A 100 by 100 ring with pen 6 gets diameter 92 and offset 4, its outer edges
    // at 1 and 99 and its dot at (50, 4).
    const float pen = qMax(m_fArcWidth, m_fRingWidth);
    const int minimum = int(8 * pen);
    setMinimumSize(minimum, minimum);
    const int side = qMin(m_nWidth, m_nHeight);
    m_fDiameter = side - pen - 2;
    m_fOffset = pen / 2 + 1;
    m_fDotX = m_fOffset + m_fDiameter / 2;
    m_fDotY = m_fOffset;
    QWidget::resizeEvent(event);
}

void CRoundProgressBar::paintEvent(QPaintEvent* /*event*/)
{
    // Holds back only the ring's own painting; the label is a child widget and draws itself.
    if (m_bHidden)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = CircleRect();

    if (m_nShowFlags & (SHOW_TEXT | SHOW_ARC | SHOW_RING | SHOW_START_DOT)) {
        painter.setPen(QPen(m_ringColor, int(m_fRingWidth)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }

    if (m_nShowFlags & SHOW_ARC) {
        const int span = ArcSpan();
        if (span != 0) {
            painter.setPen(QPen(QBrush(m_arcColor), int(m_fArcWidth), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawArc(circle, m_nStartAngle * 16, span);
        }
    }

    // The dot is a third as wide as the arc, which would truncate to 0 below width 3. Width 9
    // gives a dot of 3, shifted back by 1.5 to centre it on the dot point.
    if ((m_nShowFlags & SHOW_START_DOT) && m_fArcWidth >= 3) {
        painter.setPen(QPen(Qt::white));
        painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
        const int d = int(m_fArcWidth / 3);
        painter.drawEllipse(int(m_fDotX - m_fArcWidth / 6), int(m_fDotY - m_fArcWidth / 6), d, d);
    }

    if ((m_nShowFlags & SHOW_TEXT) && m_nTextMode == 0) {
        painter.setPen(m_textColor);
        painter.setFont(m_font);
        const QRect square(int(circle.x()), int(circle.y()), int(circle.width()), int(circle.height()));
        painter.drawText(square, Qt::AlignCenter, PercentText());
    }
}
