#include "CSoundEffectListView.h"

#include <QEvent>
#include <QMouseEvent>

CSoundEffectListView::CSoundEffectListView(QWidget* parent)
    : QListView(parent)
{
    setAttribute(Qt::WA_Hover, true);
    viewport()->setAttribute(Qt::WA_Hover, true);
    viewport()->installEventFilter(this);
}

bool CSoundEffectListView::eventFilter(QObject* watched, QEvent* event)
{
    // The play and star icons of the card under the mouse appear and go with it.
    if (watched == viewport() && event->type() == QEvent::HoverMove)
        viewport()->update();
    return QListView::eventFilter(watched, event);
}

void CSoundEffectListView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

QSharedPointer<STSoundEffectCardInfo> CSoundEffectListView::CardAt(const QPoint& pos) const
{
    return indexAt(pos).data(Qt::UserRole).value<QSharedPointer<STSoundEffectCardInfo>>();
}

void CSoundEffectListView::mousePressEvent(QMouseEvent* event)
{
    m_pressedCard = CardAt(event->pos());
    QListView::mousePressEvent(event);
}

void CSoundEffectListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QSharedPointer<STSoundEffectCardInfo> card = CardAt(event->pos());
    if (card && card != m_pressedCard.toStrongRef()) {
        // Qt would turn this into a press on whatever card lies here now.
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}
