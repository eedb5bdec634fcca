#pragma once

#include <QWidget>

class QEvent;
class QMouseEvent;
class QPaintEvent;

// A big clickable card whose look comes from style sheets. It reports the pointer entering
// and leaving it and left-button presses; the owner changes its look through dynamic
// properties in reaction. GUI thread only.
class CButtonWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CButtonWidget(QWidget* parent = nullptr);
    ~CButtonWidget() override;

    // Schedules a repaint through signalUpdate; a disabled card does nothing.
    virtual void UpdateState();

signals:
    void signalUpdate();
    void mouseEnter();
    void mouseLeave();
    void clicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // clicked comes on the press of the left button, not on the release.
    void mousePressEvent(QMouseEvent* event) override;
    // Swallowed on purpose: the card has acted on the press already.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
