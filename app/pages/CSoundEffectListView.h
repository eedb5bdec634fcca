#pragma once

#include "STSoundEffectCardInfo.h"

#include <QListView>
#include <QWeakPointer>

class QEvent;
class QMouseEvent;

// The voice grid's list widget. Hover events reach an item view on its viewport, so the
// hover attribute, the event filter and the repaint that makes the hovered card follow the
// mouse all sit on the viewport. Moving the mouse with a button held neither drags nor
// extends a selection. A double-click counts only on the card that took its first press: that
// press may have moved another card under the pointer (a star removed in Favorites), and the
// second click must not act on it. GUI thread only.
class CSoundEffectListView : public QListView
{
    Q_OBJECT

public:
    explicit CSoundEffectListView(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QSharedPointer<STSoundEffectCardInfo> CardAt(const QPoint& pos) const;

    QWeakPointer<STSoundEffectCardInfo> m_pressedCard;
};
