#pragma once

#include <QFrame>
#include <QPoint>
#include <QPointer>

class QMouseEvent;

// A frame that moves a window when dragged with the left button (by default its own
// top-level window), so frameless dialogs and title strips can be moved.
class ZQStyleWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ZQStyleWidget(QWidget* parent = nullptr);
    ~ZQStyleWidget() override;

    // target: the widget to move (null means this frame's window); enable switches dragging.
    virtual void setEnabledMouseDrag(QWidget* target, bool enable);
    bool IsMouseDragEnabled() const { return m_bDragEnabled; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* DragTarget() const;

    QPointer<QWidget> m_pDragTarget;
    QPoint m_pressOffset;
    bool m_bDragEnabled = true;
    bool m_bDragging = false;
};
