#pragma once

#include <QListView>

class QEvent;
class QMouseEvent;

// The voice grid's list widget. Hover events reach an item view on its viewport, so the
// hover attribute, the event filter and the repaint that makes the hovered card follow the
// mouse all sit on the viewport. Moving the mouse with a button held neither drags nor
// extends a selection. GUI thread only.
class CSoundEffectListView : public QListView
{
    Q_OBJECT

public:
    explicit CSoundEffectListView(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};
