/*
 * Paints plain text over several lines and shortens the last one that fits. The text is kept in a
 * member of its own, which painting reads instead of the base label's text. The height available
 * is the one noted when the widget was polished, or the current height before that. Each paint
 * also works out whether text was cut and signals a change of that state.
 */
#include "ElidedLabel.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

Qt::LayoutDirection DirectionOf(const QWidget* parent)
{
    return parent ? parent->layoutDirection() : QApplication::layoutDirection();
}

// QTextLayout breaks lines only at a line separator, never at a line feed.
QString ForLayout(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
    , m_direction(DirectionOf(parent))
{
    // Outside text (server replies) is never read as markup.
    setTextFormat(Qt::PlainText);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_content(text)
    , m_direction(DirectionOf(parent))
{
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setText(const QString& text)
{
    m_content = text;
    QLabel::setText(text);
    update();
}

QSize ElidedLabel::sizeHint() const
{
    return QLabel::sizeHint();
}

bool ElidedLabel::event(QEvent* e)
{
    const bool result = QLabel::event(e);
    // Later resizes do not alter this height, so the number of lines stays tied to the size at
    // polish time.
    if (e->type() == QEvent::Polish)
        m_polishHeight = height();
    return result;
}

void ElidedLabel::paintEvent(QPaintEvent* e)
{
    Q_UNUSED(e);
    QPainter painter(this);
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setLayoutDirection(m_direction);

    const int lineSpacing = metrics.lineSpacing();
    int y = 0;
    const int available = m_polishHeight > 0 ? m_polishHeight : height();

    // The replacement is one character for one, so positions in the layout are also valid in
    // m_content.
    const QString laidOut = ForLayout(m_content);
    QTextLayout layout(laidOut, painter.font());
    QTextOption option;
    Qt::Alignment align = alignment();
    if (m_direction == Qt::RightToLeft && !(align & Qt::AlignHCenter))
        align |= Qt::AlignRight;
    option.setAlignment(align);
    option.setTextDirection(m_direction);
    layout.setTextOption(option);

    bool elided = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        // A line is drawn whole only if another still fits below it. With a line spacing of 20 and
        // 50 available, the first line is drawn at 0 (50 >= 40), then y is 23 and 50 < 63, so the
        // second takes the rest.
        if (available >= y + 2 * lineSpacing) {
            line.draw(&painter, QPointF(0, y));
            y += lineSpacing + 3;
            continue;
        }
        // The last line that fits takes the rest of the text.
        QString rest = m_content.mid(line.textStart());
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = metrics.elidedText(rest, Qt::ElideRight, width());
        painter.drawText(QPoint(0, y + metrics.ascent()), shown);
        elided = shown != rest;
        break;
    }
    layout.endLayout();

    // Emitted from within painting, and only on a change, so repeated paints of the same state
    // stay silent.
    if (elided != m_elided) {
        m_elided = elided;
        emit elisionChanged(m_elided);
    }
}
