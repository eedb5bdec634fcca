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
