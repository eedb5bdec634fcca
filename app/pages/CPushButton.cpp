/*
 * Paints a text button with gradient-filled glyphs and a gradient bar, and leaves the selection to
 * its owner. SetText measures the text and fixes the minimum width; SetChecked, the enter and
 * leave handlers and SetText change the stored state and request a repaint, and paintEvent draws
 * from that state. With native text on, painting is left to QPushButton. Mouse events bypass
 * QPushButton, so clicked is emitted by the release handler.
 */
#include "CPushButton.h"

#include "CExeInfoConfig.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>

namespace {

// The gradient runs from x = 0 to the given width, so the bar and the text each span the full
// colour range over their own width.
QLinearGradient ProductGradient(qreal width)
{
    CExeInfoConfig* config = CExeInfoConfig::GetInstance();
    QLinearGradient gradient(QPointF(0, 0), QPointF(width, 0));
    gradient.setColorAt(0, QColor(config->GetValue(CExeInfoConfig::TEXT_GRADIENT_START)));
    gradient.setColorAt(1, QColor(config->GetValue(CExeInfoConfig::TEXT_GRADIENT_END)));
    return gradient;
}

} // namespace

CPushButton::CPushButton(QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("CSoundEffectButton"));
    setCheckable(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

CPushButton::~CPushButton() = default;

// The fraction is dropped first: a text 57.6 wide gives 57, made even as 58, plus 10 is 68.
int CPushButton::MinimumWidthFor(qreal textWidth)
{
    int width = int(textWidth);
    if (width % 2 != 0)
        ++width;
    return width + 10;
}

void CPushButton::SetText(const QString& text)
{
    // A style-sheet font must be in force before the text is measured.
    style()->unpolish(this);
    style()->polish(this);
    m_strText = text;
    m_fontText = font();
    const QFontMetricsF metrics(m_fontText);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 0, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    setMinimumWidth(MinimumWidthFor(bounds.width()));
    if (m_bNativeText)
        QPushButton::setText(text);
    update();
}

void CPushButton::SetChecked(bool bChecked)
{
    // Painting reads m_bChecked, not isChecked(), so both are set together; calling setChecked
    // alone would leave the bar as it was.
    m_bChecked = bChecked;
    setChecked(bChecked);
    update();
}

void CPushButton::SetSelected(bool bSelected)
{
    SetChecked(bSelected);
}

void CPushButton::SetShowNativeText(bool bShow)
{
    m_bNativeText = bShow;
}

void CPushButton::paintEvent(QPaintEvent* event)
{
    if (m_bNativeText) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath clip;
    clip.addRect(m_rectPaint);
    m_fontText = font();
    const QFontMetricsF metrics(m_fontText);
    const qreal w = width();
    const qreal h = height();

    if (m_bHover || m_bChecked) {
        painter.setBrush(ProductGradient(w));
        QPainterPath bar;
        // The rounded bar is twice as high as its visible part and is cut at the widget's edge, so
        // only its upper corners look round. With a height of 30 it spans 28 to 32 and shows 28 to
        // 30.
        bar.addRoundedRect(QRectF(0, h - kBarHeight, w, kBarHeight * 2), kBarHeight, kBarHeight);
        painter.drawPath(bar.intersected(clip).simplified());
    }

    // The text is centred in an area 4 pixels shorter than the button, which keeps its centre
    // clear of the bar.
    const QRectF textArea(0, 0, w, h - 4);
    const QRectF textRect = metrics.boundingRect(textArea, Qt::AlignCenter, m_strText);
    const QSize imageSize(int(textRect.width()), int(textRect.height()));
    if (imageSize.isEmpty())
        return;
    // The glyphs are filled with the gradient through a path, so they have no outline.
    QImage image(imageSize, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter imagePainter(&image);
    imagePainter.setRenderHint(QPainter::Antialiasing);
    imagePainter.setBrush(ProductGradient(textRect.width()));
    imagePainter.setPen(Qt::NoPen);
    imagePainter.setFont(m_fontText);
    QPainterPath glyphs;
    // addText takes the baseline, so the ascent moves the top of the text line to the top of the
    // image.
    glyphs.addText(QPointF(0, metrics.ascent()), m_fontText, m_strText);
    imagePainter.drawPath(glyphs.simplified());
    imagePainter.end();
    painter.drawImage(textRect, image);
}

void CPushButton::resizeEvent(QResizeEvent* event)
{
    m_rectPaint = QRectF(rect());
    QPushButton::resizeEvent(event);
}

void CPushButton::enterEvent(QEvent* event)
{
    m_bHover = true;
    update();
    QPushButton::enterEvent(event);
}

void CPushButton::leaveEvent(QEvent* event)
{
    m_bHover = false;
    update();
    QPushButton::leaveEvent(event);
}

void CPushButton::mousePressEvent(QMouseEvent* event)
{
    // The plain widget handling: the button never shows a pressed state, and a click does
    // not toggle it by itself; the row decides what is selected.
    QWidget::mousePressEvent(event);
}

void CPushButton::mouseReleaseEvent(QMouseEvent* event)
{
    // geometry() is in the parent's coordinates, hence the mapping. A release outside the button
    // emits nothing.
    if (geometry().contains(mapToParent(event->pos())))
        emit clicked(false);
    QWidget::mouseReleaseEvent(event);
}

void CPushButton::changeEvent(QEvent* event)
{
    // Calls QWidget directly, so QPushButton's own reaction to style, font or enabled changes does
    // not run.
    QWidget::changeEvent(event);
}
