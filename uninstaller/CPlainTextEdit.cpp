/*
 * Keeps the placeholder text itself and draws it after the base class has painted, while the
 * document is empty, so that its direction can follow the current language.
 */
#include "CPlainTextEdit.h"

#include "CLanguageManager.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

CPlainTextEdit::CPlainTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setWordWrapMode(QTextOption::WordWrap);
}

void CPlainTextEdit::SetPlaceholder(const QString& text)
{
    // A blank keeps the built-in placeholder out of the way; this one is painted instead.
    setPlaceholderText(QStringLiteral(" "));
    m_placeholder = text;
}

void CPlainTextEdit::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (m_placeholder.isEmpty() || !document()->isEmpty())
        return;
    // A scroll area shows its contents on the viewport, so the painter opens there and not on the
    // widget itself.
    QPainter painter(viewport());
    const int margin = static_cast<int>(document()->documentMargin());
    painter.setLayoutDirection(CLanguageManager::GetInstance().IsArabic() ? Qt::RightToLeft : Qt::LeftToRight);
    const QRect area = rect().adjusted(margin, 5, -5, 0);
    painter.drawText(area, Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}
