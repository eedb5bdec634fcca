#include "CTextEdit.h"

#include <QPainter>

CTextEdit::CTextEdit(QWidget* parent)
    : QTextEdit(parent)
{}

void CTextEdit::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (m_placeholder.isEmpty() || !document()->isEmpty())
        return;
    QPainter painter(viewport());
    const int margin = static_cast<int>(document()->documentMargin());
    painter.setLayoutDirection(Qt::RightToLeft);
    const QRect area = viewport()->rect().adjusted(margin, margin, -margin, margin);
    // No horizontal flag: a right-to-left painter aligns the text to the right edge.
    painter.drawText(area, Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}
