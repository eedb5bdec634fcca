/*
 * Turns focus loss and pointer crossings into signals; Enter or Return clears the focus first, so
 * SignalFocusOut goes out before the key reaches the parent.
 */
#include "CZQLineEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

CZQLineEdit::CZQLineEdit(QWidget* parent)
    : QLineEdit(parent)
{}

void CZQLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        clearFocus();
        // Unhandled here, so the parent sees it.
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CZQLineEdit::focusOutEvent(QFocusEvent* event)
{
    // Sent ahead of the editingFinished that the base class can emit.
    emit SignalFocusOut();
    QLineEdit::focusOutEvent(event);
}

void CZQLineEdit::enterEvent(QEvent* event)
{
    Q_UNUSED(event)
    emit SignalEnterEvent();
}

void CZQLineEdit::leaveEvent(QEvent* event)
{
    Q_UNUSED(event)
    emit SignalLeaveEvent();
}
